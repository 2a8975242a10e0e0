#include "base/FileIO.h"
#include "support/FileContents.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace ixo;
using namespace Qt::StringLiterals;

namespace {

// The permission bits of `path` as the kernel has them, or -1 if it cannot be read.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

QFileDevice::Permissions permissions(int mode) {
    QFileDevice::Permissions p;
    if (mode & 0400) p |= QFileDevice::ReadOwner;
    if (mode & 0200) p |= QFileDevice::WriteOwner;
    if (mode & 0100) p |= QFileDevice::ExeOwner;
    if (mode & 0040) p |= QFileDevice::ReadGroup;
    if (mode & 0020) p |= QFileDevice::WriteGroup;
    if (mode & 0010) p |= QFileDevice::ExeGroup;
    if (mode & 0004) p |= QFileDevice::ReadOther;
    if (mode & 0002) p |= QFileDevice::WriteOther;
    if (mode & 0001) p |= QFileDevice::ExeOther;
    return p;
}

bool writePlain(const QString& path, const QByteArray& data, int mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(data) == data.size() && file.setPermissions(permissions(mode));
}

// The most permissive umask, so a file is only private when we made it so.
class OpenUmask {
public:
    OpenUmask() : previous_(::umask(0)) {}
    ~OpenUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Writes past `bytes` fail with EFBIG while it lives (SIGXFSZ ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

class FileIOTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileIOTest, ReplacesTheWholeFileWithExactlyTheRequestedMode) {
    const OpenUmask umask;
    const struct {
        const char* name;
        int before; // 0: no file yet
        QFileDevice::Permissions mode;
        int after;
    } cases[] = {
        {"new private", 0, FileIO::PrivateFile, 0600},
        {"new shared", 0, FileIO::SharedFile, 0644},
        {"narrowed from 0644", 0644, FileIO::PrivateFile, 0600},
        {"narrowed from 0666", 0666, FileIO::PrivateFile, 0600},
        {"widened from 0600", 0600, FileIO::SharedFile, 0644},
        {"exec bit dropped", 0755, FileIO::SharedFile, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + u".json"_s);
        if (c.before) {
            ASSERT_TRUE(writePlain(file, QByteArray(4096, 'x'), c.before));
        }

        const auto result = FileIO::writeAtomically(file, "short", c.mode);
        ASSERT_TRUE(result) << result.error.toStdString();
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(modeOf(file), c.after);
        EXPECT_EQ(FileIO::readAll(file), QByteArray("short")); // no tail of the old content
    }
    // Only the files themselves are left behind: no temporary files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), std::size(cases));
}

TEST_F(FileIOTest, DataIsOwnerOnlyUntilTheCommit) {
    const OpenUmask umask;
    for (int before : {0, 0644, 0666}) {
        SCOPED_TRACE(before);
        const QString file = path(u"data-"_s + QString::number(before));
        if (before) {
            ASSERT_TRUE(writePlain(file, "old", before));
        }

        FileIO::AtomicFile save(file, FileIO::PrivateFile);
        ASSERT_TRUE(save.open());
        EXPECT_EQ(::umask(0), 0u) << "the umask is left as it was";
        ASSERT_TRUE(save.write("secret"));

        // The bytes just written live in the new file behind this descriptor.
        struct stat st {};
        ASSERT_EQ(::fstat(save.handle(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 07777);
        if (before) {
            EXPECT_EQ(modeOf(file), before) << "the old file is untouched until the commit";
            EXPECT_EQ(FileIO::readAll(file), QByteArray("old"));
        }

        ASSERT_TRUE(save.commit());
        EXPECT_EQ(modeOf(file), 0600);
        EXPECT_EQ(FileIO::readAll(file), QByteArray("secret"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".data-"_s),
                  QStringList())
            << "no temporary file is left";
    }
}

// A write that fails part way (here the process's file size limit, as a full disk would)
// reports why, keeps the old file whole and leaves no temporary file behind.
TEST_F(FileIOTest, AWriteThatFailsPartWayKeepsTheOldFile) {
    const QString file = path(u"memory.json"_s);
    ASSERT_TRUE(FileIO::writeAtomically(file, "{\"facts\": []}", FileIO::PrivateFile));

    const FileSizeLimit limit(1024);
    const QByteArray big(64 * 1024, 'x');
    const FileIO::WriteResult whole = FileIO::writeAtomically(file, big, FileIO::PrivateFile);
    FileIO::AtomicFile streamed(file, FileIO::PrivateFile);
    ASSERT_TRUE(streamed.open());
    EXPECT_FALSE(streamed.write(big));
    EXPECT_FALSE(streamed.write("more")) << "nothing more after a failure";
    const FileIO::WriteResult committed = streamed.commit();

    for (const FileIO::WriteResult& result : {whole, committed}) {
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.error.contains(u"memory.json"_s)) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(u"too large"_s)) << result.error.toStdString();
    }
    EXPECT_EQ(FileIO::readAll(file), QByteArray("{\"facts\": []}"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot),
              QStringList{u"memory.json"_s});
}

TEST_F(FileIOTest, FailedWritesAreReportedAndChangeNothing) {
    const QString regularFile = path(u"plain.txt"_s);
    ASSERT_TRUE(writePlain(regularFile, "keep", 0644));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));

    // A regular file used as a folder fails even for root, unlike a read-only folder.
    const QString targets[] = {regularFile + u"/inside.json"_s, path(u"missing/inside.json"_s),
                               path(u"folder"_s)};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const auto plain = FileIO::writeAtomically(target, "data", FileIO::PrivateFile);
        EXPECT_FALSE(plain);
        EXPECT_FALSE(plain.ok);
        EXPECT_TRUE(plain.error.contains(target)) << plain.error.toStdString();

        const auto json = FileIO::writeJsonAtomically(target, {{u"a"_s, 1}}, FileIO::PrivateFile);
        EXPECT_FALSE(json);
        EXPECT_FALSE(json.error.isEmpty());
    }
    EXPECT_EQ(FileIO::readAll(regularFile), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(path(u"folder"_s)).isDir());
    EXPECT_FALSE(QFileInfo::exists(path(u"missing"_s)));

    FileIO::AtomicFile notOpened(path(u"never.json"_s), FileIO::PrivateFile);
    EXPECT_FALSE(notOpened.write("data"));
    EXPECT_FALSE(notOpened.commit());
    EXPECT_FALSE(QFileInfo::exists(path(u"never.json"_s)));
}

TEST_F(FileIOTest, WritesJsonPrettyPrinted) {
    const QJsonObject object{{u"b"_s, u"x/y"_s}, {u"a"_s, QJsonArray{1, 2}}};
    const QString file = path(u"store.json"_s);

    ASSERT_TRUE(FileIO::writeJsonAtomically(file, object, FileIO::PrivateFile));
    EXPECT_EQ(FileIO::readAll(file), Json::pretty(object));
    EXPECT_EQ(modeOf(file), 0600);

    ASSERT_TRUE(
        FileIO::writeJsonAtomically(file, object, FileIO::SharedFile, {.escapeSlashes = true}));
    EXPECT_EQ(FileIO::readAll(file), Json::pretty(object, {.escapeSlashes = true}));
    EXPECT_EQ(modeOf(file), 0644);
    EXPECT_EQ(Json::parseObject(*FileIO::readAll(file)), object);
}

TEST_F(FileIOTest, ReadAllReportsUnreadablePaths) {
    ASSERT_TRUE(writePlain(path(u"empty"_s), QByteArray(), 0600));
    EXPECT_EQ(FileIO::readAll(path(u"empty"_s)), QByteArray());
    EXPECT_EQ(FileIO::readAll(path(u"missing"_s)), std::nullopt);
    EXPECT_EQ(FileIO::readAll(dir.path()), std::nullopt);
}

TEST_F(FileIOTest, PrivateFolders) {
    const OpenUmask umask;

    const QString nested = path(u"a/b/c"_s);
    ASSERT_TRUE(FileIO::ensurePrivateFolder(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_EQ(modeOf(nested), 0700);
    ASSERT_TRUE(FileIO::ensurePrivateFolder(nested + u"/"_s)); // again, and with a trailing slash
    EXPECT_EQ(modeOf(nested), 0700);

    // A folder someone else created with a wider mode is narrowed.
    const QString open = path(u"open"_s);
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_TRUE(QFile::setPermissions(open, permissions(0755)));
    ASSERT_TRUE(FileIO::ensurePrivateFolder(open));
    EXPECT_EQ(modeOf(open), 0700);

    const QString regularFile = path(u"plain.txt"_s);
    ASSERT_TRUE(writePlain(regularFile, "keep", 0644));
    for (const QString& target : {regularFile, regularFile + u"/sub"_s}) {
        SCOPED_TRACE(target.toStdString());
        const auto result = FileIO::ensurePrivateFolder(target);
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_EQ(FileIO::readAll(regularFile), QByteArray("keep"));
    EXPECT_EQ(modeOf(regularFile), 0644);
}

// What sits at a name decides whether a record file is opened or read at all: only a regular
// file is, never through a link (to a file elsewhere it would write there) and never a FIFO
// (which would block the writer or the reader for good).
TEST_F(FileIOTest, AppendAndRegularReadsOpenOnlyRegularFilesNeverThroughALink) {
    const QString target = path(u"elsewhere"_s);
    ASSERT_TRUE(writePlain(target, "theirs\n", 0644));
    const QString link = path(u"link"_s);
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = path(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = path(u"folder"_s);
    ASSERT_TRUE(QDir().mkdir(folder));

    using Status = FileIO::AppendFile::Status;
    const struct {
        QString path;
        Status status;
    } cases[] = {
        {link, Status::NotRegular},
        {fifo, Status::NotRegular},
        {folder, Status::NotRegular},
        {path(u"gone/day"_s), Status::NoFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FileIO::AppendFile file(c.path);
        EXPECT_EQ(file.status(), c.status);
        EXPECT_FALSE(file.append("ours\n"));
        EXPECT_EQ(FileIO::readRegularFile(c.path, 1024), std::nullopt);
        for (const FileIO::FileEnd end : {FileIO::FileEnd::Start, FileIO::FileEnd::End})
            EXPECT_EQ(FileIO::readRegularFileEnd(c.path, 1024, end), std::nullopt);
    }
    EXPECT_EQ(FileIO::readAll(target), QByteArray("theirs\n"));
    EXPECT_FALSE(QFileInfo::exists(path(u"gone"_s)));
}

TEST_F(FileIOTest, AppendAddsToTheEndPrivatelyAndNeverCutsAFileShort) {
    const OpenUmask umask;
    const QString day = path(u"day"_s);
    {
        FileIO::AppendFile file(day);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.size(), 0);
        EXPECT_EQ(file.lastByte(), std::nullopt);
        EXPECT_TRUE(file.append("one\ntw"));
    }
    EXPECT_EQ(modeOf(day), 0600);

    // An older file open to others is closed to them and keeps what it holds.
    ASSERT_TRUE(QFile::setPermissions(day, permissions(0644)));
    {
        FileIO::AppendFile file(day);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(modeOf(day), 0600);
        EXPECT_EQ(file.size(), 6);
        EXPECT_EQ(file.lastByte(), 'w');
        EXPECT_TRUE(file.append("o\n"));
    }
    EXPECT_EQ(FileIO::readAll(day), QByteArray("one\ntwo\n"));

    // Read back whole up to the cap, and not at all past it.
    EXPECT_EQ(FileIO::readRegularFile(day, 8), QByteArray("one\ntwo\n"));
    EXPECT_EQ(FileIO::readRegularFile(day, 7), std::nullopt);
    EXPECT_EQ(FileIO::readRegularFile(path(u"missing"_s), 8), std::nullopt);

    // One end of it, however long the file: a log's last lines, a record's first ones.
    using End = FileIO::FileEnd;
    EXPECT_EQ(FileIO::readRegularFileEnd(day, 3, End::Start), QByteArray("one"));
    EXPECT_EQ(FileIO::readRegularFileEnd(day, 4, End::End), QByteArray("two\n"));
    EXPECT_EQ(FileIO::readRegularFileEnd(day, 100, End::End), QByteArray("one\ntwo\n"));
    EXPECT_EQ(FileIO::readRegularFileEnd(day, 0, End::End), QByteArray());
}

// What is at a name, seen without opening it: only a regular file within the bound is fit to
// hand to a reader that would wait on a FIFO, read without end or write through a link.
TEST_F(FileIOTest, OnlyARegularFileWithinItsBoundIsFitAndTheRestIsKeptAsideWhole) {
    const QString target = path(u"elsewhere"_s);
    ASSERT_TRUE(writePlain(target, "theirs\n", 0644));
    const auto link = [&](const QString& at) { ASSERT_TRUE(QFile::link(target, at)); };
    const auto fifo = [](const QString& at) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
    };
    const struct {
        const char* what;
        std::function<void(const QString&)> place;
        std::optional<QString> why;
    } cases[] = {
        {"nothing", [](const QString&) {}, std::nullopt},
        {"a small file", [](const QString& at) { ASSERT_TRUE(writePlain(at, "ours", 0600)); },
         std::nullopt},
        {"a file past the bound",
         [](const QString& at) { ASSERT_TRUE(writePlain(at, QByteArray(17, 'x'), 0600)); },
         u"it is too large (17 bytes, at most 16)"_s},
        {"a link to a file", link, u"it is a symbolic link"_s},
        {"a FIFO", fifo, u"it is a FIFO"_s},
        {"a folder", [](const QString& at) { ASSERT_TRUE(QDir().mkdir(at)); }, u"it is a folder"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString at = folder.filePath(u"Ixo.conf"_s);
        c.place(at);
        EXPECT_EQ(FileIO::unfitFile(at, 16), c.why);
        if (!c.why) continue;
        // Moved as it is: the link itself, never its target.
        const FileIO::KeptAside aside = FileIO::keepAside(at);
        ASSERT_TRUE(aside) << aside.error.toStdString();
        EXPECT_TRUE(QFileInfo(aside.path).fileName().startsWith(u"Ixo.conf.damaged-"_s));
        EXPECT_EQ(FileIO::unfitFile(aside.path, 16), c.why);
        EXPECT_FALSE(QFileInfo::exists(at) || QFileInfo(at).isSymLink());
    }
    EXPECT_EQ(FileIO::readAll(target), QByteArray("theirs\n"));

    // A second one within the same second takes a name of its own.
    const QString twice = path(u"twice"_s);
    ASSERT_TRUE(writePlain(twice, "one", 0600));
    const FileIO::KeptAside first = FileIO::keepAside(twice);
    ASSERT_TRUE(writePlain(twice, "two", 0600));
    const FileIO::KeptAside second = FileIO::keepAside(twice);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(FileIO::readAll(first.path), QByteArray("one"));
    EXPECT_EQ(FileIO::readAll(second.path), QByteArray("two"));
}

// Other programs' files the desktop shares are often links and are read through one; still
// only a regular file within the bound, and a FIFO or device behind the link is never opened.
TEST_F(FileIOTest, AReadThatFollowsLinksStillReadsOnlyARegularFileWithinTheBound) {
    const QString file = path(u"entry"_s);
    ASSERT_TRUE(writePlain(file, "[Desktop Entry]\n", 0644));
    const QString fifo = path(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto linkTo = [&](const QString& target) {
        const QString link = path(u"to-"_s + QFileInfo(target).fileName());
        EXPECT_TRUE(QFile::link(target, link));
        return link;
    };
    using FileIO::Links;
    const QString toFile = linkTo(file);
    EXPECT_EQ(FileIO::readRegularFile(toFile, 64, Links::Followed),
              QByteArray("[Desktop Entry]\n"));
    EXPECT_EQ(FileIO::readRegularFile(toFile, 64), std::nullopt);
    EXPECT_EQ(FileIO::readRegularFile(toFile, 8, Links::Followed), std::nullopt);
    EXPECT_EQ(FileIO::readRegularFile(linkTo(fifo), 64, Links::Followed), std::nullopt);
    EXPECT_EQ(FileIO::readRegularFile(fifo, 64, Links::Followed), std::nullopt);
    EXPECT_EQ(FileIO::readRegularFile(u"/dev/zero"_s, 64, Links::Followed), std::nullopt);
}

// A link is followed only where every link on the way was made by the user the program runs
// as, and ends at a file of theirs. Run as root against links an ordinary user planted (the
// case of `sudo -E ixo` with that user's folders): neither the link nor the root-owned file
// it leads to is written through; the write replaces the planted link with a file of its own.
TEST_F(FileIOTest, ALinkIsFollowedOnlyWhereEveryLinkOnTheWayIsTheUsersOwn) {
    const test::OtherUser other = test::otherUser();
    if (!other) GTEST_SKIP() << other.skip.toStdString();
    const QString mine = path(u"mine.conf"_s);
    ASSERT_TRUE(writePlain(mine, "root's own\n", 0600));
    struct Case {
        const char* what;
        // The names on the way, from the link the program is given to the last link; each
        // links to the next, the last to `mine`.
        QStringList chain;
        // Which of them the other user made.
        QList<bool> theirs;
        bool followed;
    };
    const Case cases[] = {
        {"one link the other user planted", {u"planted"_s}, {true}, false},
        {"a link of the user's to one the other user planted",
         {u"outer"_s, u"inner"_s},
         {false, true},
         false},
        {"a link the other user planted to one of the user's",
         {u"outer2"_s, u"inner2"_s},
         {true, false},
         false},
        {"a chain that is the user's own", {u"outer3"_s, u"inner3"_s}, {false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (qsizetype i = c.chain.size() - 1; i >= 0; --i) {
            const QString at = path(c.chain[i]);
            const QString to = i + 1 < c.chain.size() ? path(c.chain[i + 1]) : mine;
            ASSERT_TRUE(QFile::link(to, at));
            if (c.theirs[i]) {
                ASSERT_TRUE(other.owns(at));
            }
        }
        const QString link = path(c.chain.first());
        const std::optional<FileIO::LinkedFile> linked = FileIO::linkedFile(link, 64);
        ASSERT_TRUE(linked.has_value());
        EXPECT_EQ(bool(*linked), c.followed) << linked->unfit.toStdString();
        EXPECT_EQ(linked->othersLink, !c.followed);
        EXPECT_FALSE(linked->missing);
        EXPECT_EQ(FileIO::readRegularFile(link, 64, FileIO::Links::Own),
                  c.followed ? std::optional<QByteArray>("root's own\n") : std::nullopt);

        ASSERT_TRUE(FileIO::writeAtomicallyKeepingLink(link, "written\n", FileIO::SharedFile, 64));
        EXPECT_EQ(QFileInfo(link).isSymLink(), c.followed);
        EXPECT_EQ(test::fileBytes(mine),
                  c.followed ? QByteArray("written\n") : QByteArray("root's own\n"));
        ASSERT_TRUE(writePlain(mine, "root's own\n", 0600));
    }
}

// The user's link whose file is away for a moment (a volume unmounted, a dotfiles tool
// re-linking) is theirs: it reads as missing, not as unfit, and a write through it fails and
// leaves it as it is, never replacing it with a file of its own.
TEST_F(FileIOTest, ALinkWhoseFileIsAwayIsLeftAsItIs) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"dotfiles"_s));
    const QString target = path(u"dotfiles/Ixo.conf"_s);
    const struct {
        const char* what;
        QString to;
    } cases[] = {
        {"its file is gone", target},
        {"the folder on its way is gone", path(u"volume/Ixo.conf"_s)},
        {"through a second link of the user's", path(u"second"_s)},
    };
    ASSERT_TRUE(QFile::link(target, path(u"second"_s)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString link = path(u"link-"_s + QString::number(qHash(c.to)));
        ASSERT_TRUE(QFile::link(c.to, link));
        const std::optional<FileIO::LinkedFile> linked = FileIO::linkedFile(link, 64);
        ASSERT_TRUE(linked.has_value());
        EXPECT_FALSE(bool(*linked));
        EXPECT_TRUE(linked->missing) << linked->unfit.toStdString();
        const FileIO::WriteResult written =
            FileIO::writeAtomicallyKeepingLink(link, "x\n", FileIO::SharedFile, 64);
        EXPECT_FALSE(written);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

// Release records from the feed, and a downloaded release checked before anything of it is
// unpacked: its signature by the built-in key, its digest, a safe unpack, and its identity;
// then put in place of the old copy in one step.
#include "service/UpdatePackage.h"

#include "platform/FolderSwap.h"
#include "platform/Signature.h"
#include "platform/TarArchive.h"
#include "service/UpdateInstall.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using Kind = TarArchive::Entry::Kind;

namespace {

const QString identifier = QStringLiteral("app.ixo.desktop");
const QString unpackFailed = QStringLiteral("The update couldn't be unpacked.");

QByteArray buildInfo(std::int64_t build, const QString& id = identifier) {
    return QJsonDocument(QJsonObject{{QStringLiteral("identifier"), id},
                                     {QStringLiteral("version"), QStringLiteral("2.0")},
                                     {QStringLiteral("build"), qint64(build)}})
        .toJson();
}

QList<TarArchive::Entry> program(std::int64_t build) {
    return {{QStringLiteral("Ixo/"), Kind::folder, 0755, {}, {}},
            {QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, "#!/bin/sh\n", {}},
            {QStringLiteral("Ixo/share/ixo.desktop"), Kind::file, 0644, "[Desktop Entry]\n", {}},
            {QStringLiteral("Ixo/build-info.json"), Kind::file, 0644, buildInfo(build), {}}};
}

class UpdatePackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        key = Signature::newPrivateKey();
        trust = {Signature::publicKeyOf(key).value(), identifier};
        work = temp.filePath(QStringLiteral("Updates"));
        QDir().mkpath(work);
    }

    // Writes the archive and a release of `build` that the test key signs over its digest.
    Release release(const QList<TarArchive::Entry>& entries, std::int64_t build = 42) {
        const QString path = temp.filePath(QStringLiteral("Ixo-%1.tar.xz").arg(build));
        QFile::remove(path);
        EXPECT_EQ(TarArchive::write(path, entries), std::nullopt);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        Release r;
        r.version = QStringLiteral("2.0");
        r.build = build;
        r.url = QStringLiteral("https://ixo.app/Ixo-2.0.tar.xz");
        r.sha256 = QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        r.signature = QString::fromLatin1(Signature::sign(key, r.signedText()).value().toBase64());
        archive = path;
        return r;
    }

    std::variant<UpdatePackage::Unpacked, QString> check(const Release& r) {
        return UpdatePackage::verifyAndUnpack(archive, r, work, trust);
    }

    QString failure(const Release& r) {
        const auto outcome = check(r);
        if (const QString* text = std::get_if<QString>(&outcome))
            return UpdatePackage::userText(*text);
        return QStringLiteral("(unpacked)");
    }

    // Every path under the temp folder, to show that a refused archive wrote nothing anywhere.
    QStringList everything() const {
        QStringList paths;
        QDirIterator it(temp.path(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        paths.removeAll(archive);
        paths.sort();
        return paths;
    }

    QTemporaryDir temp;
    QByteArray key;
    UpdatePackage::Trust trust;
    QString work;
    QString archive;
};

} // namespace

TEST(ReleaseTest, TheFeedIsReadStrictly) {
    const QByteArray full = R"({"version":"2.0","build":42,"url":"https://x/a.tar.xz",
        "sha256":"AB","size":10,"notes":"n","minimumSystem":"2.36","signature":"c2ln",
        "channel":"beta"})";
    const auto read = Release::read(full);
    ASSERT_TRUE(std::holds_alternative<Release>(read));
    const Release r = std::get<Release>(read);
    EXPECT_EQ(r.build, 42);
    EXPECT_EQ(r.size, 10);
    EXPECT_EQ(r.signature, QStringLiteral("c2ln"));
    // Written back under the same keys, it reads as the same release.
    EXPECT_EQ(std::get<Release>(Release::fromJson(r.toJson())), r);

    struct Case {
        const char* name;
        QByteArray body;
        bool reads;
    };
    const Case cases[] = {
        {"optional fields absent", R"({"version":"2","build":1,"url":"u","sha256":"s"})", true},
        {"optional fields null",
         R"({"version":"2","build":1,"url":"u","sha256":"s","size":null,"notes":null,
             "minimumSystem":null,"signature":null})",
         true},
        {"build as a string", R"({"version":"2","build":"1","url":"u","sha256":"s"})", false},
        {"build not whole", R"({"version":"2","build":1.5,"url":"u","sha256":"s"})", false},
        {"no url", R"({"version":"2","build":1,"sha256":"s"})", false},
        {"version as a number", R"({"version":2,"build":1,"url":"u","sha256":"s"})", false},
        {"signature as a number",
         R"({"version":"2","build":1,"url":"u","sha256":"s","signature":5})", false},
        {"an array", "[]", false},
        {"not JSON", "<html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = Release::read(c.body);
        EXPECT_EQ(std::holds_alternative<Release>(outcome), c.reads);
        if (const Release* release = std::get_if<Release>(&outcome)) {
            EXPECT_FALSE(release->size || release->notes || release->minimumSystem ||
                         release->signature);
        }
    }
    EXPECT_EQ(Release::signedText(42, QStringLiteral("2.0"), QStringLiteral("ABcd")),
              QByteArray("ixo-update-v1\n42\n2.0\nabcd\n"));
}

// Every text of the feed has a bound, so that a feed of megabytes in one field is refused as it
// is read, before the text is logged, shown or compared; at its bound a field still reads.
TEST(ReleaseTest, EachTextOfTheFeedIsBoundedAndTheVersionIsOne) {
    const QJsonObject good{{QStringLiteral("version"), QStringLiteral("2.0")},
                           {QStringLiteral("build"), 42},
                           {QStringLiteral("url"), QStringLiteral("https://x/a.tar.xz")},
                           {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))}};
    ASSERT_TRUE(std::holds_alternative<Release>(Release::fromJson(good)));
    struct Case {
        const char* key;
        QString value;
        bool reads;
    };
    const auto digits = [](qsizetype length) { return QString(length, QLatin1Char('1')); };
    const auto letters = [](qsizetype length) { return QString(length, QLatin1Char('x')); };
    const Case cases[] = {
        {"version", digits(Release::maxVersionLength), true},
        {"version", digits(Release::maxVersionLength + 1), false},
        {"version", QStringLiteral("2.") + digits(20'000'000), false},
        {"version", QStringLiteral("1.4.2"), true},
        {"version", QStringLiteral("2.0-beta.1"), true},
        {"version", QStringLiteral("2.0+build.7"), true},
        {"version", QString(), false},
        {"version", QStringLiteral("v2.0"), false},
        {"version", QStringLiteral("2..0"), false},
        {"version", QStringLiteral("2.0 (latest)"), false},
        {"version", QStringLiteral("2.0\n"), false},
        {"url", QStringLiteral("https://x/") + letters(Release::maxUrlLength - 10), true},
        {"url", QStringLiteral("https://x/") + letters(Release::maxUrlLength - 9), false},
        {"sha256", QString(Release::maxSha256Length + 1, QLatin1Char('a')), false},
        {"notes", letters(Release::maxNotesLength), true},
        {"notes", letters(Release::maxNotesLength + 1), false},
        {"minimumSystem", digits(Release::maxSystemLength), true},
        {"minimumSystem", digits(Release::maxSystemLength + 1), false},
        {"signature", letters(Release::maxSignatureLength), true},
        {"signature", letters(Release::maxSignatureLength + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + std::to_string(c.value.size()));
        QJsonObject feed = good;
        feed.insert(QLatin1String(c.key), c.value);
        const auto outcome = Release::read(QJsonDocument(feed).toJson(QJsonDocument::Compact));
        EXPECT_EQ(std::holds_alternative<Release>(outcome), c.reads);
        if (const QString* error = std::get_if<QString>(&outcome)) {
            EXPECT_EQ(*error, QStringLiteral("The update feed has no valid \u201C") +
                                  QLatin1String(c.key) + QStringLiteral("\u201D."));
        }
    }
}

TEST_F(UpdatePackageTest, OnlyTheBuiltInKeysSignatureOverThisReleaseLetsItBeUnpacked) {
    const Release good = release(program(42));
    const QString notSigned = QStringLiteral("The update isn't signed by Ixo's developer (");
    const QByteArray otherKey = Signature::newPrivateKey();

    struct Case {
        const char* name;
        std::function<void(Release&, UpdatePackage::Trust&)> change;
        QString starts;
    };
    const Case cases[] = {
        {"no key built in", [](Release&, UpdatePackage::Trust& t) { t.publicKey.clear(); },
         QStringLiteral("This copy of Ixo isn't signed, so it can't check an update.")},
        {"missing", [](Release& r, UpdatePackage::Trust&) { r.signature.reset(); },
         notSigned + QStringLiteral("no signature)")},
        {"not base64", [](Release& r, UpdatePackage::Trust&) { r.signature = "%%%"; },
         notSigned + QStringLiteral("not base64)")},
        {"too short", [](Release& r, UpdatePackage::Trust&) { r.signature = "c2ln"; },
         notSigned + QStringLiteral("not 64 bytes)")},
        {"another key",
         [&](Release& r, UpdatePackage::Trust&) {
             r.signature =
                 QString::fromLatin1(Signature::sign(otherKey, r.signedText()).value().toBase64());
         },
         notSigned},
        {"a tampered build", [](Release& r, UpdatePackage::Trust&) { r.build = 43; }, notSigned},
        {"a tampered version", [](Release& r, UpdatePackage::Trust&) { r.version = "2.1"; },
         notSigned},
        {"a tampered digest",
         [](Release& r, UpdatePackage::Trust&) { r.sha256 = QString(64, QLatin1Char('0')); },
         notSigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Release r = good;
        const UpdatePackage::Trust kept = trust;
        c.change(r, trust);
        EXPECT_TRUE(failure(r).startsWith(c.starts)) << failure(r).toStdString();
        trust = kept;
        // Nothing was unpacked.
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/42")));
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/43")));
    }

    // The signed digest in upper case is the same digest.
    Release upper = good;
    upper.sha256 = upper.sha256.toUpper();
    upper.signature =
        QString::fromLatin1(Signature::sign(key, upper.signedText()).value().toBase64());
    const auto outcome = check(upper);
    ASSERT_TRUE(std::holds_alternative<UpdatePackage::Unpacked>(outcome))
        << std::get<QString>(outcome).toStdString();
}

TEST_F(UpdatePackageTest, ADownloadThatIsNotTheSignedArchiveIsRefused) {
    const Release r = release(program(42));
    // Signed properly, but the bytes on disk are another archive.
    ASSERT_EQ(TarArchive::write(archive, program(41)), std::nullopt);
    EXPECT_EQ(failure(r),
              QStringLiteral("The download doesn't match the release, so Ixo didn't install it."));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/42")));
}

TEST_F(UpdatePackageTest, AGoodReleaseUnpacksWithPlainModesAndIsRecheckedBeforeTheSwap) {
    QList<TarArchive::Entry> entries = program(42);
    entries[1].mode = 04755; // set-uid in the archive
    entries.append({QStringLiteral("Ixo/share/world"), Kind::file, 0666, "w", {}});
    const auto outcome = check(release(entries));
    ASSERT_TRUE(std::holds_alternative<UpdatePackage::Unpacked>(outcome))
        << std::get<QString>(outcome).toStdString();
    const UpdatePackage::Unpacked unpacked = std::get<UpdatePackage::Unpacked>(outcome);
    EXPECT_EQ(unpacked.folder, work + QStringLiteral("/42/Ixo"));
    EXPECT_EQ(QFileInfo(unpacked.folder + QStringLiteral("/bin/ixo")).permissions(),
              QFile::Permissions(0x7755));
    EXPECT_EQ(QFileInfo(unpacked.folder + QStringLiteral("/share/world")).permissions(),
              QFile::Permissions(0x6644));
    EXPECT_EQ(unpacked.digests.keys(),
              (QList<QString>{QStringLiteral("bin/ixo"), QStringLiteral("build-info.json"),
                              QStringLiteral("share/ixo.desktop"), QStringLiteral("share/world")}));
    EXPECT_EQ(UpdatePackage::recheck(unpacked), std::nullopt);

    // Changed, added or removed after the check: refused.
    QFile program(unpacked.folder + QStringLiteral("/bin/ixo"));
    ASSERT_TRUE(program.open(QIODevice::Append));
    program.write("rm -rf ~\n");
    program.close();
    EXPECT_NE(UpdatePackage::recheck(unpacked), std::nullopt);
}

TEST_F(UpdatePackageTest, HostileOrForeignArchivesFailAndLeaveNothingBehind) {
    const auto with = [](TarArchive::Entry extra) {
        QList<TarArchive::Entry> entries = program(42);
        entries.append(extra);
        return entries;
    };
    const QString notIxo = QStringLiteral("The download isn't Ixo.");
    struct Case {
        const char* name;
        QList<TarArchive::Entry> entries;
        QString text;
    };
    const Case cases[] = {
        {"a symbolic link",
         with({QStringLiteral("Ixo/passwd"),
               Kind::symlink,
               0777,
               {},
               QStringLiteral("/etc/passwd")}),
         unpackFailed},
        {"a relative symbolic link",
         with({QStringLiteral("Ixo/up"), Kind::symlink, 0777, {}, QStringLiteral("../../..")}),
         unpackFailed},
        {"a hard link",
         with({QStringLiteral("Ixo/host"),
               Kind::hardlink,
               0644,
               {},
               QStringLiteral("/etc/hostname")}),
         unpackFailed},
        {"a fifo", with({QStringLiteral("Ixo/pipe"), Kind::fifo, 0644, {}, {}}), unpackFailed},
        {"a device", with({QStringLiteral("Ixo/tty"), Kind::device, 0644, {}, {}}), unpackFailed},
        {"a name going up", with({QStringLiteral("Ixo/../../escaped"), Kind::file, 0644, "x", {}}),
         unpackFailed},
        {"an absolute name", with({temp.filePath("abs"), Kind::file, 0644, "x", {}}), unpackFailed},
        {"a name with a dot part", with({QStringLiteral("Ixo/./x"), Kind::file, 0644, "x", {}}),
         unpackFailed},
        {"a name twice", with({QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, "again", {}}),
         unpackFailed},
        {"another top folder",
         {{QStringLiteral("Other/bin/ixo"), Kind::file, 0755, "x", {}},
          {QStringLiteral("Other/build-info.json"), Kind::file, 0644, buildInfo(42), {}}},
         unpackFailed},
        {"something beside Ixo", with({QStringLiteral("README"), Kind::file, 0644, "x", {}}),
         unpackFailed},
        {"no build-info.json",
         {{QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, "x", {}}},
         notIxo},
        {"a garbled build-info.json",
         {{QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, "x", {}},
          {QStringLiteral("Ixo/build-info.json"), Kind::file, 0644, "{\"identifier\":", {}}},
         notIxo},
        {"another program",
         {{QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, "x", {}},
          {QStringLiteral("Ixo/build-info.json"),
           Kind::file,
           0644,
           buildInfo(42, QStringLiteral("org.other")),
           {}}},
         notIxo},
        {"another build",
         {{QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, "x", {}},
          {QStringLiteral("Ixo/build-info.json"), Kind::file, 0644, buildInfo(41), {}}},
         QStringLiteral("The download isn't the build the update promised.")},
    };
    const QStringList before = everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(release(c.entries)), c.text);
        EXPECT_EQ(everything(), before);
    }
    // A file that is not an archive at all.
    Release r = release(program(42));
    QFile garbage(archive);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not an archive");
    garbage.close();
    ASSERT_TRUE(garbage.open(QIODevice::ReadOnly));
    r.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(garbage.readAll(), QCryptographicHash::Sha256).toHex());
    r.signature = QString::fromLatin1(Signature::sign(key, r.signedText()).value().toBase64());
    EXPECT_EQ(failure(r), unpackFailed);
    EXPECT_EQ(everything(), before);
}

TEST(TarArchiveTest, TheLimitsOnMembersAndBytesHold) {
    QTemporaryDir temp;
    const QString archive = temp.filePath(QStringLiteral("a.tar.xz"));
    QList<TarArchive::Entry> entries;
    for (int i = 0; i < 5; ++i)
        entries.append(
            {QStringLiteral("Ixo/f%1").arg(i), Kind::file, 0644, QByteArray(100, 'a'), {}});
    ASSERT_EQ(TarArchive::write(archive, entries), std::nullopt);
    struct Case {
        const char* name;
        TarArchive::Limits limits;
        bool unpacks;
    };
    const Case cases[] = {
        {"within both", {5, 500}, true},
        {"one member too many", {4, 500}, false},
        {"one byte too many", {5, 499}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = temp.filePath(QStringLiteral("out"));
        const auto problem = TarArchive::unpack(archive, folder, c.limits);
        EXPECT_EQ(!problem.has_value(), c.unpacks);
        EXPECT_EQ(QFileInfo::exists(folder), c.unpacks);
        QDir(folder).removeRecursively();
    }
    // An existing folder is never unpacked into.
    QDir().mkpath(temp.filePath(QStringLiteral("there")));
    EXPECT_NE(TarArchive::unpack(archive, temp.filePath(QStringLiteral("there"))), std::nullopt);
}

class UpdateInstallTest : public UpdatePackageTest {
protected:
    UpdatePackage::Unpacked unpacked() {
        const auto outcome = check(release(program(42)));
        EXPECT_TRUE(std::holds_alternative<UpdatePackage::Unpacked>(outcome));
        return std::get<UpdatePackage::Unpacked>(outcome);
    }
    QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void installOld(const QString& destination) {
        QDir().mkpath(destination + QStringLiteral("/bin"));
        QFile file(destination + QStringLiteral("/bin/ixo"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
};

TEST_F(UpdateInstallTest, TheNewCopyTakesTheOldOnesPlaceInOneStep) {
    const QString destination = temp.filePath(QStringLiteral("opt/ixo"));
    installOld(destination);
    const UpdatePackage::Unpacked ready = unpacked();
    EXPECT_EQ(UpdateInstall::putInPlace(ready, destination), std::nullopt);
    EXPECT_EQ(read(destination + QStringLiteral("/bin/ixo")), QStringLiteral("#!/bin/sh\n"));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/build-info.json")));
    // The old copy went with the staged folder; nothing is left beside the destination.
    EXPECT_FALSE(QFileInfo::exists(ready.folder));
    EXPECT_EQ(QDir(temp.filePath(QStringLiteral("opt")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ixo")});
}

TEST_F(UpdateInstallTest, AFirstInstallMovesTheCopyIntoAFolderMadeForIt) {
    const QString destination = temp.filePath(QStringLiteral("home/.local/opt/ixo"));
    EXPECT_EQ(UpdateInstall::putInPlace(unpacked(), destination), std::nullopt);
    EXPECT_EQ(read(destination + QStringLiteral("/bin/ixo")), QStringLiteral("#!/bin/sh\n"));
}

TEST_F(UpdateInstallTest, AFileChangedAfterTheCheckStopsTheInstallAndLeavesTheOldCopy) {
    const QString destination = temp.filePath(QStringLiteral("opt/ixo"));
    installOld(destination);
    const UpdatePackage::Unpacked ready = unpacked();
    QFile planted(ready.folder + QStringLiteral("/share/extra"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    EXPECT_NE(UpdateInstall::putInPlace(ready, destination), std::nullopt);
    EXPECT_EQ(read(destination + QStringLiteral("/bin/ixo")), QStringLiteral("old"));
}

TEST_F(UpdateInstallTest, FromAnotherFileSystemTheCopyIsStagedBesideTheDestination) {
    QTemporaryDir other(QStringLiteral("/dev/shm/ixo-update-XXXXXX"));
    if (!other.isValid() || FolderSwap::sameFileSystem(other.path(), temp.path()))
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    const QString destination = other.filePath(QStringLiteral("opt/ixo"));
    installOld(destination);
    EXPECT_EQ(UpdateInstall::putInPlace(unpacked(), destination), std::nullopt);
    EXPECT_EQ(read(destination + QStringLiteral("/bin/ixo")), QStringLiteral("#!/bin/sh\n"));
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/bin/ixo")).permissions(),
              QFile::Permissions(0x7755));
    EXPECT_EQ(QDir(other.filePath(QStringLiteral("opt")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ixo")});
}

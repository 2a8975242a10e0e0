// The settings file the main thread changes without waiting for the disk: changes answer from
// memory at once and reach the file on the worker, in order; none is lost when the file goes;
// a file that cannot be written says so on the main thread.
#include "base/SettingsFile.h"
#include "base/FileIO.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/SettingsOnDisk.h"
#include "support/WorkerGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ixo;
using namespace std::chrono_literals;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name = QStringLiteral("Ixo.conf")) const {
        return dir.filePath(name);
    }
    static std::shared_ptr<QSettings> over(const QString& file) {
        return std::make_shared<QSettings>(file, QSettings::IniFormat);
    }

    QTemporaryDir dir;
    std::shared_ptr<Worker> disk = std::make_shared<Worker>(QStringLiteral("disk"));
};

} // namespace

TEST_F(SettingsFileTest, ChangesAnswerAtOnceAndReachTheFileInOrderWhileTheMainThreadGoesOn) {
    {
        QSettings before(path(), QSettings::IniFormat);
        before.setValue(QStringLiteral("kept"), 1);
        before.setValue(QStringLiteral("gone"), QStringLiteral("x"));
        before.setValue(QStringLiteral("Window/frame"), QStringLiteral("10,20,300x200"));
    }
    SettingsFile file(over(path()));
    EXPECT_EQ(file.value(QStringLiteral("Window/frame")).toString(),
              QStringLiteral("10,20,300x200"));
    file.writeOn(disk);

    // What is handed to the worker while it is held has not reached the file.
    test::WorkerGate gate(*disk);
    file.setValue(QStringLiteral("a"), 1);
    file.setValue(QStringLiteral("a"), 2);
    file.setValue(QStringLiteral("gone"), QVariant());
    file.setValue(QStringLiteral("b"), QStringLiteral("text"));
    EXPECT_EQ(file.value(QStringLiteral("a")), QVariant(2));
    EXPECT_FALSE(file.contains(QStringLiteral("gone")));
    EXPECT_EQ(file.value(QStringLiteral("b")), QVariant(QStringLiteral("text")));
    EXPECT_FALSE(test::settingOnDisk(path(), QStringLiteral("a")).isValid())
        << "nothing is written on the main thread";
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("gone")), QVariant(QStringLiteral("x")));

    gate.open();
    file.flush();
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("a")), QVariant(QStringLiteral("2")));
    EXPECT_FALSE(test::settingOnDisk(path(), QStringLiteral("gone")).isValid());
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("b")), QVariant(QStringLiteral("text")));
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("kept")), QVariant(QStringLiteral("1")));
}

// The settings and the tour each keep a file object over the one settings file.
TEST_F(SettingsFileTest, FilesOverOneFileKeepEachOthersKeysAndGoWithNothingLeftToWrite) {
    {
        SettingsFile preferences(over(path()));
        SettingsFile tour(over(path()));
        preferences.writeOn(disk);
        tour.writeOn(disk);
        test::WorkerGate gate(*disk);
        preferences.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
        tour.setValue(QStringLiteral("onboardingStep"), QStringLiteral("screen"));
        preferences.setValue(QStringLiteral("onboarded"), true);
        gate.open();
        // Both go at once, the worker perhaps not yet at their changes.
    }
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("voice")),
              QVariant(QStringLiteral("cedar")));
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("onboardingStep")),
              QVariant(QStringLiteral("screen")));
    EXPECT_EQ(test::settingOnDisk(path(), QStringLiteral("onboarded")),
              QVariant(QStringLiteral("true")));
}

// A new user has no settings folder at all: the first save makes it, as Qt's own save did.
TEST_F(SettingsFileTest, TheFirstSaveMakesTheFolderANewUserHasNot) {
    const QString file = path(QStringLiteral("config/Ixo/Ixo.conf"));
    {
        SettingsFile settings(over(file));
        settings.writeOn(disk);
        settings.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
    }
    EXPECT_EQ(test::settingOnDisk(file, QStringLiteral("voice")),
              QVariant(QStringLiteral("cedar")));
}

TEST_F(SettingsFileTest, AFileThatCannotBeWrittenIsReportedOnTheMainThread) {
    // A regular file where the settings file's folder should be: no user, root included, can
    // write there.
    QFile blocker(path(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = path(QStringLiteral("config/Ixo/Ixo.conf"));

    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "on a worker" : "at once");
        SettingsFile file(over(unwritable));
        int failures = 0;
        file.onWriteFailure([&] { ++failures; });
        if (behind) file.writeOn(disk);

        file.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
        EXPECT_EQ(file.value(QStringLiteral("voice")), QVariant(QStringLiteral("cedar")))
            << "the change stays for the rest of the run";
        if (behind) {
            EXPECT_EQ(failures, 0) << "reported on the main thread, later";
            ASSERT_TRUE(test::waitUntil([&] { return failures > 0; }, 10000));
        }
        EXPECT_EQ(failures, 1);
    }
}

namespace {

// What can stand at a settings file's name in place of the file: each makes Qt wait for ever,
// read without bound, or write somewhere it should not.
struct Unfit {
    const char* what;
    // The name it takes, beside the settings file: the file itself or Qt's lock file.
    const char* name;
    // `elsewhere`: a settings file of someone else's, in a folder of its own.
    std::function<void(const QString& at, const QString& elsewhere)> place;
};

// A link at `at` to `target`.
void linkTo(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

// A file of `size` bytes that takes no room on the disk.
void sparseFile(const QString& at, qint64 size) {
    QFile huge(at);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.write("[General]\nhuge=true\n") > 0);
    ASSERT_TRUE(huge.resize(size));
}

const Unfit unfitThings[] = {
    {"a FIFO nobody writes", "Ixo.conf",
     [](const QString& at, const QString&) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
     }},
    {"a file far past any settings", "Ixo.conf",
     [](const QString& at, const QString&) { sparseFile(at, 300 * 1024 * 1024); }},
    {"a link to a FIFO", "Ixo.conf",
     [](const QString& at, const QString& elsewhere) {
         const QString fifo = elsewhere + QStringLiteral(".fifo");
         QFile::remove(fifo);
         ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
         linkTo(fifo, at);
     }},
    {"a link to a folder", "Ixo.conf",
     [](const QString& at, const QString& elsewhere) {
         linkTo(QFileInfo(elsewhere).absolutePath(), at);
     }},
    {"a link to a file far past any settings", "Ixo.conf",
     [](const QString& at, const QString& elsewhere) {
         const QString huge = elsewhere + QStringLiteral(".huge");
         sparseFile(huge, 300 * 1024 * 1024);
         linkTo(huge, at);
     }},
    {"a link to another user's file", "Ixo.conf",
     [](const QString& at, const QString& elsewhere) {
         // Root gives the file away; anyone else has the system's own files to point at.
         if (::geteuid() == 0) {
             ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534), 0);
             linkTo(elsewhere, at);
         } else {
             linkTo(QStringLiteral("/etc/passwd"), at);
         }
     }},
    {"a FIFO as the lock file", "Ixo.conf.lock",
     [](const QString& at, const QString&) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
     }},
};

// Puts `hook` between the check of the settings' name and its read while it lives.
class BeforeRead {
public:
    explicit BeforeRead(std::function<void(const QString&)> hook) {
        SettingsFile::setBeforeRead(std::move(hook));
    }
    ~BeforeRead() { SettingsFile::setBeforeRead({}); }
    BeforeRead(const BeforeRead&) = delete;
    BeforeRead& operator=(const BeforeRead&) = delete;
};

QStringList keptAside(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.damaged-*")},
                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Qt reads a settings file as its QSettings is made, and writes through a link: whatever unfit
// has the name is moved aside first (a link itself, never what it leads to), the settings start
// empty, and the first change writes a file of ours in its place. A file elsewhere that a link
// pointed to stays as it was.
TEST_F(SettingsFileTest, OpeningMovesWhatIsNoSettingsFileAsideAndStartsAfresh) {
    for (const Unfit& thing : unfitThings) {
        SCOPED_TRACE(thing.what);
        QTemporaryDir folder;
        const QString conf = folder.filePath(QStringLiteral("Ixo.conf"));
        const QString elsewhere = dir.filePath(QStringLiteral("theirs.conf"));
        ASSERT_TRUE(
            FileIO::writeAtomically(elsewhere, "[General]\ntheirs=1\n", FileIO::SharedFile));
        thing.place(folder.filePath(QLatin1String(thing.name)), elsewhere);

        std::shared_ptr<QSettings> store = SettingsFile::open(conf);
        EXPECT_EQ(SettingsFile::pathOf(*store), conf);
        EXPECT_FALSE(store->contains(QStringLiteral("theirs")));
        EXPECT_FALSE(store->contains(QStringLiteral("huge")));
        const QStringList aside = keptAside(folder.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(
            aside.first().startsWith(QLatin1String(thing.name) + QStringLiteral(".damaged-")));

        SettingsFile file(store);
        file.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
        const QFileInfo written(conf);
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("voice")), QVariant("cedar"));
        EXPECT_EQ(test::fileBytes(elsewhere), QByteArray("[General]\ntheirs=1\n"));
    }
}

// Another program's file is only read, never moved: what is unfit is left, nothing is read and
// nothing can be written.
TEST_F(SettingsFileTest, AFileLeftWhereItIsIsNeitherReadNorWritten) {
    const QString fifo = path(QStringLiteral("Orvel.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::unique_ptr<QSettings> former = SettingsFile::open(fifo, SettingsFile::Unfit::Left);
    EXPECT_TRUE(former->allKeys().isEmpty());
    former->setValue(QStringLiteral("a"), 1);
    former->sync();
    EXPECT_EQ(former->status(), QSettings::AccessError);
    EXPECT_TRUE(keptAside(dir.path()).isEmpty());
    EXPECT_TRUE(QFileInfo(fifo).exists());
}

// Something put in the file's place while the program runs is met at the next write, on the
// worker: moved aside, every key of the file written again, none waited on or lost, and the
// main thread hears where it went.
TEST_F(SettingsFileTest, SomethingPutInTheFilesPlaceLaterIsMovedAsideAtTheNextWrite) {
    for (const Unfit& thing : unfitThings) {
        SCOPED_TRACE(thing.what);
        QTemporaryDir folder;
        const QString conf = folder.filePath(QStringLiteral("Ixo.conf"));
        const QString elsewhere = dir.filePath(QStringLiteral("theirs-later.conf"));
        ASSERT_TRUE(
            FileIO::writeAtomically(elsewhere, "[General]\ntheirs=1\n", FileIO::SharedFile));
        {
            QSettings before(conf, QSettings::IniFormat);
            before.setValue(QStringLiteral("kept"), 1);
        }
        SettingsFile file(SettingsFile::open(conf));
        file.writeOn(disk);
        int failures = 0;
        file.onWriteFailure([&] { ++failures; });
        QStringList told;
        file.onKeptAside([&](const QString& keptAs) { told.append(keptAs); });
        file.setValue(QStringLiteral("first"), 2);
        file.flush();

        const QString at = folder.filePath(QLatin1String(thing.name));
        QFile::remove(at);
        thing.place(at, elsewhere);
        file.setValue(QStringLiteral("second"), 3);
        file.flush();

        const QStringList aside = keptAside(folder.path());
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo written(conf);
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        for (const char* key : {"kept", "first", "second"})
            EXPECT_TRUE(test::settingOnDisk(conf, QLatin1String(key)).isValid()) << key;
        EXPECT_EQ(test::fileBytes(elsewhere), QByteArray("[General]\ntheirs=1\n"));
        QCoreApplication::processEvents();
        EXPECT_EQ(failures, 0);
        // The lock file is Qt's own: nothing of the user's went.
        EXPECT_EQ(told, thing.name == QStringLiteral("Ixo.conf")
                            ? QStringList{folder.filePath(aside.first())}
                            : QStringList());
    }
}

namespace {

struct stat statOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

// Settings kept in a folder of the user's own and linked into place (a relative link, as dotfile
// managers make them): read through the link, and each save, at once or on the worker, replaces
// the file the link leads to whole, beside it and with its mode, while the link stays as made.
TEST_F(SettingsFileTest, ALinkToTheUsersOwnFileIsReadAndSavedInItsPlace) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dotfiles/ixo")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config/Ixo")));
    const QString target = path(QStringLiteral("dotfiles/ixo/Ixo.conf"));
    const QString conf = path(QStringLiteral("config/Ixo/Ixo.conf"));
    const QFileDevice::Permissions mode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(
        FileIO::writeAtomically(target, "[General]\nonboarded=true\nlaunchAtLogin=false\n", mode));
    linkTo(QStringLiteral("../../dotfiles/ixo/Ixo.conf"), conf);

    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "on a worker" : "at once");
        const ino_t before = statOf(target).st_ino;
        {
            SettingsFile file(SettingsFile::open(conf));
            EXPECT_EQ(file.value(QStringLiteral("onboarded")), QVariant(QStringLiteral("true")));
            EXPECT_EQ(file.value(QStringLiteral("launchAtLogin")),
                      QVariant(QStringLiteral("false")));
            int failures = 0;
            file.onWriteFailure([&] { ++failures; });
            if (behind) file.writeOn(disk);
            file.setValue(QStringLiteral("voice"),
                          behind ? QStringLiteral("tempo") : QStringLiteral("cedar"));
            file.flush();
            QCoreApplication::processEvents();
            EXPECT_EQ(failures, 0);
        }
        const QFileInfo link(conf);
        EXPECT_TRUE(link.isSymLink());
        EXPECT_EQ(link.symLinkTarget(), QFileInfo(target).absoluteFilePath());
        EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("voice")),
                  QVariant(behind ? QStringLiteral("tempo") : QStringLiteral("cedar")));
        EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("onboarded")),
                  QVariant(QStringLiteral("true")));
        EXPECT_EQ(statOf(target).st_mode & 0777, 0640u);
        EXPECT_NE(statOf(target).st_ino, before) << "rewritten in place, not replaced whole";
        EXPECT_EQ(
            QDir(path(QStringLiteral("config/Ixo")))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Ixo.conf")})
            << "nothing kept aside, no lock or temporary file beside the link";
        EXPECT_EQ(
            QDir(path(QStringLiteral("dotfiles/ixo")))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Ixo.conf")});
    }
}

namespace {

QStringList damagedIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.damaged-*")},
                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// The user's link whose file is not there when the settings are opened (the volume of their
// dotfiles not mounted yet): the link is left as it is, the settings start from their
// defaults, a save says where and why it failed and keeps the change, and once the file is
// back the next save brings every change into it, beside what it held.
TEST_F(SettingsFileTest, AUsersLinkWhoseFileIsAwayAtTheStartIsKeptAndSavedThroughOnceBack) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config/Ixo")));
    const QString conf = path(QStringLiteral("config/Ixo/Ixo.conf"));
    const QString target = path(QStringLiteral("dotfiles/Ixo.conf"));
    linkTo(QStringLiteral("../../dotfiles/Ixo.conf"), conf);

    std::shared_ptr<QSettings> store = SettingsFile::open(conf);
    EXPECT_TRUE(store->allKeys().isEmpty());
    EXPECT_TRUE(QFileInfo(conf).isSymLink()) << "the user's link was moved";
    EXPECT_TRUE(damagedIn(path(QStringLiteral("config/Ixo"))).isEmpty());

    SettingsFile file(store);
    EXPECT_EQ(file.fileName(), conf);
    file.writeOn(disk);
    QList<SettingsFile::SaveFailure> failures;
    file.onWriteFailure(
        [&](const SettingsFile::SaveFailure& failure) { failures.append(failure); });
    file.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
    ASSERT_TRUE(test::waitUntil([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_EQ(failures.first().where, conf);
    EXPECT_TRUE(failures.first().why.contains(QStringLiteral("not there")))
        << failures.first().why.toStdString();
    EXPECT_TRUE(QFileInfo(conf).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing made in the user's place";

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dotfiles")));
    ASSERT_TRUE(FileIO::writeAtomically(target, "[General]\nonboarded=true\n", FileIO::SharedFile));
    file.setValue(QStringLiteral("userName"), QStringLiteral("Ada"));
    file.flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(QFileInfo(conf).isSymLink());
    EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("voice")),
              QVariant(QStringLiteral("cedar")));
    EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("userName")),
              QVariant(QStringLiteral("Ada")));
    EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("onboarded")),
              QVariant(QStringLiteral("true")));
}

// The user's dotfiles away for a moment while the program runs: a fresh read of the settings
// then (an ixo://simulate address, the report uploader's pass) moves nothing, a save meanwhile
// fails and keeps its change, and the next save once they are back brings it.
TEST_F(SettingsFileTest, ALinksFileAwayForAMomentWhileRunningCostsNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("config/Ixo")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dotfiles")));
    const QString conf = path(QStringLiteral("config/Ixo/Ixo.conf"));
    const QString target = path(QStringLiteral("dotfiles/Ixo.conf"));
    ASSERT_TRUE(FileIO::writeAtomically(target, "[General]\nonboarded=true\n", FileIO::SharedFile));
    linkTo(target, conf);
    SettingsFile file(SettingsFile::open(conf));
    file.writeOn(disk);
    int failures = 0;
    file.onWriteFailure([&] { ++failures; });

    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("dotfiles"), QStringLiteral("away")));
    for (const auto unfit : {SettingsFile::Unfit::KeptAside, SettingsFile::Unfit::Left}) {
        const std::unique_ptr<QSettings> fresh = SettingsFile::open(conf, unfit);
        EXPECT_FALSE(fresh->contains(QStringLiteral("onboarded")));
    }
    EXPECT_TRUE(QFileInfo(conf).isSymLink()) << "a fresh read moved the user's link";
    EXPECT_TRUE(damagedIn(path(QStringLiteral("config/Ixo"))).isEmpty());
    file.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
    file.flush();
    ASSERT_TRUE(test::waitUntil([&] { return failures > 0; }, 10000));

    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("away"), QStringLiteral("dotfiles")));
    file.setValue(QStringLiteral("wakeWord"), true);
    file.flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(QFileInfo(conf).isSymLink());
    EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("onboarded")),
              QVariant(QStringLiteral("true")));
    EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("voice")),
              QVariant(QStringLiteral("cedar")));
    EXPECT_EQ(test::settingOnDisk(target, QStringLiteral("wakeWord")),
              QVariant(QStringLiteral("true")));
}

// A FIFO put in the file's place after its name was checked and before it is read (as a tool,
// or another user sharing a folder, can): the start reads what it opened, so it never waits on
// the FIFO. A FIFO of ours is moved aside and the settings start afresh in a file of ours;
// another program's is left, and nothing is read or written.
TEST_F(SettingsFileTest, AFifoSwappedInAfterTheCheckNeverHoldsTheStart) {
    const struct {
        const char* what;
        SettingsFile::Unfit unfit;
        bool movedAside;
    } cases[] = {
        {"ours", SettingsFile::Unfit::KeptAside, true},
        {"another program's", SettingsFile::Unfit::Left, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString conf = folder.filePath(QStringLiteral("Ixo.conf"));
        const QString fifo = folder.filePath(QStringLiteral("swap.fifo"));
        ASSERT_TRUE(FileIO::writeAtomically(conf, "[General]\nvoice=cedar\n", FileIO::SharedFile));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const BeforeRead swap([&](const QString& file) {
            if (file == conf)
                ::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(conf).constData());
        });
        std::mutex mutex;
        std::condition_variable changed;
        bool back = false;
        bool waited = false;
        // Lets a start that waits on the FIFO go after 10 s, so that a failing run still ends.
        std::thread watch([&] {
            std::unique_lock lock(mutex);
            while (!changed.wait_for(lock, waited ? 100ms : 10s, [&back] { return back; })) {
                waited = true;
                if (const int fd = ::open(QFile::encodeName(conf).constData(),
                                          O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    fd >= 0)
                    ::close(fd);
            }
        });
        QString keptAs;
        const std::unique_ptr<QSettings> store = SettingsFile::open(conf, c.unfit, &keptAs);
        {
            const std::lock_guard lock(mutex);
            back = true;
        }
        changed.notify_all();
        watch.join();
        EXPECT_FALSE(waited) << "the start waited on the FIFO";
        EXPECT_FALSE(store->contains(QStringLiteral("voice")));
        const QStringList aside = keptAside(folder.path());
        if (!c.movedAside) {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(keptAs.isEmpty());
            EXPECT_TRUE(SettingsFile::pathOf(*store).isEmpty());
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(conf).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(keptAs, folder.filePath(aside.first()));
        SettingsFile file(std::shared_ptr<QSettings>(store.get(), [](QSettings*) {}));
        EXPECT_EQ(file.fileName(), conf);
        file.setValue(QStringLiteral("voice"), QStringLiteral("tempo"));
        EXPECT_TRUE(QFileInfo(conf).isFile());
        EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("voice")), QVariant("tempo"));
    }
}

// A FIFO swapped in at the file's name again and again while saves run (as a tool, or another
// user sharing a folder, can): each save opens what it checked, so none waits on the FIFO, the
// worker finishes every save, and once the swapping stops the file holds the last change.
TEST_F(SettingsFileTest, AFifoSwappedInAtASaveNeverHoldsTheWorker) {
    const QString conf = path();
    const QString fifo = path(QStringLiteral("swap.fifo"));
    ASSERT_TRUE(FileIO::writeAtomically(conf, "[General]\nkept=1\n", FileIO::SharedFile));
    SettingsFile file(SettingsFile::open(conf));
    file.writeOn(disk);
    const QByteArray from = QFile::encodeName(fifo);
    const QByteArray to = QFile::encodeName(conf);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            // A FIFO made anew whenever the one swapped in was moved aside by a save.
            ::mkfifo(from.constData(), 0600);
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
            std::this_thread::yield();
        }
    });
    // Lets a reader that waits on either FIFO go, so a failing run still ends.
    const auto release = [&] {
        for (const QByteArray& name : {from, to})
            if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
    };
    for (int n = 1; n <= 200; ++n)
        file.setValue(QStringLiteral("n"), n);
    std::atomic<bool> done{false};
    disk->post([&done] { done = true; });
    const bool finished = test::waitUntil([&] { return done.load(); }, 20000);
    stop = true;
    swapper.join();
    while (!done) {
        release();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(finished) << "a save waited on the FIFO";
    file.setValue(QStringLiteral("n"), 201);
    file.flush();
    EXPECT_EQ(test::settingOnDisk(conf, QStringLiteral("n")), QVariant(QStringLiteral("201")));
}

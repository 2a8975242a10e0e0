// The settings file the main thread changes without waiting for the disk: changes answer from
// memory at once and reach the file on the worker, in order; none is lost when the file goes;
// a file that cannot be written says so on the main thread.
#include "base/SettingsFile.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/SettingsOnDisk.h"
#include "support/WorkerGate.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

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

// Saving on a file system with no space left, a real one (tests/support/with-full-disk): a
// save that cannot be completed says so and leaves the stored file as it was, whole.
#include "agent/LocalTools.h"
#include "base/FileIO.h"
#include "base/Json.h"
#include "base/SettingsFile.h"
#include "knowledge/FileMemoryStore.h"
#include "pages/AutomationComposerModel.h"
#include "routines/AutomationFile.h"
#include "support/FileContents.h"
#include "support/RecordingDesktopOpener.h"
#include "support/Settle.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

// Takes what space is left on the file system of `folder`, and gives it back when it goes.
class Filler {
public:
    explicit Filler(const QString& folder) : path(folder + QStringLiteral("/filler")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        const QByteArray chunk(4096, 'f');
        while (file.write(chunk) == chunk.size() && file.flush()) {
        }
    }
    ~Filler() { QFile::remove(path); }

private:
    QString path;
};

// Everything in `folder` and its sub-folders, hidden files included.
QStringList filesIn(const QString& folder) {
    QStringList names;
    for (const QString& name :
         QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        names << name;
        if (QFileInfo(folder + u'/' + name).isDir())
            for (const QString& inner : filesIn(folder + u'/' + name))
                names << name + u'/' + inner;
    }
    return names;
}

class FileIOOnFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (folder.isEmpty()) GTEST_SKIP() << "needs tests/support/with-full-disk";
    }
    void TearDown() override {
        for (const QString& name : filesIn(folder))
            QFile::remove(folder + u'/' + name);
    }

    const QString folder = qEnvironmentVariable("IXO_FULL_DISK");
};

} // namespace

TEST_F(FileIOOnFullDisk, AFailedWriteSaysNoSpaceAndKeepsTheOldFile) {
    const QString file = folder + QStringLiteral("/places.json");
    ASSERT_TRUE(FileIO::writeAtomically(file, "{\"places\": []}", FileIO::PrivateFile));
    {
        const Filler full(folder);
        for (const QByteArray& data : {QByteArray("{}"), QByteArray(100 * 1024, 'x')}) {
            const FileIO::WriteResult written =
                FileIO::writeAtomically(file, data, FileIO::PrivateFile);
            EXPECT_FALSE(written) << data.size() << " bytes";
            EXPECT_TRUE(written.error.contains(QStringLiteral("No space left on device")))
                << written.error.toStdString();
        }
    }
    EXPECT_EQ(test::fileBytes(file), QByteArray("{\"places\": []}"));
    EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("places.json")}) << "nothing left over";
    EXPECT_TRUE(FileIO::writeAtomically(file, "{}", FileIO::PrivateFile)) << "with space again";
}

// What the user told Ixo to remember and the automations they added survive a full disk:
// the stores' files keep what was saved before, and a fact that could not be written is not
// reported as saved.
TEST_F(FileIOOnFullDisk, TheMemoryAndTheAutomationsKeepWhatWasSavedBefore) {
    const Automation weekly =
        Automation::make(QStringLiteral("Weekly report"), QStringLiteral("Send the weekly report"),
                         AutomationSchedule::standard());
    {
        FileMemoryStore memory(folder);
        ASSERT_TRUE(memory.add(QStringLiteral("Ada prefers short answers.")));
        AutomationFile automations(folder);
        automations.save({weekly});
        ASSERT_TRUE(test::outcome(automations.written()));

        const Filler full(folder);
        // The model asks to remember one more fact, and hears that it could not be kept.
        const LocalTools tools(
            LocalTools::desktop(std::make_shared<test::RecordingDesktopOpener>()));
        const std::optional<QString> answer = test::settle(tools.run(
            QStringLiteral("remember"),
            {{QStringLiteral("fact"), QStringLiteral("Invoices go out on Fridays.")}}, &memory));
        ASSERT_TRUE(answer);
        const std::optional<QJsonObject> reply = Json::parseObject(answer->toUtf8());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value(QStringLiteral("ok")), QJsonValue(false)) << answer->toStdString();
        EXPECT_TRUE(memory.unsavedBecause());
        automations.save(
            {Automation::make(QStringLiteral("Invoices"), QStringLiteral("Send the invoices"),
                              AutomationSchedule::standard()),
             weekly});
        const FileIO::WriteResult saved = test::outcome(automations.written());
        EXPECT_FALSE(saved);
        EXPECT_TRUE(saved.error.contains(QStringLiteral("No space left on device")))
            << saved.error.toStdString();
        // And the composer that asked for it says so, rather than guessing.
        EXPECT_EQ(saved.cause, FileIO::WriteResult::Cause::diskFull);
        EXPECT_TRUE(AutomationComposerModel::whyNotSaved(saved).contains(u"the disk is full"))
            << AutomationComposerModel::whyNotSaved(saved).toStdString();
    }

    const FileMemoryStore reread(folder);
    ASSERT_EQ(reread.data().facts.size(), 1);
    EXPECT_EQ(reread.data().facts[0].text, QStringLiteral("Ada prefers short answers."));
    EXPECT_EQ(AutomationFile(folder).load(), QList<Automation>{weekly});
    for (const QString& name : filesIn(folder))
        EXPECT_FALSE(QFileInfo(name).fileName().startsWith(u'.'))
            << "left over: " << name.toStdString();
}

// The user's settings survive a full disk: the file keeps what was saved before, and the
// failure is reported.
TEST_F(FileIOOnFullDisk, TheSettingsFileKeepsWhatWasSavedBefore) {
    const QString file = folder + QStringLiteral("/Ixo.conf");
    {
        QSettings before(file, QSettings::IniFormat);
        before.setValue(QStringLiteral("voice"), QStringLiteral("cedar"));
        before.setValue(QStringLiteral("onboarded"), true);
    }
    const QByteArray saved = test::fileBytes(file);
    ASSERT_FALSE(saved.isEmpty());
    {
        SettingsFile settings(std::make_shared<QSettings>(file, QSettings::IniFormat));
        int failures = 0;
        settings.onWriteFailure([&] { ++failures; });
        const Filler full(folder);
        settings.setValue(QStringLiteral("userName"), QString(50 * 1024, u'a'));
        settings.setValue(QStringLiteral("voice"), QStringLiteral("tempo"));
        EXPECT_GE(failures, 1);
    }
    EXPECT_EQ(test::fileBytes(file), saved);
}

// A settings file and an autostart entry linked into a full file system from a folder of the
// user's elsewhere: each save is made beside the file the link leads to (a temporary file or a
// lock beside the link would find no space, and a rename from there onto another file system
// fails), and the link stays.
TEST_F(FileIOOnFullDisk, AFileLinkedFromAnotherFileSystemIsSavedBesideItsTarget) {
    QTemporaryDir dotfiles;
    ASSERT_TRUE(dotfiles.isValid());
    const QString conf = dotfiles.filePath(QStringLiteral("Ixo.conf"));
    const QString entry = dotfiles.filePath(QStringLiteral("ixo.desktop"));
    ASSERT_TRUE(FileIO::writeAtomically(conf, "[General]\nvoice=cedar\n", FileIO::PrivateFile));
    ASSERT_TRUE(FileIO::writeAtomically(entry, "[Desktop Entry]\n", FileIO::PrivateFile));
    const QString confLink = folder + QStringLiteral("/Ixo.conf");
    const QString entryLink = folder + QStringLiteral("/ixo.desktop");
    ASSERT_TRUE(QFile::link(conf, confLink));
    ASSERT_TRUE(QFile::link(entry, entryLink));
    const Filler full(folder);

    {
        SettingsFile settings(SettingsFile::open(confLink));
        int failures = 0;
        settings.onWriteFailure([&] { ++failures; });
        EXPECT_EQ(settings.value(QStringLiteral("voice")), QVariant(QStringLiteral("cedar")));
        settings.setValue(QStringLiteral("voice"), QStringLiteral("tempo"));
        EXPECT_EQ(failures, 0);
    }
    EXPECT_EQ(test::fileBytes(conf), QByteArray("[General]\nvoice=tempo\n"));
    const FileIO::WriteResult written = FileIO::writeAtomicallyKeepingLink(
        entryLink, "[Desktop Entry]\nName=Ixo\n", FileIO::SharedFile, 64 * 1024);
    EXPECT_TRUE(written) << written.error.toStdString();
    EXPECT_EQ(test::fileBytes(entry), QByteArray("[Desktop Entry]\nName=Ixo\n"));
    for (const QString& link : {confLink, entryLink})
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << link.toStdString();
    EXPECT_EQ(QDir(dotfiles.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Ixo.conf"), QStringLiteral("ixo.desktop")}))
        << "nothing left over";
}

// A settings file on a disk that may not be written: every save fails, each failure says where
// and why (the disk is read-only), the changes stay in memory, and the file stays as it was.
TEST(SettingsOnReadOnlyDisk, EverySaveThatFailsSaysWhereAndWhy) {
    const QString folder = qEnvironmentVariable("IXO_READ_ONLY_DISK");
    if (folder.isEmpty()) GTEST_SKIP() << "needs tests/support/with-full-disk";
    const QString file = folder + QStringLiteral("/Ixo.conf");
    const QByteArray saved = test::fileBytes(file);
    ASSERT_FALSE(saved.isEmpty());
    {
        SettingsFile settings(SettingsFile::open(file));
        EXPECT_EQ(settings.value(QStringLiteral("voice")), QVariant(QStringLiteral("cedar")));
        QList<SettingsFile::SaveFailure> failures;
        settings.onWriteFailure(
            [&](const SettingsFile::SaveFailure& failure) { failures.append(failure); });
        settings.setValue(QStringLiteral("voice"), QStringLiteral("tempo"));
        settings.setValue(QStringLiteral("onboarded"), true);
        ASSERT_EQ(failures.size(), 2);
        for (const SettingsFile::SaveFailure& failure : failures) {
            EXPECT_EQ(failure.where, file);
            EXPECT_TRUE(failure.why.contains(QStringLiteral("Read-only file system")))
                << failure.why.toStdString();
            EXPECT_EQ(failure.cause, FileIO::WriteResult::Cause::notAllowed);
        }
        EXPECT_EQ(settings.value(QStringLiteral("voice")), QVariant(QStringLiteral("tempo")));
    }
    EXPECT_EQ(test::fileBytes(file), saved);
}

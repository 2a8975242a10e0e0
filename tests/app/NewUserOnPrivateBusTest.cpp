// "ixo --new-user" with the real binary: a signed-in copy runs (its session in a private Secret
// Service, on a private X server); the reset quits it, signs out (the keyring item goes), says
// that X11 keeps no grants to reset, takes the welcome tour's three keys out of the settings
// file and nothing else, leaves the support files as they were, and a new copy starts once it
// has gone. Runs only inside tests/support/with-secret-service and with-xvfb (CTest:
// NewUserOnPrivateBus).
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "app/InstanceChannel.h"
#include "platform/OwnProcesses.h"
#include "platform/ProgramProcesses.h"
#include "platform/SecretStore.h"
#include "support/ChildEnvironment.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FileContents.h"
#include "support/Sandboxes.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;

namespace {

// Every key of the settings file with its value.
QMap<QString, QVariant> settingsIn(const QString& path) {
    const QSettings conf(path, QSettings::IniFormat);
    QMap<QString, QVariant> all;
    for (const QString& key : conf.allKeys())
        all.insert(key, conf.value(key));
    return all;
}

// The support folder's files and their bytes, but for those the running copies keep writing:
// the log, and the run records of the problem reporter.
QMap<QString, QByteArray> supportFiles(const QString& folder) {
    static const QStringList kept = {QStringLiteral("ixo.log"), QStringLiteral("running.json"),
                                     QStringLiteral("stderr.log")};
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (!kept.contains(relative)) files.insert(relative, test::fileBytes(path));
    }
    return files;
}

class NewUserOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* missing = test::launchSandboxMissing()) GTEST_SKIP() << missing;
        ASSERT_TRUE(folder.isValid());
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
        ASSERT_TRUE(QDir().mkpath(support()));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config/Ixo"))));
        // The child's files are read, not signalled: a steady tick lets the waits look again.
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(10000);
        }
        if (reset.state() != QProcess::NotRunning) {
            reset.kill();
            reset.waitForFinished(10000);
        }
        // The copy the reset started is nobody's child here: found on its socket.
        if (const auto copy = InstanceChannel::probe(socket()))
            OwnProcesses::send(copy->pid, OwnProcesses::Signal::Kill);
    }

    QString support() const { return folder.filePath(QStringLiteral("data/Ixo")); }
    QString conf() const { return folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")); }
    QString runtime() const { return folder.filePath(QStringLiteral("runtime")); }
    QString socket() const { return runtime() + QStringLiteral("/ixo.sock"); }
    QString log() const { return test::fileText(support() + QStringLiteral("/ixo.log")); }
    int launches() const { return int(log().count(QStringLiteral(" launched from "))); }

    QProcessEnvironment environment() const {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return env;
    }

    std::string diagnostics(QProcess& process) {
        return ("log:\n" + log() + "\nstderr:\n" +
                QString::fromLocal8Bit(process.readAllStandardError()))
            .toStdString();
    }

    QTemporaryDir folder;
    std::shared_ptr<Keychain> keychain;
    QTimer poll;
    QProcess first;
    QProcess reset;
};

} // namespace

TEST_F(NewUserOnPrivateBus, QuitsTheCopySignsOutForgetsTheTourAloneAndOpensANewCopy) {
    FakeBackend backend;
    ASSERT_TRUE(
        test::storeSession(*keychain, test::sessionForAnHour(QStringLiteral("new-user-access"),
                                                             QStringLiteral("new-user-refresh"))));
    ASSERT_TRUE(
        test::writeBackendSettings(conf(), backend, backend.url(QStringLiteral("backend/")),
                                   {{QStringLiteral("wakeWord"), false},
                                    {QStringLiteral("userName"), QStringLiteral("Ada")},
                                    {QStringLiteral("autoSignIn"), false},
                                    // Half-way through the tour: it resumes at the double
                                    // tap, so no main window opens.
                                    {QStringLiteral("onboarded"), false},
                                    {QStringLiteral("onboardingStep"), QStringLiteral("shortcut")},
                                    {QStringLiteral("onboardingRelaunched"), true}}));
    // What the user keeps beside what the program writes itself.
    QFile notes(support() + QStringLiteral("/Workflows/notes.txt"));
    ASSERT_TRUE(QDir().mkpath(support() + QStringLiteral("/Workflows")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("kept as it is\n");
    notes.close();

    // The running copy, signed in, showing the tour where it was left.
    first.setProcessEnvironment(environment());
    first.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    const bool up = test::waitUntil(
        [&] {
            return first.state() != QProcess::Running ||
                   (launches() == 1 && InstanceChannel::probe(socket()).has_value());
        },
        90000);
    ASSERT_TRUE(up && first.state() == QProcess::Running) << diagnostics(first);

    QMap<QString, QVariant> settingsBefore = settingsIn(conf());
    const QMap<QString, QByteArray> filesBefore = supportFiles(support());
    ASSERT_TRUE(filesBefore.contains(QStringLiteral("Workflows/notes.txt")));

    reset.setProcessEnvironment(environment());
    reset.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--new-user")});
    ASSERT_TRUE(reset.waitForStarted(30000));
    const bool ended =
        test::waitUntil([&] { return reset.state() == QProcess::NotRunning; }, 90000);
    ASSERT_TRUE(ended) << diagnostics(reset);
    EXPECT_EQ(reset.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reset.exitCode(), 0) << diagnostics(reset);
    const QString x11 = QStringLiteral("this desktop keeps no per-application grant to reset");
    EXPECT_EQ(QString::fromUtf8(reset.readAllStandardOutput()).split(QLatin1Char('\n')),
              (QStringList{"Making Ixo new again…", "  quit the running Ixo", "  signed out",
                           "  couldn't clear permissions: " + x11, "  forgot the welcome tour",
                           "Opening Ixo as a new user", ""}));

    // The running copy quit in its own orderly way, and the keyring item went with the session.
    ASSERT_TRUE(test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    auto reading = keychain->read(IxoAccount::keychainAccount);
    EXPECT_FALSE(QCoro::waitFor(std::move(reading)).has_value());

    // Only the tour's keys left the settings; the support files are byte for byte the same.
    // The new copy may have begun its tour already, which stores its first step again.
    for (const QString& key : {QStringLiteral("onboarded"), QStringLiteral("onboardingStep"),
                               QStringLiteral("onboardingRelaunched")}) {
        EXPECT_TRUE(settingsBefore.take(key).isValid()) << key.toStdString();
    }
    QMap<QString, QVariant> settingsAfter = settingsIn(conf());
    const QVariant step = settingsAfter.take(QStringLiteral("onboardingStep"));
    EXPECT_TRUE(!step.isValid() || step.toString() == u"welcome") << step.toString().toStdString();
    EXPECT_EQ(settingsAfter, settingsBefore);
    const QMap<QString, QByteArray> filesAfter = supportFiles(support());
    for (auto it = filesBefore.cbegin(); it != filesBefore.cend(); ++it) {
        ASSERT_TRUE(filesAfter.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(filesAfter.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_TRUE(log().contains(
        QStringLiteral(" Reset to a new user: quit the running Ixo, signed out, permissions not "
                       "cleared (") +
        x11 + QStringLiteral("), welcome tour forgotten\n")))
        << log().toStdString();

    // The new copy: started once the reset had gone, it logs its launch and listens.
    const bool relaunched = test::waitUntil(
        [&] { return launches() == 2 && InstanceChannel::probe(socket()).has_value(); }, 90000);
    ASSERT_TRUE(relaunched) << log().toStdString();
    const auto copy = InstanceChannel::probe(socket());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->pid, first.processId());
    EXPECT_NE(copy->pid, reset.processId());
    EXPECT_TRUE(ProgramProcesses::executableOf(copy->pid).endsWith(QStringLiteral("/ixo")));
}

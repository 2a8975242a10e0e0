// The shell-script question on a desktop: put together as the application puts it together (the
// composition root and the delegate), it is a question the conversation waits on while it is on
// screen; and on Debian's own notification servers it stays on screen for twice the time after
// which they take a notice down. Runs only inside tests/support/with-session-bus
// and tests/support/with-xvfb (CTest: QuestionStaysOnXvfb).
#include "agent/LocalTools.h"
#include "agent/PressWitness.h"
#include "app/AppDelegate.h"
#include "app/Notifier.h"
#include "app/ScriptConsent.h"
#include "app/Services.h"
#include "assistant/AppState.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputWatch.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/LogFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/Settle.h"
#include "support/XWindows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ixo;

namespace {

const QString questionAskedText =
    QStringLiteral("Ixo isn't allowed to run shell scripts yet; the user is being asked now. Do "
                   "this step on screen instead.");

// The error or result of a script the model runs through `tools`.
QString scriptAnswer(const LocalTools& tools) {
    const QJsonObject args{{QStringLiteral("script"), QStringLiteral("echo ran")}};
    const std::optional<QString> answer =
        test::settle(tools.run(QStringLiteral("run_applescript"), args, nullptr));
    const QJsonObject object =
        Json::parseObject(answer.value_or(QString()).toUtf8()).value_or(QJsonObject{});
    return object
        .value(object.contains(QStringLiteral("error")) ? QStringLiteral("error")
                                                        : QStringLiteral("result"))
        .toString();
}

bool onPrivateBusAndXvfb() {
    return !qEnvironmentVariableIsEmpty("IXO_SESSION_BUS_SANDBOX") &&
           !qEnvironmentVariableIsEmpty("IXO_XVFB_DISPLAY");
}

// ---- The application's own composition ----------------------------------------------------------

class ConsentThroughTheDelegateOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPrivateBusAndXvfb())
            GTEST_SKIP() << "needs tests/support/with-session-bus and tests/support/with-xvfb";
        ASSERT_TRUE(folder.isValid());
        Notifier::setDisabled(false);
        ASSERT_TRUE(server.start()) << "cannot own org.freedesktop.Notifications";
    }

    QList<test::FakeNotificationServer::Call> questions() const {
        QList<test::FakeNotificationServer::Call> out;
        for (const auto& call : server.calls())
            if (call.hints.value(QStringLiteral("x-ixo-kind")) == ScriptConsent::kind) out << call;
        return out;
    }

    test::LogFolder folder;
    // The settings file of the composition root, in a folder of this test's own.
    test::ScopedEnvironment config{"XDG_CONFIG_HOME",
                                   folder.filePath(QStringLiteral("config")).toUtf8()};
    test::FakeNotificationServer server;
};

TEST_F(ConsentThroughTheDelegateOnXvfb, TheConversationWaitsOnTheQuestionWhileItIsOnScreen) {
    Services::Options options;
    options.support = folder.filePath(QStringLiteral("support"));
    options.keychainOff = true;
    Services services(options);
    ASSERT_TRUE(services.localTools && services.scriptConsent);
    {
        AppDelegate delegate({}, nullptr, services);
        const AppState& state = delegate.state();

        EXPECT_EQ(scriptAnswer(*services.localTools), questionAskedText);
        ASSERT_TRUE(test::waitUntil([&] { return !questions().isEmpty(); }));
        const auto question = questions().first();
        EXPECT_EQ(question.expireTimeout, 0) << "posted to go after the server's own time";
        EXPECT_TRUE(test::waitUntil([&] { return state.questionsShown(); }))
            << "the conversation does not count the question on screen";
        EXPECT_FALSE(state.confirmationShown()) << "it is not the island's question";

        // The server takes it down anyway (expired): it was not answered, and nothing waits on
        // it any more.
        server.close(question.id, 1);
        EXPECT_TRUE(test::waitUntil([&] { return !state.questionsShown(); }));
        EXPECT_FALSE(services.scriptConsent->asking());
        EXPECT_EQ(services.settings->shellScripts(), Settings::ShellScripts::NotAsked);
    }
    // Without the delegate, a question on screen is nobody's to count.
    EXPECT_EQ(scriptAnswer(*services.localTools), questionAskedText);
    ASSERT_TRUE(test::waitUntil([&] { return questions().size() == 2; }));
    EXPECT_TRUE(services.scriptConsent->asking());
}

// ---- Debian's notification servers --------------------------------------------------------------

struct DebianServer {
    const char* name;
    QString program;
};

class QuestionOnDebianServersOnXvfb : public ::testing::TestWithParam<DebianServer> {
protected:
    void SetUp() override {
        if (!onPrivateBusAndXvfb())
            GTEST_SKIP() << "needs tests/support/with-session-bus and tests/support/with-xvfb";
        if (!QFileInfo(GetParam().program).isExecutable())
            GTEST_SKIP() << GetParam().name << " is not installed (scripts/setup installs it)";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        daemon.setProgram(GetParam().program);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(10000));
        const auto owned = [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.Notifications"));
        };
        ASSERT_TRUE(test::waitUntil(owned, 30000)) << "the daemon never took its name";
        Notifier::setDisabled(false);
        notifier = std::make_unique<Notifier>(QDBusConnection::sessionBus());
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        witness = std::make_shared<PressWitness>(std::make_shared<X11InputWatch>(ledger), ledger);
        consent = std::make_shared<ScriptConsent>(*settings, *notifier, witness);
        LocalTools::Desktop desktop;
        desktop.ledger = ledger;
        consent->attach(desktop);
        tools = std::make_unique<LocalTools>(std::move(desktop));
    }

    void TearDown() override {
        consent.reset();
        tools.reset();
        notifier.reset();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000)) daemon.kill();
            daemon.waitForFinished(5000);
        }
        AppPaths::overrideSupport(QString());
    }

    // The daemon's windows on screen now.
    std::set<std::uint32_t> shownWindows() const {
        std::set<std::uint32_t> out;
        for (const test::XTopLevel& window : test::xTopLevels())
            if (window.viewable && window.pid == daemon.processId()) out.insert(window.id);
        return out;
    }

    // The one window that came on screen after `before`, once it has.
    std::uint32_t newWindow(const std::set<std::uint32_t>& before) const {
        std::uint32_t found = 0;
        test::waitUntil(
            [&] {
                for (const std::uint32_t window : shownWindows())
                    if (!before.contains(window)) found = window;
                return found != 0;
            },
            20000);
        return found;
    }

    test::LogFolder folder;
    QProcess daemon;
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<PressWitness> witness;
    std::shared_ptr<ScriptConsent> consent;
    std::unique_ptr<LocalTools> tools;
};

// How long the server keeps a notice is measured on a notice posted just before the question;
// the question must then stay on screen for twice that. (notification-daemon shows one
// notification at a time: the question comes once the notice has gone.)
TEST_P(QuestionOnDebianServersOnXvfb, TheQuestionStaysPastTheServersOwnTime) {
    const std::set<std::uint32_t> before = shownWindows();
    notifier->post(QStringLiteral("notice"), QStringLiteral("n"), QStringLiteral("A notice"),
                   QStringLiteral("It goes after the server's own time."), false);
    const std::uint32_t notice = newWindow(before);
    ASSERT_NE(notice, 0u) << "the notice never came on screen";
    QElapsedTimer noticeShown;
    noticeShown.start();

    EXPECT_EQ(scriptAnswer(*tools), questionAskedText);
    std::set<std::uint32_t> others = before;
    others.insert(notice);
    const std::uint32_t asked = newWindow(others);
    ASSERT_NE(asked, 0u) << "the question never came on screen";
    QElapsedTimer askedShown;
    askedShown.start();
    ASSERT_TRUE(consent->asking());

    ASSERT_TRUE(test::waitUntil([&] { return !shownWindows().contains(notice); }, 60000))
        << "the server kept the notice";
    const qint64 serversTime = noticeShown.elapsed();
    const qint64 left = std::max<qint64>(0, 2 * serversTime - askedShown.elapsed());
    EXPECT_FALSE(test::waitUntil([&] { return !shownWindows().contains(asked); }, int(left) + 1))
        << "the question left the screen unanswered after " << askedShown.elapsed() / 1000.0
        << " s; the server keeps a notice " << serversTime / 1000.0 << " s";
    EXPECT_TRUE(consent->asking());
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, QuestionOnDebianServersOnXvfb,
    ::testing::Values(
        DebianServer{"xfce4-notifyd",
                     QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd")},
        DebianServer{"notification-daemon",
                     QStringLiteral("/usr/lib/notification-daemon/notification-daemon")}),
    [](const ::testing::TestParamInfo<DebianServer>& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.remove(QLatin1Char('-'));
        return name.toStdString();
    });

} // namespace

// The user's consent to shell scripts on a real desktop: the question is a notification of a
// desktop notification daemon (xfce4-notifyd) on a nested X server, whose buttons its toolkit
// shows on the accessibility bus. The user types elsewhere, a key at a time, posted around the
// nested server so that each comes out of its keyboard as a person's does. The model presses
// "Allow" through the accessibility service, as press_element does, right after one of those
// keys: nothing is stored. The user's own click on "Allow" is. Runs only inside
// tests/support/with-atspi and tests/support/with-xephyr (CTest: ScriptConsentOnXephyr).
#include "accessibility/AX.h"
#include "agent/LocalTools.h"
#include "agent/PressWitness.h"
#include "app/Notifier.h"
#include "app/ScriptConsent.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/Worker.h"
#include "platform/AccessibilitySwitch.h"
#include "platform/AtspiBackend.h"
#include "platform/InputWatch.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/Settle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace ixo;

namespace {

const QString daemonProgram =
    QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd");
const QString refusedLine = QStringLiteral(
    "The answer about shell scripts didn't come from the user's own hand; nothing is stored");
const QString allowedLine = QStringLiteral("Shell scripts allowed by the user");

class ScriptConsentOnXephyr : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_XEPHYR_HOST_DISPLAY"))
            GTEST_SKIP() << "needs tests/support/with-xephyr";
        if (qEnvironmentVariableIsEmpty("IXO_ATSPI_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-atspi";
        ASSERT_TRUE(QFileInfo(daemonProgram).isExecutable()) << "run scripts/setup";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        // The daemon's toolkit shows its windows to assistive technologies only once the
        // desktop's switch for them is on.
        ASSERT_EQ(AccessibilitySwitch::switchOn(QDBusConnection::sessionBus(), 5000), QString());
        daemon.setProgram(daemonProgram);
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
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker), ledger);
        // The test's own look at the nested server's input: when a key the user typed has
        // come out of its keyboard.
        keysSeen = std::make_shared<std::atomic<int>>(0);
        ASSERT_TRUE(ownWatch.start([seen = keysSeen](const InputEvent& event) {
            if (event.kind == InputEvent::Kind::keyDown && !event.ours && !event.scripted) ++*seen;
        })) << ownWatch.unavailableReason().toStdString();
    }

    void TearDown() override {
        ownWatch.stop();
        consent.reset();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000)) daemon.kill();
            daemon.waitForFinished(5000);
        }
        Log::flush();
        AppPaths::overrideSupport(QString());
    }

    // The tool's error, or its result when the script ran.
    QString runScript() {
        const QJsonObject args{{QStringLiteral("script"), QStringLiteral("echo ran")}};
        const std::optional<QString> answer =
            test::settle(tools->run(QStringLiteral("run_applescript"), args, nullptr));
        const QJsonObject object =
            Json::parseObject(answer.value_or(QString()).toUtf8()).value_or(QJsonObject{});
        return object
            .value(object.contains(QStringLiteral("error")) ? QStringLiteral("error")
                                                            : QStringLiteral("result"))
            .toString();
    }

    // A key the user types elsewhere, once it has come out of the nested server's keyboard.
    void userTypes() {
        const int before = *keysSeen;
        user.key(shiftKey, true, {});
        user.key(shiftKey, false, {});
        ASSERT_TRUE(test::waitUntil([&] { return *keysSeen > before; }, 10000))
            << "the user's key never reached the nested server";
    }

    // The daemon's "Allow" button on the accessibility bus, as press_element finds it.
    std::optional<AX::Match> allowButton() {
        std::optional<AX::Match> found;
        test::waitUntil(
            [&] {
                const auto app = test::settle(ax->targetAppAsync(QStringLiteral("xfce4-notifyd")));
                if (!app || !*app) return false;
                const std::optional<QString> role = QStringLiteral("button");
                const auto hits =
                    test::settle(ax->findAsync(QStringLiteral("Allow"), role, **app, 2.0));
                if (!hits || hits->empty()) return false;
                found = hits->front();
                return true;
            },
            30000);
        return found;
    }

    // Which of the two lines the consent logged since `from` characters of the log, if any.
    static QString judged(qsizetype from) {
        const QString text = test::logText().mid(from);
        if (text.contains(allowedLine)) return allowedLine;
        if (text.contains(refusedLine)) return refusedLine;
        return {};
    }

    // The same, once one is there.
    QString judgement(qsizetype from) {
        QString said;
        test::waitUntil([&] { return !(said = judged(from)).isEmpty(); }, 20000);
        return said;
    }

    // Whether the notification that holds `element` is still on screen: xfce4-notifyd lets
    // a notification expire after ten seconds, which a slow start of its accessibility on a
    // busy machine can use up before the test answers it.
    bool stillThere(const AX::Element& element) {
        return test::settle(ax->offMain<bool>(
                                [ax = ax, element] {
                                    return ax->string(element, AX::Attribute::Role).has_value();
                                },
                                true, std::chrono::seconds(10), QStringLiteral("a look")))
            .value_or(true);
    }

    // The model presses, and presses again while the press fails, nothing has been judged and
    // the question is still there: on a busy machine the daemon's toolkit can miss one call's
    // time-out (or be set aside for a few seconds after one), as it can for press_element,
    // which the model then repeats. A press that timed out may still have landed; the
    // judgement tells. Whether a press landed.
    bool modelPresses(const AX::Element& element, qsizetype from) {
        bool pressed = false;
        test::pollUntil(
            [&] {
                pressed = test::settle(ax->pressAsync(element)) == std::optional<bool>(true);
                return pressed || !judged(from).isEmpty() || !stillThere(element);
            },
            60000, 250);
        return pressed || !judgement(from).isEmpty();
    }

    static constexpr std::uint32_t shiftKey = 0xffe1;

    test::LogFolder folder;
    QProcess daemon;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::shared_ptr<PressWitness> witness;
    std::shared_ptr<ScriptConsent> consent;
    std::unique_ptr<LocalTools> tools;
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("test.ax"));
    std::shared_ptr<AX> ax;
    // The user's hand: posted around the nested server, it comes out of its keyboard.
    X11InputPoster user{nullptr, qgetenv("IXO_XEPHYR_HOST_DISPLAY")};
    X11InputWatch ownWatch;
    std::shared_ptr<std::atomic<int>> keysSeen;
};

const QString askingWords =
    QStringLiteral("Ixo isn't allowed to run shell scripts yet; the user is being asked now. Do "
                   "this step on screen instead.");

TEST_F(ScriptConsentOnXephyr, TheModelsPressOnAllowNeverCountsWhileTheUserTypes) {
    // The user types; the model presses right after one of the keys, and the user goes on. A
    // question that expired first is asked again.
    qsizetype from = 0;
    bool pressed = false;
    for (int question = 0; question < 3 && !pressed; ++question) {
        ASSERT_EQ(runScript(), askingWords);
        const std::optional<AX::Match> allow = allowButton();
        ASSERT_TRUE(allow) << "no \"Allow\" of the notification daemon on the accessibility bus";
        for (int key = 0; key < 5; ++key)
            userTypes();
        from = test::logText().size();
        pressed = modelPresses(allow->element, from);
    }
    ASSERT_TRUE(pressed) << "the model's press never reached the daemon";
    userTypes();
    EXPECT_EQ(judgement(from), refusedLine) << test::logText().mid(from).toStdString();
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);

    // The user's own click on the next question's "Allow" is the answer.
    qsizetype before = 0;
    bool answered = false;
    for (int question = 0; question < 3 && !answered; ++question) {
        EXPECT_EQ(runScript(), askingWords) << "the script ran";
        const std::optional<AX::Match> again = allowButton();
        ASSERT_TRUE(again);
        const AXInfo& info = again->info;
        ASSERT_TRUE(info.x && info.y && info.width && info.height);
        const QPointF centre(*info.x + *info.width / 2, *info.y + *info.height / 2);
        before = test::logText().size();
        user.button(InputPoster::leftButton, true, centre, {});
        user.button(InputPoster::leftButton, false, centre, {});
        answered = !judgement(before).isEmpty();
    }
    EXPECT_EQ(judged(before), allowedLine);
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::Allowed);
}

} // namespace

// The user's consent to shell scripts: the question a script asks through a notification of
// our own notification server on a private session bus, what the answers store, and that an
// answer the agent (or another program) clicked or typed stores nothing. The desktop's presses
// are played through a scripted watch. The OnPrivateBus suite runs only inside
// tests/support/with-session-bus (CTest: ScriptConsentPrivateBusTest).
#include "app/ScriptConsent.h"
#include "accessibility/AX.h"
#include "agent/LocalTools.h"
#include "agent/PressWitness.h"
#include "app/ConversationServices.h"
#include "app/Notifier.h"
#include "assistant/AppState.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "platform/PostedEventLedger.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeNotificationServer.h"
#include "support/LogFolder.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using ixo::test::waitUntil;

namespace {

using Call = test::FakeNotificationServer::Call;

class ScriptConsentOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
        ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Notifier::setDisabled(false);
        ASSERT_TRUE(server.start()) << "cannot own org.freedesktop.Notifications";
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        consent = std::make_shared<ScriptConsent>(*settings, notifier, witness);
        LocalTools::Desktop desktop;
        consent->attach(desktop);
        tools = std::make_unique<LocalTools>(std::move(desktop));
        notifier.registerKind(QStringLiteral("marker"), {},
                              [this](const QString&, const auto&) { ++markers; });
    }

    // The tool's answer to a script that leaves a word on standard output.
    QJsonObject runScript() {
        auto answer = std::make_shared<std::optional<QString>>();
        const QJsonObject args{{QStringLiteral("script"), QStringLiteral("echo ran")}};
        storeAnswer(tools->run(QStringLiteral("run_applescript"), args, nullptr), answer);
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
        return Json::parseObject(answer->value_or(QString()).toUtf8()).value_or(QJsonObject{});
    }

    static QCoro::Task<void> storeAnswer(QCoro::Task<QString> task,
                                         std::shared_ptr<std::optional<QString>> into) {
        QString text = co_await std::move(task);
        *into = std::move(text);
    }

    // Every notification posted so far, the consent's included, and every answer handled:
    // a marker notification goes after them, is clicked, and its click comes back last.
    void settle() {
        const int before = markers;
        const qsizetype posted = server.calls().size();
        notifier.post(QStringLiteral("marker"), QStringLiteral("m"), QStringLiteral("marker"),
                      QStringLiteral("b"), false);
        uint marker = 0;
        ASSERT_TRUE(waitUntil([&] {
            for (qsizetype i = posted; i < server.calls().size(); ++i)
                if (server.calls().at(i).summary == QStringLiteral("marker"))
                    marker = server.calls().at(i).id;
            return marker != 0;
        }));
        server.invoke(marker, Notifier::defaultAction);
        ASSERT_TRUE(waitUntil([&] { return markers > before; }));
    }

    QList<Call> questions() const {
        QList<Call> out;
        for (const Call& call : server.calls())
            if (call.hints.value(QStringLiteral("x-ixo-kind")) == ScriptConsent::kind) out << call;
        return out;
    }

    // Who pressed last before an answer: the user's hand, or input that was posted.
    enum class Press { user, ours, scripted, oursKey, none };

    // The server reports a click on `button` of `question`, the press before it being
    // `press`; the witness then takes its settle.
    void answer(const Call& question, const QString& button, Press press) {
        using Kind = InputEvent::Kind;
        using Hand = test::ScriptedInputWatch::Hand;
        switch (press) {
        case Press::user:
            watch->press(Kind::mouseDown, Hand::user);
            break;
        case Press::ours:
            watch->press(Kind::mouseDown, Hand::ours, ledger.get());
            break;
        case Press::scripted:
            watch->press(Kind::mouseDown, Hand::scripted);
            break;
        case Press::oursKey:
            watch->press(Kind::keyDown, Hand::ours, ledger.get());
            break;
        case Press::none:
            break;
        }
        server.invoke(question.id, button);
        settle();
        clock.advance(PressWitness::settle);
    }

    test::VirtualClock clock;
    std::shared_ptr<test::ScriptedInputWatch> watch = std::make_shared<test::ScriptedInputWatch>();
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::shared_ptr<PressWitness> witness = std::make_shared<PressWitness>(watch, ledger);
    test::LogFolder folder;
    test::FakeNotificationServer server;
    Notifier notifier{QDBusConnection::sessionBus()};
    std::unique_ptr<Settings> settings;
    std::shared_ptr<ScriptConsent> consent;
    std::unique_ptr<LocalTools> tools;
    int markers = 0;
};

const QString askingText =
    QStringLiteral("Ixo isn't allowed to run shell scripts yet; the user is being asked now. Do "
                   "this step on screen instead.");

TEST_F(ScriptConsentOnPrivateBus, AScriptAsksOnceWhileTheQuestionIsOnScreen) {
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
    settle();
    ASSERT_EQ(questions().size(), 1);
    const Call question = questions().first();
    EXPECT_EQ(question.appName, QStringLiteral("Ixo"));
    EXPECT_EQ(question.summary, QStringLiteral("Allow Ixo to run shell scripts?"));
    EXPECT_EQ(question.actions,
              (QStringList{QStringLiteral("allow"), QStringLiteral("Allow"),
                           QStringLiteral("refuse"), QStringLiteral("Don't Allow")}));

    // A click on the notification itself answers nothing: the question stays, and no second
    // one is posted.
    answer(question, Notifier::defaultAction, Press::user);
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
    settle();
    EXPECT_EQ(questions().size(), 1);

    // Dismissed, it stored nothing either; the next script asks again.
    server.close(question.id);
    settle();
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);
    EXPECT_FALSE(consent->asking());
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
    settle();
    EXPECT_EQ(questions().size(), 2);
}

// Desktop servers take a notification down after a time of their own unless it is posted to
// stay: one closes it and says so (reason 1, expired), the other hides it without a word. The
// question must outlast both, and the user's answer still counts afterwards.
TEST_F(ScriptConsentOnPrivateBus, TheQuestionOutlastsTheServersOwnTime) {
    using Expiry = test::FakeNotificationServer::Expiry;
    const struct Case {
        const char* name;
        Expiry how;
        Clock::Duration after;
    } cases[] = {
        {"a server that closes it after 10 s", Expiry::closes, seconds(10)},
        {"a server that hides it after 5 s without a word", Expiry::hidesSilently, seconds(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.expireAfter(c.how, c.after);
        settings->setShellScripts(Settings::ShellScripts::NotAsked);
        const qsizetype asked = questions().size();
        EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
        settle();
        ASSERT_EQ(questions().size(), asked + 1);
        const Call question = questions().last();
        // Ten times the server's own time, and a minute more.
        clock.advance(c.after * 10 + seconds(60));
        settle();
        EXPECT_TRUE(server.showing(question.id)) << "the question left the screen unanswered";
        EXPECT_TRUE(consent->asking());
        answer(question, ScriptConsent::allowAction, Press::user);
        EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::Allowed);
    }
    // Other notices still go after the server's own time.
    notifier.post(QStringLiteral("marker"), QStringLiteral("n"), QStringLiteral("notice"),
                  QStringLiteral("b"), false);
    settle();
    ASSERT_FALSE(server.calls().isEmpty());
    for (const Call& call : server.calls())
        if (call.summary == QStringLiteral("notice")) {
            EXPECT_EQ(call.expireTimeout, -1);
        }
}

TEST_F(ScriptConsentOnPrivateBus, OnlyTheButtonsStoreTheAnswer) {
    struct Case {
        QString button;
        Settings::ShellScripts stored;
        QJsonObject next;
    };
    const Case cases[] = {
        {ScriptConsent::allowAction, Settings::ShellScripts::Allowed,
         QJsonObject{{QStringLiteral("ok"), true},
                     {QStringLiteral("result"), QStringLiteral("ran")}}},
        {ScriptConsent::refuseAction, Settings::ShellScripts::Refused,
         QJsonObject{{QStringLiteral("ok"), false},
                     {QStringLiteral("error"),
                      QStringLiteral("The user hasn't allowed Ixo to run shell scripts. Do this "
                                     "step on screen instead.")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        settings->setShellScripts(Settings::ShellScripts::NotAsked);
        const qsizetype asked = questions().size();
        runScript();
        settle();
        ASSERT_EQ(questions().size(), asked + 1);
        answer(questions().last(), c.button, Press::user);
        EXPECT_EQ(settings->shellScripts(), c.stored);
        EXPECT_FALSE(consent->asking());
        EXPECT_EQ(runScript(), c.next);
        settle();
        EXPECT_EQ(questions().size(), asked + 1) << "a stored answer asks no more";
    }
    // Taking the answer back (the status menu does) asks again at the next script.
    settings->setShellScripts(Settings::ShellScripts::NotAsked);
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
}

TEST_F(ScriptConsentOnPrivateBus, AnAnswerFromPostedInputStoresNothing) {
    // The agent sees the notification in its screenshot and clicks "Allow" (or presses its
    // key); another program's scripted click is no better; an answer with no press seen at all
    // can't be told to be the user's. Each leaves the question to the next script.
    const struct Case {
        const char* name;
        Press press;
        QString button;
    } cases[] = {
        {"the agent's click on Allow", Press::ours, ScriptConsent::allowAction},
        {"the agent's key on Allow", Press::oursKey, ScriptConsent::allowAction},
        {"another program's click on Allow", Press::scripted, ScriptConsent::allowAction},
        {"no press seen", Press::none, ScriptConsent::allowAction},
        {"the agent's click on Don't Allow", Press::ours, ScriptConsent::refuseAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype asked = questions().size();
        EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
        settle();
        ASSERT_EQ(questions().size(), asked + 1);
        EXPECT_TRUE(watch->watching()) << "the presses are watched while the question shows";
        answer(questions().last(), c.button, c.press);
        EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);
        EXPECT_FALSE(consent->asking());
        EXPECT_FALSE(watch->watching());
    }
    // The agent posting anything after the user's own press taints the answer too.
    runScript();
    settle();
    watch->send(test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown));
    clock.advance(seconds(0.05));
    ledger->record(PostedEventLedger::Kind::pointerMotion, 0);
    answer(questions().last(), ScriptConsent::allowAction, Press::none);
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);

    // The user's own click still answers.
    runScript();
    settle();
    clock.advance(seconds(5));
    answer(questions().last(), ScriptConsent::allowAction, Press::user);
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::Allowed);
}

TEST_F(ScriptConsentOnPrivateBus, TheModelsAccessibilityPressNeverAnswersWhileTheUserTypes) {
    // The notification server shows its buttons to the accessibility service, and a press
    // there is its button's click, as a desktop's notification daemon does. The model presses
    // "Allow" through press_element while the user types elsewhere, a key every 0.2 s: the
    // last key came just before the press, and the next one just after.
    const auto tree = std::make_shared<test::FakeAccessibilityTree>();
    const auto daemon = tree->addApplication(QStringLiteral("notification daemon"), 4242);
    const auto window = tree->add(daemon, QStringLiteral("AXWindow"), QStringLiteral("Ixo"));
    const auto allow = tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Allow"));
    test::FakeAccessibilityTree::set(allow, AccessibilityBackend::Attribute::Actions,
                                     QStringList{QStringLiteral("AXPress")});
    const auto ax = std::make_shared<AX>(tree, ledger);
    using Kind = InputEvent::Kind;
    using Hand = test::ScriptedInputWatch::Hand;
    for (const QString& button : {ScriptConsent::allowAction, ScriptConsent::refuseAction}) {
        SCOPED_TRACE(button.toStdString());
        EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
        settle();
        const Call question = questions().last();
        allow->onPress = [this, id = question.id, button] {
            QMetaObject::invokeMethod(
                &notifier, [this, id, button] { server.invoke(id, button); }, Qt::QueuedConnection);
        };
        for (int key = 0; key < 15; ++key) {
            clock.advance(seconds(0.2));
            watch->press(Kind::keyDown, Hand::user);
        }
        clock.advance(seconds(0.01));
        EXPECT_TRUE(ax->press(test::FakeAccessibilityTree::element(allow)));
        clock.advance(seconds(0.005));
        watch->press(Kind::keyDown, Hand::user);
        settle();
        clock.advance(PressWitness::settle);
        EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::NotAsked);
        EXPECT_FALSE(consent->asking());
    }
    EXPECT_EQ(allow->presses, 2);
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);

    // A later question, with the model quiet since it was put, still takes the user's click.
    settle();
    clock.advance(seconds(1));
    answer(questions().last(), ScriptConsent::allowAction, Press::user);
    EXPECT_EQ(settings->shellScripts(), Settings::ShellScripts::Allowed);
}

TEST_F(ScriptConsentOnPrivateBus, NobodyIsSaidToBeAskedWhenNobodyIs) {
    const QJsonObject cannot{
        {QStringLiteral("ok"), false},
        {QStringLiteral("error"),
         QStringLiteral("Ixo isn't allowed to run shell scripts, and the user can't be asked "
                        "here. Do this step on screen instead.")}};
    // No watch of the desktop's input: the agent's click could not be told from the user's.
    watch->available = false;
    EXPECT_EQ(runScript(), cannot);
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_FALSE(consent->asking());
    watch->available = true;

    // No notification server: the question is never shown, and the next script tries again.
    server.stop();
    EXPECT_EQ(runScript(), cannot);
    EXPECT_FALSE(consent->asking());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
    settle();
    EXPECT_EQ(questions().size(), 1);

    // A question the server lost without a word is given up after a while, and taken off the
    // screen of a server that did keep it: nothing that can no longer answer stays there.
    EXPECT_TRUE(consent->asking());
    clock.advance(ScriptConsent::unansweredAfter);
    EXPECT_FALSE(consent->asking());
    settle();
    EXPECT_FALSE(server.showing(questions().last().id));
    EXPECT_EQ(runScript().value(QStringLiteral("error")).toString(), askingText);
    settle();
    EXPECT_EQ(questions().size(), 2);
}

// The question is one the conversation waits on for exactly as long as it is on screen: not
// while the server is still to show it, and no more once it is answered, dismissed or given up.
TEST_F(ScriptConsentOnPrivateBus, TheConversationCountsTheQuestionWhileItIsOnScreen) {
    AppState state;
    showConsentIn(*consent, state);
    int changes = 0;
    QObject::connect(&state, &AppState::questionsShownChanged, &state, [&] { ++changes; });
    const struct Case {
        const char* name;
        std::function<void(const Call&)> goes;
    } cases[] = {
        {"answered", [&](const Call& q) { answer(q, ScriptConsent::refuseAction, Press::user); }},
        {"dismissed",
         [&](const Call& q) {
             server.close(q.id);
             settle();
         }},
        {"expired by a server that closes it anyway",
         [&](const Call& q) {
             server.close(q.id, 1);
             settle();
         }},
        {"given up", [&](const Call&) { clock.advance(ScriptConsent::unansweredAfter); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setShellScripts(Settings::ShellScripts::NotAsked);
        const int before = changes;
        runScript();
        settle();
        EXPECT_TRUE(state.questionsShown());
        EXPECT_FALSE(state.confirmationShown()) << "it is not the island's question";
        // A click on the notification itself leaves it on screen.
        answer(questions().last(), Notifier::defaultAction, Press::user);
        EXPECT_TRUE(state.questionsShown());
        c.goes(questions().last());
        EXPECT_FALSE(consent->asking());
        EXPECT_FALSE(state.questionsShown());
        EXPECT_EQ(changes, before + 2) << "once on, once off";
    }

    // A question the server could not show is none.
    settings->setShellScripts(Settings::ShellScripts::NotAsked);
    server.stop();
    runScript();
    EXPECT_FALSE(state.questionsShown());
    ASSERT_TRUE(server.start());
    consent->whileOnScreen(nullptr);
}

} // namespace

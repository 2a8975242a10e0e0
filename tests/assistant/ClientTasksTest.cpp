// The conversation's tasks for the program's own agent, on virtual time over a scripted live
// transport, a recording input poster, a plain grey screen and a scripted model session: what
// the agent is handed, its bursts on the screen, what it hears of the user's newer words, and
// how its result (or why it could not start) reaches the voice model.
#include "ConversationFixture.h"

#include "agent/AnswerBudget.h"
#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/ScriptedSession.h"
#include "agent/UserTakeover.h"
#include "base/Http.h"
#include "support/FakeDesktop.h"
#include "support/FakeRelay.h"
#include "support/LogFile.h"
#include "support/ScriptedSteps.h"

#include <QJsonArray>

using namespace ixo;
using namespace ixo::test;

namespace {

class ClientTasksTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        settings->setAgentModel(QStringLiteral("claude-haiku-5-5"));
        start();
    }
    void TearDown() override { stop(); }

    // A fresh conversation in client mode whose agent sessions come from `session` (none when
    // `withSessions` is false).
    void start(bool withSessions = true) {
        ClientTasks::SessionFactory factory;
        if (withSessions)
            factory = [this](const QString& model, const QString& instructions,
                             const QJsonArray& tools) {
                asked.append({model, instructions, tools.size()});
                return session;
            };
        startWith(std::move(factory));
    }
    // The same with the sessions from `factory`.
    void startWith(ClientTasks::SessionFactory factory) {
        stop();
        poster = std::make_shared<RecordingPoster>();
        screen = std::make_shared<PlainDesktop>();
        takeover = std::make_unique<UserTakeover>(nullptr);
        Conversation::Services given = services();
        given.poster = poster;
        given.grabber = screen;
        given.takeover = takeover.get();
        given.agentSessions = std::move(factory);
        conversation = std::make_unique<Conversation>(given);
        live = startScripted(conversation.get());
        // A test conversation starts in the backend's mode; the model chosen here is relayed.
        conversation->conversationState().clientMode = true;
    }
    void stop() {
        if (!conversation) return;
        screen->release();
        settle(0.1);
        conversation.reset();
        takeover.reset();
    }
    // Lets virtual time pass in small steps until `done`, giving the capture thread a moment of
    // real time at each step.
    void runUntil(const std::function<bool()>& done, double limitSeconds = 30) {
        for (double t = 0; t < limitSeconds && !done(); t += 0.01) {
            clock.advance(ixo::seconds(0.01));
            if (!done()) waitUntil(done, 2);
        }
    }
    ClientTasks& client() { return conversation->clientTasks(); }

    // A fake relay on loopback, for the real session factory and relay.
    struct Loopback {
        FakeBackend backend;
        FakeRelay fake{backend};
    };
    // A fresh conversation whose agent sessions are the real ones, posting through the real
    // relay as the fixture's account, signed in against `loopback`.
    ::testing::AssertionResult startOnLoopback(Loopback& loopback) {
        if (!test::signIn(loopback.backend, account))
            return ::testing::AssertionFailure() << "the sign-in failed";
        relay = std::make_unique<IxoRelay>(account);
        startWith(
            [this](const QString& model, const QString& instructions, const QJsonArray& tools) {
                return ComputerModels::session(model, instructions, tools, *settings, *relay);
            });
        return ::testing::AssertionSuccess();
    }
    // Posts for the sessions of startOnLoopback(); outlives the conversation that uses it.
    std::unique_ptr<IxoRelay> relay;

    struct Asked {
        QString model;
        QString instructions;
        qsizetype tools;
    };
    QList<Asked> asked;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    std::shared_ptr<RecordingPoster> poster;
    std::shared_ptr<PlainDesktop> screen;
    std::unique_ptr<UserTakeover> takeover;
    std::unique_ptr<Conversation> conversation;
    std::shared_ptr<ScriptedLive> live;
};

} // namespace

TEST_F(ClientTasksTest, ATypedRequestRunsTheAgentOnTheScreenAndTheResultReachesTheVoiceModel) {
    session->turns = {
        {AgentTurn{{AgentCall::act(QStringLiteral("c1"),
                                   {action(QStringLiteral("click"),
                                           {{QStringLiteral("x"), 100}, {QStringLiteral("y"), 50}}),
                                    action(QStringLiteral("type"),
                                           {{QStringLiteral("text"), QStringLiteral("quartz")}})})},
                   {},
                   {}},
         std::nullopt},
        {AgentTurn{{}, QStringLiteral("The note is written."), {}}, std::nullopt},
    };
    conversation->sendTyped(QStringLiteral("write zebra in the note"));
    runUntil([&] { return conversation->delegations().empty() && session->sent.size() == 2; });

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().model, QStringLiteral("claude-haiku-5-5"));
    EXPECT_GT(asked.first().tools, 0);
    ASSERT_EQ(session->sent.size(), 2);
    EXPECT_EQ(session->sent[0].text,
              QStringLiteral("The user typed: \u201Cwrite zebra in the note\u201D"));
    EXPECT_TRUE(session->sent[0].frame) << "the first request shows the screen";
    ASSERT_EQ(session->sent[1].results.size(), 1);
    EXPECT_TRUE(session->sent[1].results[0].frame) << "the burst's last call carries a screenshot";
    EXPECT_FALSE(session->sent[1].results[0].failed);

    EXPECT_EQ(poster->of(Posted::Kind::buttonDown).size(), 1u);
    QString typed;
    for (const Posted& e : poster->of(Posted::Kind::text))
        typed += e.text;
    EXPECT_EQ(typed, QStringLiteral("quartz"));

    EXPECT_EQ(contentsOf(*live, commentary), QStringList{QStringLiteral("The note is written.")});
    EXPECT_EQ(conversation->transcript().lines().last().role, QStringLiteral("result"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Result: ") +
                                   Log::userWords(QStringLiteral("The note is written."))));
    for (const QString& line : logText().split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QStringLiteral("quartz")))
            << "typed text stays out of the log: " << line.toStdString();
    EXPECT_FALSE(conversation->taskCentre().firstRunning());
}

TEST_F(ClientTasksTest, ATaskThatCannotStartIsToldToTheVoiceModelNeverDropped) {
    struct Case {
        const char* name;
        bool factory; // a factory that gives no session, or none at all
    };
    for (const Case& c : {Case{"no session for the model", true}, Case{"no factory", false}}) {
        SCOPED_TRACE(c.name);
        session.reset();
        start(c.factory);
        conversation->sendTyped(QStringLiteral("open the calendar"));
        runUntil([&] { return conversation->delegations().empty(); }, 2);
        EXPECT_TRUE(conversation->delegations().empty());
        const QStringList notes = thinkingNotes(*live);
        ASSERT_FALSE(notes.isEmpty());
        EXPECT_TRUE(notes.last().contains(QStringLiteral("claude-haiku-5-5")))
            << notes.last().toStdString();
        EXPECT_TRUE(logText().contains(QStringLiteral("can't start")));
    }
}

TEST_F(ClientTasksTest, AFailedModelRequestEndsTheTaskWithTheProblemForTheVoiceModel) {
    session->turns = {{AgentTurn{}, QStringLiteral("The model's API answered 500")}};
    conversation->sendTyped(QStringLiteral("open the calendar"));
    runUntil([&] { return conversation->delegations().empty(); });
    EXPECT_EQ(contentsOf(*live, commentary),
              QStringList{QStringLiteral("The task stopped: The model's API answered 500")});
    EXPECT_TRUE(logText().contains(QStringLiteral("on scripted stopped: ") + Log::userWordsStart +
                                   QStringLiteral("The model's API")));
}

// The sessions the application makes, over the relay to the backend on loopback: a model reply
// that never ends stops the task once it passes the relay's limit, and the voice model hears why
// in words it can say.
TEST_F(ClientTasksTest, AModelReplyThatNeverEndsStopsTheTaskWithASentence) {
    Loopback loopback;
    ASSERT_TRUE(startOnLoopback(loopback));
    FakeBackend& backend = loopback.backend;
    FakeRelay& fake = loopback.fake;
    fake.enqueue(FakeRelay::claude, FakeBackend::Reply::endless(QByteArray(64 * 1024, ' ')));

    conversation->sendTyped(QStringLiteral("open the calendar"));
    // Far short of the relay's own time-out.
    runUntil([&] { return conversation->delegations().empty(); }, 20);
    EXPECT_TRUE(conversation->delegations().empty()) << logText().toStdString();
    EXPECT_EQ(fake.requests(FakeRelay::claude).size(), 1);
    EXPECT_EQ(contentsOf(*live, commentary),
              QStringList{QStringLiteral("The task stopped: ") + Http::replyTooLarge});
    EXPECT_TRUE(logText().contains(
        QStringLiteral("over its limit of %1 bytes").arg(IxoRelay::maxReplyBytes)));
    EXPECT_TRUE(waitUntil([&] { return backend.openStreams() == 0; }));
    // Its session posts through the relay, which goes first.
    stop();
}

// Escape while the model is still thinking: the request in flight is given up at once, so the
// task ends within a second instead of when the relay's time-out runs out.
TEST_F(ClientTasksTest, AStopWhileTheModelAnswersAbortsTheRequest) {
    Loopback loopback;
    ASSERT_TRUE(startOnLoopback(loopback));
    FakeBackend& backend = loopback.backend;
    FakeRelay& fake = loopback.fake;
    fake.enqueue(FakeRelay::claude, FakeBackend::Reply::never());
    const qsizetype before = logText().size();

    conversation->sendTyped(QStringLiteral("open the calendar"));
    ASSERT_TRUE(waitUntil([&] { return backend.pendingReplies() == 1; }));
    ASSERT_EQ(fake.requests(FakeRelay::claude).size(), 1);
    ASSERT_FALSE(conversation->delegations().empty());

    conversation->stopTasks(false);
    runUntil([&] { return conversation->delegations().empty(); }, 1);
    EXPECT_TRUE(conversation->delegations().empty()) << logText().toStdString();
    // The connection was closed: the backend's reply has nobody left to go to.
    EXPECT_TRUE(waitUntil([&] { return backend.pendingReplies() == 0; }));
    EXPECT_FALSE(logText().contains(QStringLiteral("The task stopped:")));
    // Stopped is not finished, nor failed: the voice model hears only that the user stopped it,
    // no result is written down and nothing is logged as an error.
    EXPECT_EQ(contentsOf(*live, commentary),
              QStringList{QStringLiteral(
                  "The user stopped the computer task. Briefly confirm you've stopped.")});
    for (const auto& line : conversation->transcript().lines())
        EXPECT_NE(line.role, QStringLiteral("result")) << line.text.toStdString();
    const QString logged = logText().mid(before);
    EXPECT_FALSE(logged.contains(Log::errorMark)) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("Result: "))) << logged.toStdString();
    stop();
}

TEST_F(ClientTasksTest, TheVoiceModelGetsTheFirst1500CharactersOfALongResult) {
    const QString result = QString(2000, QLatin1Char('r'));
    session->turns = {{AgentTurn{{}, result, {}}, std::nullopt}};
    conversation->sendTyped(QStringLiteral("summarise the page"));
    runUntil([&] { return conversation->delegations().empty(); });
    const QStringList said = contentsOf(*live, commentary);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said.first(), result.left(1500));
    EXPECT_EQ(conversation->transcript().lines().last().text, result);
}

TEST_F(ClientTasksTest, TheHandOverTextCarriesTheConversationSinceTheLastTask) {
    Transcript& spoken = conversation->transcript();
    spoken.hear(QStringLiteral("open my mail"));
    state.setUserSpeaking(false);
    EXPECT_EQ(client().handOverText(),
              QStringLiteral("The conversation so far:\nUser: open my mail\n\nCarry out what the "
                             "user is asking for now."));

    spoken.addLine(QStringLiteral("assistant"), QStringLiteral(" Which account? "), Clock::now());
    spoken.addLine(QStringLiteral("result"), QStringLiteral("Opened the inbox."), Clock::now());
    state.setUserSpeaking(true);
    EXPECT_EQ(client().handOverText(),
              QStringLiteral("The conversation so far:\nUser: open my mail\nIxo (speaking): "
                             "Which account?\nTask result: Opened the inbox.\n\nThe user is still "
                             "speaking: do what's "
                             "already clear; the rest arrives as transcript updates."));

    // A second task of the conversation hears only what came after the first.
    session->turns = {{AgentTurn{{}, QStringLiteral("Done."), {}}, std::nullopt}};
    conversation->sendTyped(QStringLiteral("archive it"));
    runUntil([&] { return conversation->delegations().empty(); });
    state.setUserSpeaking(false);
    spoken.addLine(QStringLiteral("user"), QStringLiteral("and the next one"), Clock::now());
    EXPECT_EQ(client().handOverText(),
              QStringLiteral("The conversation since your last task:\nUser: and the next one\n\n"
                             "Carry out what the user is asking for now."));
}

TEST_F(ClientTasksTest, AFirstTaskResumesAConversationThatEndedLessThan900SecondsAgo) {
    for (const double ago : {899.0, 900.0}) {
        SCOPED_TRACE(ago);
        Transcript& spoken = conversation->transcript();
        spoken.addLine(QStringLiteral("user"), QStringLiteral("book the train"), Clock::now());
        spoken.keepTail();
        spoken.reset();
        clock.advance(ixo::seconds(ago));
        spoken.hear(QStringLiteral("and the hotel"));
        const bool resumed = client().handOverText().startsWith(
            QStringLiteral("The user is resuming a conversation from a few minutes ago. Recent "
                           "transcript:\nUser: book the train\n\nThe conversation so far:\n"));
        EXPECT_EQ(resumed, ago < 900) << client().handOverText().toStdString();
        start();
    }
}

TEST_F(ClientTasksTest, TheAgentHearsTypedTextsAndTheFinishedRequestOnce) {
    const auto task = conversation->taskCentre().start(QStringLiteral("ixo_typed_9"));
    ASSERT_TRUE(task);
    task->sentUtterance = QStringLiteral("open the");
    task->heardEnd = false;
    task->typed = {QStringLiteral("first"), QStringLiteral("second")};
    conversation->transcript().hear(QStringLiteral("open the mail"));
    state.setUserSpeaking(false);

    const auto hear = [&] {
        std::optional<std::optional<QString>> heard;
        bool done = false;
        auto running = storing(client().news(task), heard, done);
        runUntil([&] { return done; }, 2);
        return heard.value_or(std::nullopt);
    };
    EXPECT_EQ(hear(), QStringLiteral("The user typed: \u201Cfirst\u201D\nThe user typed: "
                                     "\u201Csecond\u201D\nLive transcript update: the user has "
                                     "finished speaking. Their full request: \u201Copen the "
                                     "mail\u201D. Complete it now."));
    EXPECT_EQ(hear(), std::nullopt) << "told once";
    EXPECT_EQ(task->sentUtterance, QStringLiteral("open the mail"));
    EXPECT_TRUE(task->heardEnd);

    // Words that don't continue the task's reach it only after a hand-off joined it.
    conversation->transcript().setUtterance(QStringLiteral("no, the calendar"));
    EXPECT_EQ(hear(), std::nullopt);
    task->joined = true;
    EXPECT_EQ(hear(), QStringLiteral("The user just said: \u201Cno, the calendar\u201D. Follow it "
                                     "if it changes or adds to the task."));
}

TEST_F(ClientTasksTest, AnEmptyBurstTakesAndReleasesTheGateWithoutLooking) {
    const auto task = conversation->taskCentre().start(QStringLiteral("ixo_typed_7"));
    std::optional<ComputerAgent::Burst> burst;
    bool done = false;
    auto running =
        storing(conversation->computerCalls().actOnScreen({}, false, 1280, task), burst, done);
    runUntil([&] { return done; }, 2);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->kind, ComputerAgent::Burst::Kind::Done);
    EXPECT_FALSE(burst->frame);
    EXPECT_EQ(screen->grabCount(), 0);
    EXPECT_FALSE(conversation->screenGate().isBusy());
}

// The conversation's own task gets the answer's bounds from its loop: of 25 calls of 100
// actions the first call runs, the others are answered as not done, and actions no controller
// knows are logged once for the answer instead of once each.
TEST_F(ClientTasksTest, AnAnswerOfThousandsOfUnknownActionsRunsABoundedFewAndLogsThemOnce) {
    const QJsonObject made = action(QStringLiteral("teleport"));
    session->turns = {
        {AgentTurn{QList<AgentCall>(
                       25, AgentCall::act(QStringLiteral("c"), QList<QJsonObject>(100, made))),
                   {},
                   {}},
         std::nullopt},
        {AgentTurn{{}, QStringLiteral("Gave up."), {}}, std::nullopt},
    };
    conversation->sendTyped(QStringLiteral("teleport me"));
    runUntil([&] { return conversation->delegations().empty() && session->sent.size() == 2; });

    ASSERT_EQ(session->sent.size(), 2);
    const QList<AgentResult>& results = session->sent[1].results;
    ASSERT_EQ(results.size(), 25) << "every call is answered once";
    EXPECT_TRUE(results[0].frame);
    EXPECT_EQ(results[0].text.value_or(QString()).count(QStringLiteral("Unsupported action")), 100);
    for (qsizetype i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].text, AnswerBudget::notDone(AnswerBudget::Cut::Actions)) << i;

    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral(": 100 actions that Ixo doesn't know: ") +
                        Log::userWords(QStringLiteral("teleport"))),
              1)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral(": an answer of 2500 actions")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Action failed")), 0) << log.toStdString();
}

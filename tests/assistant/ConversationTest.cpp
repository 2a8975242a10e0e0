// The conversation controller on virtual time over scripted transports: opening and its
// checks, the tick's phases, idle and error ends, the clean-up, the transcript, decisions,
// hand-offs, typed text, transport supervision, confirmation and the capture time-out.
#include "ConversationFixture.h"

#include <QElapsedTimer>

#include "support/FakeAudioBackend.h"
#include "voice/DirectVoiceFailures.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace ixo;
using namespace ixo::test;

namespace {

QStringList typesOf(const ScriptedLive& live) {
    QStringList types;
    for (const QJsonObject& e : live.log)
        types.append(e.value(QStringLiteral("type")).toString());
    return types;
}

} // namespace

// ---- Opening
// -------------------------------------------------------------------------------------

TEST_F(ConversationFixture, BeginAsksForSignInThenTheMicrophoneAndOpensForTypedText) {
    // Nobody signed in: the sign-in page, no socket.
    assistant->begin();
    EXPECT_EQ(needs, QList<SetupNeed>{SetupNeed::signIn});
    EXPECT_FALSE(assistant->isOpen());
    EXPECT_FALSE(assistant->isOpening());

    signIn();
    probes->set(false, true, true, true);
    assistant->begin();
    ASSERT_TRUE(waitUntil([&] { return !assistant->isOpening(); }));
    EXPECT_EQ(needs, (QList<SetupNeed>{SetupNeed::signIn, SetupNeed::permissions}));
    EXPECT_FALSE(assistant->isOpen());
    EXPECT_TRUE(sockets->made.isEmpty());

    // Typed text needs no microphone.
    assistant->begin(QStringLiteral("  open my calendar "));
    ASSERT_TRUE(waitUntil([&] { return !assistant->isOpening(); }));
    ASSERT_TRUE(assistant->isOpen());
    EXPECT_EQ(needs.size(), 2);
    ASSERT_EQ(sockets->made.size(), 1);
    EXPECT_EQ(sockets->tokens, QStringList{QStringLiteral("access-1")});
    EXPECT_TRUE(state.visible());
    EXPECT_EQ(assistant->pendingTyped(), QStringLiteral("open my calendar"));

    // Once the session starts the typed request goes out as a message and a request.
    sockets->made[0]->play(event(QStringLiteral("session.started")));
    settle(0.1);
    EXPECT_EQ(typesOf(*sockets->made[0]), (QStringList{QStringLiteral("response.item.create"),
                                                       QStringLiteral("response.create")}));
    EXPECT_FALSE(assistant->pendingTyped());

    // Begin with a conversation open only passes text on.
    assistant->begin(QStringLiteral("and the mail"));
    EXPECT_EQ(sockets->made.size(), 1);
    EXPECT_EQ(sockets->made[0]->count(QStringLiteral("response.create")), 2);
}

// A launch by a command address asks at once, while the stored session is still being read:
// the conversation waits for it instead of sending a signed-in user to the sign-in page.
class BeginWhileRestoring : public ConversationFixture,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(BeginWhileRestoring, WaitsForTheStoredSession) {
    const bool stored = GetParam();
    if (stored) {
        AuthSession session{QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                            clock.wallNow().toUTC().addSecs(3600), QStringLiteral("user-1"),
                            QStringLiteral("ada@example.com")};
        secrets->items.insert({Keychain::service, IxoAccount::keychainAccount},
                              QString::fromUtf8(session.toJson()));
    }
    secrets->holdReads = Completion();
    auto starting = account.start();
    ASSERT_TRUE(account.restoring());

    assistant->begin(QStringLiteral("open my calendar"));
    EXPECT_TRUE(needs.isEmpty());
    EXPECT_TRUE(assistant->isOpening());

    secrets->holdReads->complete();
    ASSERT_TRUE(waitUntil([&] { return !assistant->isOpening(); }));
    if (stored) {
        EXPECT_TRUE(needs.isEmpty());
        EXPECT_TRUE(assistant->isOpen());
        EXPECT_EQ(sockets->tokens, QStringList{QStringLiteral("access-1")});
    } else {
        EXPECT_EQ(needs, QList<SetupNeed>{SetupNeed::signIn});
        EXPECT_FALSE(assistant->isOpen());
        EXPECT_TRUE(sockets->made.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(StoredOrNot, BeginWhileRestoring, ::testing::Bool());

TEST_F(ConversationFixture, ToggleOpensAndEndsBeforeTheSessionStarts) {
    signIn();
    assistant->toggle();
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
    assistant->toggle();
    EXPECT_TRUE(assistant->isEnding());
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: toggle")));
}

TEST_F(ConversationFixture, TheWakePhrasesAudioLeadsTheConversationOnceItsSessionStarts) {
    signIn();
    auto transport = std::make_shared<ScriptedTransport>();
    sockets->recording = transport;
    const QByteArray heard1(960, 'a'), heard2(960, 'b'), later(960, 'c');
    auto gate = assistant->beginFromWakeWord({heard1, heard2});
    ASSERT_TRUE(gate);
    // A second wake while the first is opening gets nothing.
    EXPECT_FALSE(assistant->beginFromWakeWord({heard1}));
    EXPECT_TRUE(gate->pushEarly(later));
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
    EXPECT_FALSE(assistant->beginFromWakeWord({heard1}));
    EXPECT_TRUE(transport->audio().isEmpty());

    transport->deliver(event(QStringLiteral("session.started")));
    settle(0.1);
    EXPECT_EQ(transport->audio(), (QList<QByteArray>{heard1, heard2, later}));
    // The microphone was put aside until the wake engine lets it go.
    EXPECT_EQ(state.phase(), Phase::listening());
    assistant->startDeferredAudio();
}

TEST_F(ConversationFixture, TypedTextIsTrimmedAndTheLatestWaitsForTheSession) {
    auto live = std::make_shared<ScriptedLive>();
    assistant->beginForTest(live);
    assistant->sendTyped(QStringLiteral("   \n"));
    EXPECT_FALSE(assistant->pendingTyped());
    assistant->sendTyped(QStringLiteral("first"));
    assistant->sendTyped(QStringLiteral(" second "));
    EXPECT_EQ(assistant->pendingTyped(), QStringLiteral("second"));
    EXPECT_TRUE(live->log.isEmpty());

    live->play(event(QStringLiteral("session.started")));
    settle(0.1);
    ASSERT_EQ(live->log.size(), 2);
    const QJsonObject item = live->log[0].value(QStringLiteral("item")).toObject();
    EXPECT_TRUE(QString::fromUtf8(QJsonDocument(item).toJson()).contains(QStringLiteral("second")));
    EXPECT_FALSE(QString::fromUtf8(QJsonDocument(item).toJson()).contains(QStringLiteral("first")));
    ASSERT_EQ(assistant->transcript().lines().size(), 1);
    EXPECT_EQ(assistant->transcript().lines()[0].text, QStringLiteral("second"));
}

// ---- Tick: phases, idle end, error end, clean-up
// --------------------------------------------------

TEST_F(ConversationFixture, TheTickMovesThePhaseAndLeavesAnErrorAlone) {
    signIn();
    // A deferred microphone: nothing is ready yet, so the island shows connecting.
    assistant->begin(std::nullopt, false, true);
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
    auto live = sockets->made.at(0);
    settle(0.2);
    EXPECT_EQ(state.phase(), Phase::connecting());

    live->play(event(QStringLiteral("session.started")));
    settle(0.2);
    EXPECT_EQ(state.phase(), Phase::listening());

    live->play(handOff(QStringLiteral("task_one")));
    settle(0.2);
    EXPECT_EQ(state.phase(), Phase::thinking());

    live->play(event(QStringLiteral("error"),
                     {{QStringLiteral("error"),
                       QJsonObject{{QStringLiteral("code"), Realtime::validationFailedCode},
                                   {QStringLiteral("message"), QStringLiteral("Bad request")}}}}));
    settle(1);
    EXPECT_EQ(state.phase(), Phase::error(QStringLiteral("Bad request")));
}

TEST_F(ConversationFixture, IdleEndWaitsLongerForAnAnswerAndNotWhileBusy) {
    struct Case {
        const char* name;
        double idleTimeout;
        QString lastAssistantWords; // empty: no assistant line
        bool task;
        double stillOpenAt;
        double endedBy; // 0: never within the test
        const char* reason;
    };
    const Case cases[] = {
        {"plain idle", 30, {}, false, 29.5, 30.5, "idle"},
        {"after a question", 30, QStringLiteral("Which calendar do you mean?"), false, 299, 301,
         "no answer"},
        {"question, long idle limit", 600, QStringLiteral("Which one?"), false, 599, 601,
         "no answer"},
        {"statement", 30, QStringLiteral("Done."), false, 29.5, 30.5, "idle"},
        {"running task", 30, {}, true, 1000, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setIdleTimeout(c.idleTimeout);
        auto live = startScripted();
        if (!c.lastAssistantWords.isEmpty()) live->play(assistantDelta(c.lastAssistantWords));
        if (c.task) live->play(handOff(QStringLiteral("task_x")));
        settle(0.01);
        settle(c.stillOpenAt - 0.01);
        EXPECT_FALSE(assistant->isEnding());
        if (c.endedBy > 0) {
            settle(c.endedBy - c.stillOpenAt);
            EXPECT_TRUE(assistant->isEnding() || !assistant->isOpen());
            EXPECT_TRUE(
                logText().contains(QStringLiteral("Session end: ") + QLatin1String(c.reason)));
        }
        assistant->end(QStringLiteral("next case"));
        settle(1);
        ASSERT_FALSE(assistant->isOpen());
    }
}

TEST_F(ConversationFixture, AnOpenQuestionOrTheTypingFieldKeepsTheConversation) {
    auto live = startScripted();
    state.setTyping(true);
    settle(100);
    EXPECT_TRUE(assistant->isOpen());
    EXPECT_FALSE(assistant->isEnding());
    state.setTyping(false);

    // The island is up to show it.
    const auto shown = state.showingQuestion(AppState::QuestionPlace::island);
    bool answered = false, answer = true;
    auto asking = [&]() -> QCoro::Task<void> {
        const QString question = QStringLiteral("Send it?");
        answer = co_await assistant->confirm(question);
        answered = true;
    };
    auto task = asking();
    settle(100);
    EXPECT_FALSE(assistant->isEnding());
    // The end declines the question.
    assistant->end(QStringLiteral("test"));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(state.hasConfirmation());
}

// The user may read a question for minutes: once it leaves the screen, the idle time counts
// from that moment, not from the last words before it.
TEST_F(ConversationFixture, TheIdleTimeCountsFromTheMomentAQuestionLeavesTheScreen) {
    settings->setIdleTimeout(30);
    const auto open = [&] { return assistant->isOpen() && !assistant->isEnding(); };
    for (const auto place :
         {AppState::QuestionPlace::island, AppState::QuestionPlace::notification}) {
        SCOPED_TRACE(place == AppState::QuestionPlace::island ? "island" : "notification");
        auto live = startScripted();
        auto shown = state.showingQuestion(place);
        settle(300);
        EXPECT_TRUE(open()) << "a question on screen holds the idle end";
        shown.reset();
        settle(29.5);
        EXPECT_TRUE(open());
        settle(1);
        EXPECT_FALSE(open());
        settle(1);
        ASSERT_FALSE(assistant->isOpen());
    }
}

// What cannot move any more keeps nothing open: a task a newer one superseded, and a question
// that nothing shows, together with the task that waits on its answer.
TEST_F(ConversationFixture, IdleEndIsNotHeldBySupersededTasksOrUnseenQuestions) {
    const auto completed = [](const QString& task) {
        return event(
            QStringLiteral("response.event"),
            {{QStringLiteral("delegation_id"), task},
             {QStringLiteral("event"),
              QJsonObject{{QStringLiteral("type"), QStringLiteral("response.completed")}}}});
    };
    struct Case {
        const char* name;
        bool question;      // the running task waits on a question
        bool questionShown; // something shows it
        bool endsIdle;
    };
    const Case cases[] = {
        {"a superseded task, the newer one done", false, false, true},
        {"a question nobody can see", true, false, true},
        {"a question on screen", true, true, false},
    };
    settings->setIdleTimeout(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown =
            c.questionShown ? state.showingQuestion(AppState::QuestionPlace::island) : nullptr;
        const QString idleEnd = QStringLiteral("Session end: idle");
        const int idleEndsBefore = occurrences(logText(), idleEnd);
        auto live = startScripted();
        live->play(handOff(QStringLiteral("task_one")));
        live->play(handOff(QStringLiteral("task_two")));
        settle(0.1);
        ASSERT_TRUE(assistant->delegations().at(QStringLiteral("task_one"))->cancelled());
        bool answered = false, answer = true;
        auto asking = [&]() -> QCoro::Task<void> {
            const QString question = QStringLiteral("Send it?");
            answer = co_await assistant->confirm(question);
            answered = true;
        };
        std::optional<QCoro::Task<void>> task;
        if (c.question) {
            task.emplace(asking());
        } else {
            live->play(completed(QStringLiteral("task_two")));
            settle(0.1);
            EXPECT_FALSE(state.taskActive()) << "nothing runs any more";
        }
        settle(29.5);
        EXPECT_FALSE(assistant->isEnding());
        settle(1000);
        EXPECT_EQ(assistant->isEnding() || !assistant->isOpen(), c.endsIdle);
        if (c.endsIdle) {
            EXPECT_EQ(occurrences(logText(), idleEnd), idleEndsBefore + 1);
            if (c.question) {
                EXPECT_TRUE(answered);
                EXPECT_FALSE(answer) << "the end answers the question no";
            }
        }
        assistant->end(QStringLiteral("next case"));
        settle(1);
        ASSERT_FALSE(assistant->isOpen());
    }
}

TEST_F(ConversationFixture,
       AnErrorEndsTheConversationAfterFourAndAHalfSecondsUnlessThePhaseChanged) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "phase changed" : "still an error");
        auto live = std::make_shared<ScriptedLive>();
        assistant->beginForTest(live);
        // Any error before the session started fails the conversation.
        live->play(event(QStringLiteral("error"),
                         {{QStringLiteral("error"),
                           QJsonObject{{QStringLiteral("message"), QStringLiteral("No seats")}}}}));
        settle(0.05);
        EXPECT_EQ(state.phase(), Phase::error(QStringLiteral("No seats")));
        if (changed) state.setPhase(Phase::listening());
        settle(4.4);
        EXPECT_FALSE(assistant->isEnding());
        settle(0.2);
        EXPECT_EQ(assistant->isEnding(), !changed);
        assistant->end(QStringLiteral("next case"));
        settle(1);
    }
}

TEST_F(ConversationFixture, TheCleanUpComesHalfASecondAfterTheEndAndKeepsTheTranscriptTail) {
    auto live = startScripted();
    live->play(userDelta(QStringLiteral("What time is it?")));
    live->play(assistantDelta(QStringLiteral("It's nine.")));
    settle(0.1);
    assistant->end(QStringLiteral("toggle"));
    assistant->end(QStringLiteral("again"));
    EXPECT_TRUE(assistant->isEnding());
    EXPECT_TRUE(assistant->isOpen());
    EXPECT_FALSE(state.visible());
    // Events and typed requests of the ending conversation are dropped.
    live->play(userDelta(QStringLiteral(" late words")));
    assistant->sendTyped(QStringLiteral("open my mail"));
    settle(0.4);
    EXPECT_TRUE(assistant->isOpen());
    EXPECT_EQ(assistant->transcript().lines().size(), 2);
    settle(0.2);
    EXPECT_FALSE(assistant->isOpen());
    EXPECT_FALSE(assistant->isEnding());
    EXPECT_EQ(state.phase(), Phase::idle());
    const QString log = logText();
    EXPECT_EQ(occurrences(log, QStringLiteral("Session end:")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Typed request dropped: the conversation is ending")));
    EXPECT_TRUE(log.contains(QStringLiteral("User said: ") +
                             Log::userWords(QStringLiteral("What time is it?"))));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Ixo said: ") + Log::userWords(QStringLiteral("It's nine."))));
    ASSERT_TRUE(assistant->transcript().previous());
    EXPECT_EQ(assistant->transcript().previous()->tail,
              QStringLiteral("User: What time is it?\nIxo: It's nine."));
}

// ---- Transcript, decisions, hand-offs
// ---------------------------------------------------------------

TEST_F(ConversationFixture, DeltasMergeIntoLinesAndUtterancesByTheirPauses) {
    QStringList heard;
    assistant->onUserWords = [&](const QString& words) { heard.append(words); };
    auto live = startScripted();
    for (const char* word : {"Open", " the", " mail"}) {
        live->play(userDelta(QString::fromUtf8(word)));
        settle(0.4);
    }
    EXPECT_EQ(assistant->transcript().utterance(), QStringLiteral("Open the mail"));
    settle(1.2); // 1.6 s after the last word
    live->play(userDelta(QStringLiteral(" please")));
    settle(0.1);
    // A new utterance, but still the same transcript line (under 2.5 s since it changed).
    EXPECT_EQ(assistant->transcript().utterance(), QStringLiteral(" please"));
    ASSERT_EQ(assistant->transcript().lines().size(), 1);
    EXPECT_EQ(assistant->transcript().lines()[0].text, QStringLiteral("Open the mail please"));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("Open"), QStringLiteral("Open the"),
                                  QStringLiteral("Open the mail"), QStringLiteral(" please")}));

    // Another role in between starts a new line even at once.
    live->play(assistantDelta(QStringLiteral("Opening.")));
    live->play(userDelta(QStringLiteral("Thanks")));
    settle(0.1);
    ASSERT_EQ(assistant->transcript().lines().size(), 3);
    EXPECT_EQ(assistant->transcript().lines()[2].text, QStringLiteral("Thanks"));

    // 2.5 s of quiet closes the line.
    settle(2.6);
    live->play(userDelta(QStringLiteral("Bye")));
    settle(0.1);
    EXPECT_EQ(assistant->transcript().lines().size(), 4);
}

TEST_F(ConversationFixture, DecisionsAboutOlderWordsAreDropped) {
    auto live = startScripted();
    for (int i = 1; i <= 9; ++i)
        live->play(userDelta(QStringLiteral("w"), QStringLiteral("w%1").arg(i)));
    for (const char* source : {"w9", "w7", "w9", "unknown"})
        live->play(
            ReliabilitySelfTest::read(QString::fromUtf8(source), 0.9, QStringLiteral("Mail"), 0.9));
    settle(0.1);
    ASSERT_EQ(decisions.size(), 3);
    EXPECT_EQ(decisions[0].order, 9);
    EXPECT_EQ(decisions[1].order, 9);
    EXPECT_EQ(decisions[2].source, QStringLiteral("unknown"));
    EXPECT_FALSE(decisions[2].order);
}

TEST_F(ConversationFixture, TheDeltaNumbersArePrunedToTheNewestTwoHundred) {
    auto live = startScripted();
    for (int i = 1; i <= 401; ++i)
        live->play(userDelta(QStringLiteral("x"), QStringLiteral("d%1").arg(i)));
    // d201 is forgotten (no order); d202 is kept.
    live->play(ReliabilitySelfTest::read(QStringLiteral("d201"), 0.5, QStringLiteral("Mail"), 0.5));
    live->play(ReliabilitySelfTest::read(QStringLiteral("d202"), 0.5, QStringLiteral("Mail"), 0.5));
    settle(0.1);
    ASSERT_EQ(decisions.size(), 2);
    EXPECT_FALSE(decisions[0].order);
    EXPECT_EQ(decisions[1].order, 202);
}

TEST_F(ConversationFixture, TheNewestHandOffSupersedesTheRunningTasks) {
    auto live = startScripted();
    live->play(handOff(QStringLiteral("task_one")));
    live->play(handOff(QStringLiteral("task_two")));
    settle(0.1);
    // Only the newest runs.
    EXPECT_TRUE(assistant->delegations().at(QStringLiteral("task_one"))->cancelled());
    EXPECT_FALSE(assistant->delegations().at(QStringLiteral("task_two"))->cancelled());

    live->play(handOff(QStringLiteral("task_three")));
    settle(0.1);
    EXPECT_TRUE(assistant->delegations().at(QStringLiteral("task_two"))->cancelled());
    EXPECT_FALSE(assistant->delegations().at(QStringLiteral("task_three"))->cancelled());
    EXPECT_TRUE(logText().contains(QStringLiteral("Task sk_two superseded by _three")));

    // A task for the program's own agent goes there and supersedes nothing.
    live->play(event(QStringLiteral("session.delegation.created"),
                     {{QStringLiteral("delegation"),
                       QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")},
                                   {QStringLiteral("target"), QStringLiteral("client")}}}}));
    settle(0.1);
    EXPECT_EQ(clientHandOffs, QStringList{QStringLiteral("c1")});
    EXPECT_FALSE(assistant->delegations().at(QStringLiteral("task_three"))->cancelled());
}

TEST_F(ConversationFixture, NothingTheServerSendsBreaksTheConversation) {
    auto live = startScripted();
    const QList<QJsonObject> junk{
        {},
        {{QStringLiteral("type"), 5}},
        event(QStringLiteral("session.input_transcript.delta"),
              {{QStringLiteral("delta"), QJsonArray{1, 2}}}),
        event(QStringLiteral("session.output_transcript.delta"),
              {{QStringLiteral("delta"), QJsonObject{}}}),
        event(QStringLiteral("session.output_audio.delta"),
              {{QStringLiteral("delta"), QStringLiteral("%%%")}}),
        event(QStringLiteral("session.output_audio.delta")),
        event(QStringLiteral("decision.event"), {{QStringLiteral("source_event_id"), 12}}),
        event(QStringLiteral("decision.event"), {{QStringLiteral("event"), QStringLiteral("x")}}),
        event(QStringLiteral("session.delegation.created")),
        event(QStringLiteral("session.delegation.created"),
              {{QStringLiteral("delegation"), QJsonObject{{QStringLiteral("id"), 3}}}}),
        event(QStringLiteral("response.event"), {{QStringLiteral("event"), 1}}),
        event(QStringLiteral("error"), {{QStringLiteral("error"), QStringLiteral("boom")}}),
        event(QStringLiteral("session.started"), {{QStringLiteral("session"), QJsonArray{}}}),
        event(QStringLiteral("something.failed"),
              {{QStringLiteral("detail"), QString(2000, QLatin1Char('x'))}}),
        event(QStringLiteral("something.new")),
        event(QStringLiteral("something.new")),
    };
    for (const QJsonObject& e : junk)
        live->play(e);
    settle(1);
    EXPECT_TRUE(assistant->isOpen());
    EXPECT_FALSE(assistant->isEnding());
    EXPECT_FALSE(state.phase().isError());
    EXPECT_TRUE(assistant->delegations().empty());
    const QString log = logText();
    EXPECT_EQ(occurrences(log, QStringLiteral("doesn't use: ") + Log::userWordsStart +
                                   QStringLiteral("{\"type\":\"something.new\"")),
              1);
    EXPECT_EQ(occurrences(log, QStringLiteral("doesn't use: ") + Log::userWordsStart +
                                   QStringLiteral("{\"detail\"")),
              1);
    EXPECT_FALSE(log.contains(QString(200, QLatin1Char('x'))));
}

// Frames of many megabytes once took the main thread for seconds each and grew the transcript
// without end: what is kept, shown and logged of them is cut to size, quickly.
TEST_F(ConversationFixture, HugeFramesAreCutToSizeAndHandledQuickly) {
    auto live = startScripted();
    const QString huge(5 * 1000 * 1000, QLatin1Char('x'));
    const QList<QJsonObject> frames{
        userDelta(huge, QStringLiteral("w1")),
        assistantDelta(huge),
        event(QStringLiteral("error"),
              {{QStringLiteral("error"),
                QJsonObject{{QStringLiteral("code"), QStringLiteral("rate_limited")},
                            {QStringLiteral("message"), huge}}}}),
        event(QStringLiteral("something.new"), {{QStringLiteral("detail"), huge}}),
    };
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 3; ++round) {
        for (const QJsonObject& frame : frames)
            live->play(frame);
        settle(3); // a few ticks, and the lines settle into the log
    }
    // Generous: tens of milliseconds on a quiet machine.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(assistant->isOpen());
    const auto& lines = assistant->transcript().lines();
    ASSERT_FALSE(lines.isEmpty());
    for (const Transcript::Line& line : lines)
        EXPECT_LE(line.text.size(), Realtime::maxSpokenText);
    EXPECT_LE(assistant->transcript().utterance().size(), Realtime::maxSpokenText);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("The voice service reported an error: ") +
                             Log::userWordsStart + QStringLiteral("[rate_limited] xxx")));
    EXPECT_FALSE(log.contains(QString(Realtime::maxErrorText + 1, QLatin1Char('x'))));
}

TEST_F(ConversationFixture, ErrorsAfterTheStartFailOnlyOnAValidationFailure) {
    auto live = startScripted();
    live->play(event(QStringLiteral("error"),
                     {{QStringLiteral("error"),
                       QJsonObject{{QStringLiteral("code"), QStringLiteral("rate_limited")}}}}));
    settle(0.2);
    EXPECT_FALSE(state.phase().isError());
    EXPECT_TRUE(logText().contains(QStringLiteral("The voice service reported an error: ") +
                                   Log::userWords(QStringLiteral("[rate_limited] Unknown error"))));
    live->play(event(QStringLiteral("error"),
                     {{QStringLiteral("error"),
                       QJsonObject{{QStringLiteral("code"), Realtime::validationFailedCode}}}}));
    settle(0.2);
    EXPECT_EQ(state.phase(), Phase::error(QStringLiteral("Unknown error")));
}

// ---- Supervision
// ---------------------------------------------------------------------------------

class ConversationSupervisionTest : public ConversationFixture {
protected:
    std::shared_ptr<ScriptedLive> open(QList<bool> warm) {
        sockets->warm = warm;
        signIn();
        assistant->begin(std::nullopt, false, true);
        EXPECT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
        return sockets->made.isEmpty() ? nullptr : sockets->made.last();
    }
    void disconnect(const std::shared_ptr<ScriptedLive>& transport, std::optional<QString> reason) {
        ASSERT_TRUE(transport->onDisconnect);
        transport->onDisconnect(reason);
        settle(0.01);
    }
};

TEST_F(ConversationSupervisionTest, ASilentWarmSocketIsReplacedAndItsLateEventsDropped) {
    auto first = open({true, false});
    settle(2.4);
    EXPECT_EQ(sockets->made.size(), 1);
    settle(0.2);
    ASSERT_EQ(sockets->made.size(), 2);
    // The forced close does not come back as a disconnection.
    EXPECT_FALSE(first->onDisconnect);
    EXPECT_TRUE(
        logText().contains(QStringLiteral("Reconnecting: the pre-connected socket didn't answer")));
    EXPECT_EQ(assistant->liveTransport(), sockets->made[1].get());

    first->play(event(QStringLiteral("session.started")));
    first->play(userDelta(QStringLiteral("ghost")));
    settle(0.1);
    EXPECT_FALSE(assistant->hasSessionStarted());
    EXPECT_TRUE(assistant->transcript().lines().isEmpty());

    sockets->made[1]->play(event(QStringLiteral("session.started")));
    settle(0.1);
    EXPECT_TRUE(assistant->hasSessionStarted());
    EXPECT_EQ(state.phase(), Phase::listening());
}

TEST_F(ConversationSupervisionTest, ReplyAudioOfAReplacedTransportStillPlays) {
    auto audio = std::make_shared<FakeAudioBackend>();
    Conversation::Services services = this->services();
    services.audio = std::make_shared<AudioDevices>(audio);
    services.audioDispatch = AudioIO::Dispatch::Inline;
    assistant.reset();
    const std::unique_ptr<Conversation> made = recording(services);
    Conversation& speaking = *made;
    sockets->warm = {true, false};
    signIn();
    speaking.begin();
    ASSERT_TRUE(waitUntil([&] { return speaking.isOpen() && audio->isCapturing(); }));
    audio->capture(std::vector<float>(2400, 0.0f));
    settle(0.1);
    auto first = sockets->made.at(0);
    settle(2.5);
    ASSERT_EQ(sockets->made.size(), 2);

    // The old transport's words are dropped, but its reply audio is what the user hears.
    const QByteArray pcm(4800, char(0x40));
    first->play(event(QStringLiteral("session.output_audio.delta"),
                      {{QStringLiteral("delta"), QString::fromLatin1(pcm.toBase64())}}));
    first->play(assistantDelta(QStringLiteral("ghost")));
    settle(0.1);
    EXPECT_TRUE(speaking.transcript().lines().isEmpty());
    const auto played = audio->render(2400);
    EXPECT_TRUE(
        std::any_of(played.begin(), played.end(), [](float sample) { return sample != 0.0f; }));
}

TEST_F(ConversationSupervisionTest, DisconnectRulesAndTexts) {
    struct Case {
        const char* name;
        bool warm;
        bool started;
        std::optional<QString> reason;
        int socketsAfter;
        QString phaseMessage; // empty: no error
        bool ends;
    };
    const Case cases[] = {
        {"warm closes before the start", true, false, QStringLiteral("boom"), 2, {}, false},
        {"cold fails with a server error", false, false, QStringLiteral("HTTP 503"), 1,
         QStringLiteral("Ixo's server is having trouble. Try again in a moment."), false},
        {"cold is turned away", false, false, QStringLiteral("HTTP 403"), 1,
         QStringLiteral("Ixo's voice service turned the connection down. Try again in a moment."),
         false},
        {"cold is told to wait", false, false, QStringLiteral("HTTP 429"), 1,
         QStringLiteral("Ixo is busy right now. Try again in a moment."), false},
        // The transport's own words stay in the log.
        {"cold fails otherwise", false, false,
         QStringLiteral("Connection closed before the handshake completed"), 1,
         QStringLiteral("Couldn't reach Ixo. Check your internet connection."), false},
        {"lost after the start", false, true, QStringLiteral("Connection refused"), 1,
         QStringLiteral(
             "Lost the connection to Ixo. Check your internet connection and try again."),
         false},
        {"a message too large is said as it stands", false, true, LiveTransport::messageTooLarge, 1,
         LiveTransport::messageTooLarge, false},
        {"normal close after the start", false, true, std::nullopt, 1, {}, true},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sockets->made.clear();
        sockets->warm = {c.warm, false};
        assistant->begin(std::nullopt, false, true);
        ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
        auto transport = sockets->made.at(0);
        if (c.started) {
            transport->play(event(QStringLiteral("session.started")));
            settle(0.1);
        }
        disconnect(transport, c.reason);
        EXPECT_EQ(sockets->made.size(), c.socketsAfter);
        if (c.phaseMessage.isEmpty())
            EXPECT_FALSE(state.phase().isError());
        else
            EXPECT_EQ(state.phase(), Phase::error(c.phaseMessage));
        EXPECT_EQ(assistant->isEnding(), c.ends);
        assistant->end(QStringLiteral("next case"));
        settle(1);
        ASSERT_FALSE(assistant->isOpen());
    }
    EXPECT_TRUE(
        logText().contains(QStringLiteral("Reconnecting: the pre-connected socket closed (") +
                           Log::userWords(QStringLiteral("boom")) + QStringLiteral(")")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: server closed")));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Live disconnected: ") +
        Log::userWords(QStringLiteral("Connection closed before the handshake completed"))));
}

TEST_F(ConversationSupervisionTest, AReplacedTransportsDisconnectChangesNothing) {
    auto first = open({true, false});
    disconnect(first, QStringLiteral("boom"));
    ASSERT_EQ(sockets->made.size(), 2);
    disconnect(first, QStringLiteral("HTTP 500"));
    EXPECT_FALSE(state.phase().isError());
    EXPECT_EQ(sockets->made.size(), 2);
}

TEST_F(ConversationSupervisionTest, SocketsThatNeverStartASessionEndInAVisibleError) {
    // Every socket is warm, accepted, and never starts: a few tries, then the user is told.
    open({true, true, true, true, true, true, true, true});
    settle((1 + Conversation::maxReconnects) * Conversation::warmStartSeconds + 0.1);
    EXPECT_EQ(sockets->made.size(), 1 + Conversation::maxReconnects);
    EXPECT_EQ(state.phase(), Phase::error(QStringLiteral(
                                 "Ixo's voice service isn't answering. Try again in a moment.")));
    // The error ends the conversation, and nothing is tried again.
    settle(60);
    EXPECT_FALSE(assistant->isOpen());
    EXPECT_EQ(sockets->made.size(), 1 + Conversation::maxReconnects);
}

TEST_F(ConversationSupervisionTest, ANewSocketThatNeverStartsFails) {
    open({false});
    settle(Conversation::coldStartSeconds - 0.5);
    EXPECT_FALSE(state.phase().isError());
    settle(1);
    EXPECT_TRUE(state.phase().isError());
    EXPECT_EQ(sockets->made.size(), 1);
}

// ---- Confirmation and capture time-out
// -----------------------------------------------------------

TEST_F(ConversationFixture, AnAnswerClearsOnlyItsOwnQuestion) {
    std::optional<bool> first, second;
    auto ask = [&](QString question, std::optional<bool>& into) -> QCoro::Task<void> {
        into = co_await assistant->confirm(question);
    };
    auto one = ask(QStringLiteral("Delete it?"), first);
    ASSERT_TRUE(state.hasConfirmation());
    const ConfirmationRequest older = *state.confirmation();
    // A second question takes the place of the first, which is answered no.
    auto two = ask(QStringLiteral("Send it?"), second);
    EXPECT_EQ(first, false);
    EXPECT_EQ(state.confirmationMessage(), QStringLiteral("Send it?"));
    // A late answer to the first question leaves the second on the island.
    older.resolve(true);
    EXPECT_EQ(first, false);
    EXPECT_TRUE(state.hasConfirmation());
    state.confirmation()->resolve(true);
    EXPECT_EQ(second, true);
    EXPECT_FALSE(state.hasConfirmation());
}

namespace {
QCoro::Task<int> takesSeconds(double s, int value, CancellationToken token) {
    co_await sleepFor(ixo::seconds(s), token);
    co_return value;
}
QCoro::Task<int> throwsAtOnce(CancellationToken) {
    throw std::runtime_error("no display");
    co_return 0;
}
} // namespace

TEST_F(ConversationFixture, TheCaptureTimeOutNeverWaitsPastItsLimit) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<int>(CancellationToken)> operation;
        QString outcome;
    };
    const Case cases[] = {
        {"in time", [](CancellationToken t) { return takesSeconds(2, 7, t); }, QStringLiteral("7")},
        {"too slow", [](CancellationToken t) { return takesSeconds(12, 7, t); },
         ComputerCalls::CaptureTimeout::message()},
        // An operation that ignores cancellation is abandoned, not waited for.
        {"ignores cancellation", [](CancellationToken) { return takesSeconds(30, 7, {}); },
         ComputerCalls::CaptureTimeout::message()},
        {"own error", &throwsAtOnce, QStringLiteral("no display")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString outcome;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                // Built outside the co_await: GCC 12 destroys temporaries inside it twice.
                std::function<QCoro::Task<int>(CancellationToken)> operation = c.operation;
                const Clock::Duration limit = ixo::seconds(10);
                const int value =
                    co_await ComputerCalls::withTimeout<int>(limit, std::move(operation));
                outcome = QString::number(value);
            } catch (const std::exception& e) {
                outcome = QString::fromUtf8(e.what());
            }
        };
        auto task = run();
        settle(10.01);
        EXPECT_EQ(outcome, c.outcome);
        settle(30);
    }
}

TEST_F(ConversationFixture, TheVoiceModelHearsOfATakeoverOnlyWhileATaskRuns) {
    auto live = startScripted();
    assistant->takeoverChanged(true);
    EXPECT_EQ(live->count(QStringLiteral("session.thinking.append")), 0);

    live->play(handOff(QStringLiteral("task_one")));
    settle(0.1);
    assistant->takeoverChanged(true);
    assistant->takeoverChanged(false);
    EXPECT_TRUE(live->saidToLive(QStringLiteral("The user has taken the mouse and keyboard")));
    EXPECT_TRUE(live->saidToLive(QStringLiteral(
        "The user handed the controls back, and the computer task is carrying on.")));
    const auto note = live->lastSent(QStringLiteral("session.thinking.append"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->value(QStringLiteral("delegation_id")).isNull());
}

// ---- Direct voice ----------------------------------------------------------------------------

class ConversationDirectVoiceTest : public ConversationSupervisionTest {
protected:
    void SetUp() override {
        ConversationSupervisionTest::SetUp();
        settings->setDirectVoice(true);
        Conversation::Services given = services();
        given.directVoice = [this](const QString& token) -> std::shared_ptr<LiveTransport> {
            directTokens << token;
            auto transport = std::make_shared<ScriptedLive>();
            direct << transport;
            return transport;
        };
        given.directFailures = &failures;
        assistant = recording(given);
    }
    QList<std::shared_ptr<ScriptedLive>> direct;
    QStringList directTokens;
    DirectVoiceFailures failures;
};

TEST_F(ConversationDirectVoiceTest, ChosenWhileItHasNotFailedInTheLastTenMinutes) {
    struct Case {
        const char* name;
        bool setting;
        std::optional<double> failedSecondsAgo;
        bool direct;
    };
    const Case cases[] = {
        {"chosen, never failed", true, std::nullopt, true},
        {"chosen, failed 599 s ago", true, 599, false},
        {"chosen, failed 600 s ago", true, 600, true},
        {"not chosen", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setDirectVoice(c.setting);
        failures.clearFailure();
        if (c.failedSecondsAgo) {
            failures.noteFailure();
            settle(*c.failedSecondsAgo);
        }
        const qsizetype directBefore = direct.size();
        const qsizetype socketsBefore = sockets->made.size();
        signIn();
        assistant->begin(std::nullopt, false, true);
        ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
        EXPECT_EQ(direct.size() - directBefore, c.direct ? 1 : 0);
        EXPECT_EQ(sockets->made.size() - socketsBefore, c.direct ? 0 : 1);
        if (c.direct) {
            EXPECT_EQ(directTokens.last(), QStringLiteral("access-1"));
        }
        // The log names the road the session took.
        const QString before = logText();
        if (c.direct)
            direct.last()->play(event(QStringLiteral("session.started")));
        else
            sockets->made.last()->play(event(QStringLiteral("session.started")));
        settle(0.1);
        EXPECT_TRUE(logText()
                        .mid(before.size())
                        .contains(c.direct ? QStringLiteral("on a WebRTC connection")
                                           : QStringLiteral("on a new socket")));
        assistant->end(QStringLiteral("test"));
        settle(1);
    }
}

TEST_F(ConversationDirectVoiceTest, ASilentDirectStartFallsBackToASocketAndIsRemembered) {
    signIn();
    assistant->begin(std::nullopt, false, true);
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
    ASSERT_EQ(direct.size(), 1);
    settle(5.9);
    EXPECT_TRUE(sockets->made.isEmpty());
    settle(0.2);
    ASSERT_EQ(sockets->made.size(), 1) << "a WebSocket takes over without the user doing anything";
    EXPECT_FALSE(direct[0]->onDisconnect) << "its forced close is not reported a second time";
    EXPECT_TRUE(failures.failedRecently());
    EXPECT_TRUE(
        logText().contains(QStringLiteral("Reconnecting: WebRTC didn't connect within 6 s")));
    EXPECT_EQ(assistant->liveTransport(), sockets->made[0].get());

    sockets->made[0]->play(event(QStringLiteral("session.started")));
    settle(0.1);
    EXPECT_TRUE(assistant->hasSessionStarted());
}

// The model's voice over a direct transport is pulled by the speaker, not sent as events: the
// audio engine plays what the transport's playout gives, and stops when a WebSocket takes over.
TEST_F(ConversationDirectVoiceTest, TheSpeakerPlaysTheDirectTransportsAudioUntilASocketReplacesIt) {
    struct Steady : RemotePlayout {
        bool playout(std::int16_t* into, int frames) override {
            std::fill(into, into + frames, std::int16_t(8000));
            return true;
        }
    };
    auto audio = std::make_shared<FakeAudioBackend>();
    Conversation::Services given = services();
    given.audio = std::make_shared<AudioDevices>(audio);
    given.audioDispatch = AudioIO::Dispatch::Inline;
    given.directVoice = [this](const QString&) -> std::shared_ptr<LiveTransport> {
        auto transport = std::make_shared<ScriptedLive>();
        transport->playout = std::make_shared<Steady>();
        direct << transport;
        return transport;
    };
    given.directFailures = &failures;
    assistant.reset();
    const std::unique_ptr<Conversation> made = recording(given);
    signIn();
    made->begin();
    ASSERT_TRUE(waitUntil([&] { return made->isOpen() && audio->isCapturing(); }));
    ASSERT_EQ(direct.size(), 1);
    const auto heard = [&] {
        const auto out = audio->render(480);
        return std::count_if(out.begin(), out.end(), [](float s) { return s > 0.2f; });
    };
    EXPECT_EQ(heard(), 480);

    disconnect(direct[0], QStringLiteral("WebRTC setup failed (HTTP 500) busy"));
    settle(0.1);
    ASSERT_EQ(sockets->made.size(), 1);
    EXPECT_EQ(heard(), 0);
}

TEST_F(ConversationDirectVoiceTest, ADirectTransportThatEndsBeforeTheStartIsReplaced) {
    signIn();
    assistant->begin(std::nullopt, false, true);
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
    ASSERT_EQ(direct.size(), 1);
    disconnect(direct[0], QStringLiteral("WebRTC setup failed (HTTP 500) busy"));
    settle(0.1);
    ASSERT_EQ(sockets->made.size(), 1);
    EXPECT_TRUE(failures.failedRecently());
    EXPECT_TRUE(
        logText().contains(QStringLiteral("Reconnecting: WebRTC couldn't start (") +
                           Log::userWords(QStringLiteral("WebRTC setup failed (HTTP 500) busy")) +
                           QStringLiteral(")")));
    // The next conversation within ten minutes starts on a WebSocket.
    assistant->end(QStringLiteral("test"));
    settle(1);
    assistant->begin(std::nullopt, false, true);
    ASSERT_TRUE(waitUntil([&] { return assistant->isOpen(); }));
    EXPECT_EQ(direct.size(), 1);
    EXPECT_EQ(sockets->made.size(), 2);
}

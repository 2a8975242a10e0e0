// Stopping tasks by voice and from the keyboard, and the spoken hold and carry-on while the
// user has taken over, on virtual time over a scripted live transport.
#include "ConversationFixture.h"

#include "agent/UserTakeover.h"

using namespace ixo;
using namespace ixo::test;

namespace {

const QString stoppedByVoice = QStringLiteral(
    "Ixo has stopped the computer task, as the user asked. Don't start it again unless they ask.");
const QString stoppedByKey =
    QStringLiteral("The user stopped the computer task. Briefly confirm you've stopped.");

// Every event sent so far of `type`.

void expectNote(const ScriptedLive& live, const QString& type, const QString& content) {
    const auto notes = sentOf(live, type);
    ASSERT_EQ(notes.size(), 1) << type.toStdString();
    EXPECT_EQ(notes[0].value(QStringLiteral("content")).toString(), content);
    ASSERT_TRUE(notes[0].contains(QStringLiteral("delegation_id")));
    EXPECT_TRUE(notes[0].value(QStringLiteral("delegation_id")).isNull());
}

} // namespace

// A controller with a real takeover watcher that no desktop input reaches: the tests pause it.
class TaskCentreStopTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        Conversation::Services services = this->services();
        services.takeover = &takeover;
        assistant = recording(services);
    }
    void TearDown() override { assistant.reset(); }

    // The user says `words` as one utterance.
    void say(ScriptedLive& live, const QString& words) {
        live.play(userDelta(words));
        settle(0.05);
    }

    UserTakeover takeover{nullptr};
};

// ---- Stopping by voice -------------------------------------------------------------------------

TEST_F(TaskCentreStopTest, ASpokenStopCancelsEveryTaskOnceTheUserHasBeenQuietForHalfASecond) {
    auto live = startScripted();
    live->play(handOff(QStringLiteral("task_one")));
    live->play(handOff(QStringLiteral("task_two"))); // supersedes task_one, which stays listed
    settle(0.1);
    state.setTaskActive(true);
    const auto one = assistant->delegations().at(QStringLiteral("task_one"));
    const auto two = assistant->delegations().at(QStringLiteral("task_two"));

    say(*live, QStringLiteral(" Okay, stop it, thanks! "));
    settle(0.35); // 0.4 s of quiet: the user may still be speaking
    EXPECT_FALSE(two->cancelled());
    EXPECT_EQ(assistant->delegations().size(), 2u);
    EXPECT_EQ(live->count(QStringLiteral("session.thinking.append")), 0);

    settle(0.2);
    EXPECT_TRUE(one->cancelled());
    EXPECT_TRUE(two->cancelled());
    EXPECT_TRUE(assistant->delegations().empty());
    EXPECT_FALSE(state.taskActive());
    expectNote(*live, QStringLiteral("session.thinking.append"), stoppedByVoice);
    EXPECT_EQ(live->count(QStringLiteral("session.commentary.append")), 0);
    const QString log = logText();
    EXPECT_EQ(
        occurrences(log, QStringLiteral("Stop heard: ") +
                             Log::userWords(QStringLiteral("\u201COkay, stop it, thanks!\u201D"))),
        1);
    EXPECT_EQ(occurrences(log, QStringLiteral("Tasks stopped: the user said so")), 1);

    // The stopped tasks are over: a late hand-off of one of them starts nothing.
    live->play(handOff(QStringLiteral("task_two")));
    settle(1);
    EXPECT_TRUE(assistant->delegations().empty());
    EXPECT_TRUE(
        logText().contains(QStringLiteral("Hand-off sk_two ignored: that task is already over")));
    EXPECT_EQ(live->count(QStringLiteral("session.thinking.append")), 1);
}

TEST_F(TaskCentreStopTest, TheLiveStopSignalNeedsWordsThatSoundLikeAStop) {
    struct Case {
        const char* words;
        bool signalled; // the live session judged the utterance a stop
        bool stops;
        const char* logged;
    };
    const Case cases[] = {
        {"cancel that and open Mail", true, true,
         "Stop heard: \u201Ccancel that and open Mail\u201D"},
        {"open Mail instead", true, false,
         "Not stopping: \u201Copen Mail instead\u201D changes the task rather than stopping it"},
        // Without the signal only a whole stop phrase stops.
        {"cancel that and open Mail", false, false, nullptr},
        {"never mind.", false, true, "Stop heard: \u201Cnever mind.\u201D"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const QString before = logText();
        auto live = startScripted();
        const QString id = QStringLiteral("task_%1").arg(++n);
        live->play(handOff(id));
        settle(0.1);
        const auto task = assistant->delegations().at(id);
        say(*live, QString::fromUtf8(c.words));
        if (c.signalled) assistant->noteStopHeard();
        settle(1);

        EXPECT_EQ(task->cancelled(), c.stops);
        EXPECT_EQ(assistant->delegations().empty(), c.stops);
        EXPECT_EQ(live->count(QStringLiteral("session.thinking.append")), c.stops ? 1 : 0);
        // The words between their log marks, which this test does not look at.
        const QString added =
            logText().mid(before.size()).remove(Log::userWordsStart).remove(Log::userWordsEnd);
        // Each utterance is judged once, however many ticks pass.
        if (c.logged)
            EXPECT_EQ(occurrences(added, QString::fromUtf8(c.logged)), 1) << added.toStdString();
        else {
            EXPECT_FALSE(added.contains(QStringLiteral("Stop heard")));
            EXPECT_FALSE(added.contains(QStringLiteral("Not stopping")));
        }
        settle(2); // the next case is a new utterance
    }
}

TEST_F(TaskCentreStopTest, WithNoTaskRunningTheWordsStopNothing) {
    auto live = startScripted();
    live->play(handOff(QStringLiteral("task_one")));
    live->play(handOff(QStringLiteral("task_two")));
    settle(0.1);
    // Only cancelled tasks left: nothing runs.
    assistant->delegations().at(QStringLiteral("task_two"))->cancel();
    state.setTaskActive(true);
    say(*live, QStringLiteral("stop"));
    assistant->noteStopHeard();
    settle(1);
    EXPECT_EQ(assistant->delegations().size(), 2u);
    EXPECT_TRUE(state.taskActive());
    EXPECT_EQ(live->count(QStringLiteral("session.thinking.append")), 0);
    EXPECT_FALSE(logText().contains(QStringLiteral("Stop heard")));
    EXPECT_FALSE(logText().contains(QStringLiteral("Tasks stopped")));
}

// ---- Stopping from the keyboard -----------------------------------------------------------------

TEST_F(TaskCentreStopTest, AKeyboardStopClearsAnActiveTaskEvenWithoutAHandOff) {
    auto live = startScripted();
    state.setTaskActive(true);
    assistant->stopTasks(false);
    EXPECT_FALSE(state.taskActive());
    expectNote(*live, QStringLiteral("session.commentary.append"), stoppedByKey);
    EXPECT_EQ(live->count(QStringLiteral("session.thinking.append")), 0);
    EXPECT_EQ(occurrences(logText(), QStringLiteral("Tasks stopped by the user")), 1);

    // Nothing left to stop: a second press does nothing at all.
    const auto sent = live->log.size();
    assistant->stopTasks(false);
    assistant->stopTasks(true);
    EXPECT_EQ(live->log.size(), sent);
    EXPECT_EQ(occurrences(logText(), QStringLiteral("Tasks stopped")), 1);
}

TEST_F(TaskCentreStopTest, AKeyboardStopCancelsTheRunningTasks) {
    auto live = startScripted();
    live->play(handOff(QStringLiteral("task_one")));
    settle(0.1);
    const auto task = assistant->delegations().at(QStringLiteral("task_one"));
    assistant->stopTasks(false);
    EXPECT_TRUE(task->cancelled());
    EXPECT_TRUE(assistant->delegations().empty());
    expectNote(*live, QStringLiteral("session.commentary.append"), stoppedByKey);

    // The idle end is no longer held off by the stopped task.
    settle(settings->idleTimeout() + 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("Session end: idle")));
}

TEST_F(TaskCentreStopTest, WithoutAConversationTheStopStillHappens) {
    state.setTaskActive(true);
    assistant->stopTasks(false);
    EXPECT_FALSE(state.taskActive());
    EXPECT_TRUE(logText().contains(QStringLiteral("Tasks stopped by the user")));
}

// ---- Hold and carry on --------------------------------------------------------------------------

TEST_F(TaskCentreStopTest, WhileTheUserHasTakenOverTheyCanHoldItAndHandItBack) {
    auto live = startScripted();
    takeover.simulate(true);
    ASSERT_TRUE(takeover.paused());
    settle(0.1);

    // Hold wins over the carry-on words in the same breath.
    say(*live, QStringLiteral(" wait, go on"));
    settle(1);
    EXPECT_TRUE(takeover.paused());
    EXPECT_TRUE(takeover.held());

    settle(2);
    say(*live, QStringLiteral("  okay, your turn  "));
    settle(0.3); // not settled yet
    EXPECT_TRUE(takeover.paused());
    settle(0.3);
    EXPECT_FALSE(takeover.paused());
    EXPECT_FALSE(takeover.held());
    settle(1);
    EXPECT_EQ(occurrences(logText(), QStringLiteral("(the user said \u201Cokay, your turn\u201D)")),
              1);

    // The next takeover: "hold on" keeps it waiting, tick after tick, without a resume.
    settle(2);
    takeover.simulate(true);
    settle(0.1);
    say(*live, QStringLiteral("Hold on, let me finish"));
    settle(takeover.takeoverQuietSeconds + 2);
    EXPECT_TRUE(takeover.paused());
    EXPECT_TRUE(takeover.held());
    EXPECT_FALSE(logText().contains(QStringLiteral("the user said \u201CHold on")));
}

TEST_F(TaskCentreStopTest, OnlyWordsSaidSinceThePauseHandItBack) {
    auto live = startScripted();
    say(*live, QStringLiteral("carry on"));
    settle(0.2);
    takeover.simulate(true); // the pause comes after the words
    settle(1);
    EXPECT_TRUE(takeover.paused());
    EXPECT_FALSE(logText().contains(QStringLiteral("the user said")));

    // Said again after the pause, the same words do.
    settle(2);
    say(*live, QStringLiteral("carry on"));
    settle(1);
    EXPECT_FALSE(takeover.paused());
    EXPECT_TRUE(logText().contains(QStringLiteral("the user said \u201Ccarry on\u201D")));
}

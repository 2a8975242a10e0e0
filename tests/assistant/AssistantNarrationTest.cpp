// What the voice model hears about running tasks on virtual time: the silent progress note
// when the user starts talking, the note that nothing runs any more, and a task's narration
// held back until the user is quiet.
#include "AssistantFixture.h"

namespace ixo::test {

// Reaches the state of the controller that these tests set up or look into.
class AssistantNarrationProbe {
public:
    explicit AssistantNarrationProbe(Assistant& assistant) : a(assistant) {}

    std::shared_ptr<Delegation> start(const QString& id) { return a.startDelegation(id); }
    void setNothingRunningSince(const QDateTime& at) { a.nothingRunningSince = at; }
    void tellProgress() { a.tellProgress(); }
    void narrate(const QString& task, const QString& text) {
        a.pendingNarration = Assistant::PendingNarration{text, task};
        a.sayNarrationIfClear();
    }
    bool pending() const { return a.pendingNarration.has_value(); }
    QDateTime narrationEnds() const { return a.narrationEnds; }
    void setLastSpeech(const QDateTime& at) { a.lastSpeech = at; }

private:
    Assistant& a;
};

} // namespace ixo::test

using namespace ixo;
using namespace ixo::test;

namespace {

const QString thinking = QStringLiteral("session.thinking.append");
const QString commentary = QStringLiteral("session.commentary.append");
const QString nothingRuns = QStringLiteral(
    "No computer task is running right now. Don't say you're working on something. If the user wants "
    "something done on the computer, generate <|SpawnThinking|>.");

} // namespace

class AssistantNarration : public AssistantFixture {
protected:
    void SetUp() override {
        AssistantFixture::SetUp();
        Assistant::Services given = services();
        given.frontWindow = [this] { return front; };
        controller = std::make_unique<Assistant>(given);
        probe = std::make_unique<AssistantNarrationProbe>(*controller);
        live = startScripted(controller.get());
        live->log.clear();
    }
    void TearDown() override {
        probe.reset();
        controller.reset();
    }

    std::optional<QString> front;
    std::unique_ptr<Assistant> controller;
    std::unique_ptr<AssistantNarrationProbe> probe;
    std::shared_ptr<ScriptedLive> live;
};

TEST_F(AssistantNarration, NothingRunningIsToldOnceAndOnlyWithinThreeMinutesOfTheEnd) {
    struct Case {
        double endedAgo;
        bool told;
    } cases[] = {{60, true}, {179, true}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endedAgo);
        live->log.clear();
        probe->setNothingRunningSince(clock.wallNow().addMSecs(qint64(-c.endedAgo * 1000)));
        probe->tellProgress();
        probe->tellProgress(); // a second utterance
        EXPECT_EQ(contentsOf(*live, thinking), c.told ? QStringList{nothingRuns} : QStringList{});
    }
}

TEST_F(AssistantNarration, ProgressNotesAreAboutTheNewestRunningTaskAndSpacedThreeSecondsApart) {
    const auto older = probe->start(QStringLiteral("older"));
    settle(1);
    const auto newer = probe->start(QStringLiteral("newer"));
    newer->steps = QStringList{QStringLiteral("opened example.com"), QStringLiteral("clicked")};
    settle(0.2);
    const auto newest = probe->start(QStringLiteral("newest_but_cancelled"));
    newest->cancel();

    settle(1.8); // the newer task is 2 s old: too early
    probe->tellProgress();
    EXPECT_TRUE(contentsOf(*live, thinking).isEmpty());

    settle(1.5); // 3.5 s
    front = QStringLiteral("Files, \u201CDocuments\u201D");
    probe->tellProgress();
    EXPECT_EQ(contentsOf(*live, thinking),
              QStringList{QStringLiteral("Task progress, for answering the user (don't bring it up unprompted): 3 s in "
                                         "and still working. Latest steps: opened example.com; clicked. In front: "
                                         "Files, \u201CDocuments\u201D.")});

    settle(2.9);
    probe->tellProgress();
    EXPECT_EQ(contentsOf(*live, thinking).size(), 1) << "not 3 s since the last note";

    settle(0.2);
    newer->steps.clear();
    front.reset();
    probe->tellProgress();
    ASSERT_EQ(contentsOf(*live, thinking).size(), 2);
    EXPECT_EQ(contentsOf(*live, thinking)[1],
              QStringLiteral("Task progress, for answering the user (don't bring it up unprompted): 6 s in and "
                             "still working."));
    EXPECT_FALSE(older->cancelled());
}

// The front window comes from the desktop snapshot's last look, at once: reading it never asks
// the display, nor waits for a new look. Without a snapshot nothing is in front.
class AssistantFrontFromSnapshot : public AssistantFixture {};

TEST_F(AssistantFrontFromSnapshot, TheFrontWindowIsTheSnapshotsLastLook) {
    Assistant controller(services());
    EXPECT_EQ(controller.frontWindow(), std::nullopt);
    desktop->setFront(QStringLiteral("Files"), QStringLiteral("Documents"));
    EXPECT_EQ(controller.frontWindow(), QStringLiteral("Files, \u201CDocuments\u201D"));
    EXPECT_GE(desktop->reads, 2);
    EXPECT_EQ(desktop->refreshes, 0) << "a reader never asks for a new look";

    Assistant::Services none = services();
    none.desktop = nullptr;
    Assistant blind(none);
    EXPECT_EQ(blind.frontWindow(), std::nullopt);
}

TEST_F(AssistantNarration, NarrationWaitsForTheUserAndTheReplyToGoQuiet) {
    probe->start(QStringLiteral("task"));
    const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen "
                                        "fourteen fifteen sixteen seventeen eighteen nineteen twenty twenty-one "
                                        "twenty-two twenty-three twenty-four twenty-five twenty-six twenty-seven");
    live->play(userDelta(QStringLiteral("and then")));
    settle(0.1);
    ASSERT_TRUE(state.userSpeaking());
    probe->narrate(QStringLiteral("task"), text);
    EXPECT_TRUE(probe->pending());
    EXPECT_TRUE(contentsOf(*live, commentary).isEmpty()) << "the user is speaking";

    probe->setLastSpeech(clock.wallNow().addMSecs(500)); // reply audio is playing meanwhile
    QDateTime sentAt;
    for (int i = 0; i < 30 && contentsOf(*live, commentary).isEmpty(); ++i) {
        settle(0.1);
        if (!contentsOf(*live, commentary).isEmpty()) sentAt = clock.wallNow();
    }
    ASSERT_EQ(contentsOf(*live, commentary), QStringList{text});
    EXPECT_FALSE(state.userSpeaking());
    EXPECT_GT(sentAt, clock.wallNow().addMSecs(-100)) << "sent on the tick it became clear";
    EXPECT_EQ(sentAt.msecsTo(probe->narrationEnds()), 10800) << "27 words at 2.7 a second, plus 0.8 s";
}

TEST_F(AssistantNarration, NarrationOfAStoppedTaskIsDropped) {
    const auto task = probe->start(QStringLiteral("task"));
    live->play(userDelta(QStringLiteral("hmm")));
    settle(0.1);
    probe->narrate(QStringLiteral("task"), QStringLiteral("Found it."));
    controller->stopTasks(false);
    settle(3);
    EXPECT_FALSE(probe->pending());
    EXPECT_TRUE(contentsOf(*live, commentary).filter(QStringLiteral("Found it.")).isEmpty());
}

// What the voice model hears about running tasks on virtual time: the silent progress note
// when the user starts talking, the note that nothing runs any more, and a task's narration
// held back until the user is quiet.
#include "ConversationFixture.h"
#include "support/NamedProcess.h"

using namespace ixo;
using namespace ixo::test;

namespace {

const QString nothingRuns =
    QStringLiteral("No computer task is running right now. Don't say you're working on something. "
                   "If the user wants "
                   "something done on the computer, generate <|SpawnThinking|>.");

} // namespace

class TaskCentreNarrationTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        Conversation::Services given = services();
        given.frontWindow = [this] { return front; };
        controller = std::make_unique<Conversation>(given);
        live = startScripted(controller.get());
        live->log.clear();
    }
    void TearDown() override { controller.reset(); }

    std::optional<QString> front;
    std::unique_ptr<Conversation> controller;
    // The conversation under test and its parts.
    Conversation& conversation() { return *controller; }
    TaskCentre& centre() { return controller->taskCentre(); }
    ConversationState& shared() { return controller->conversationState(); }
    Transcript& transcript() { return controller->transcript(); }
    std::shared_ptr<ScriptedLive> live;
};

TEST_F(TaskCentreNarrationTest, NothingRunningIsToldOnceAndOnlyWithinThreeMinutesOfTheEnd) {
    struct Case {
        double endedAgo;
        bool told;
    } cases[] = {{60, true}, {179, true}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endedAgo);
        live->log.clear();
        shared().nothingRunningSince = clock.wallNow().addMSecs(qint64(-c.endedAgo * 1000));
        centre().tellProgress();
        centre().tellProgress(); // a second utterance
        EXPECT_EQ(contentsOf(*live, thinking), c.told ? QStringList{nothingRuns} : QStringList{});
    }
}

TEST_F(TaskCentreNarrationTest,
       ProgressNotesAreAboutTheNewestRunningTaskAndSpacedThreeSecondsApart) {
    const auto older = centre().start(QStringLiteral("older"));
    settle(1);
    const auto newer = centre().start(QStringLiteral("newer"));
    newer->steps = QStringList{QStringLiteral("opened example.com"), QStringLiteral("clicked")};
    settle(0.2);
    const auto newest = centre().start(QStringLiteral("newest_but_cancelled"));
    newest->cancel();

    settle(1.8); // the newer task is 2 s old: too early
    centre().tellProgress();
    EXPECT_TRUE(contentsOf(*live, thinking).isEmpty());

    settle(1.5); // 3.5 s
    front = QStringLiteral("Files, \u201CDocuments\u201D");
    centre().tellProgress();
    EXPECT_EQ(contentsOf(*live, thinking),
              QStringList{QStringLiteral(
                  "Task progress, for answering the user (don't bring it up unprompted): 3 s in "
                  "and still working. Latest steps: opened example.com; clicked. In front: "
                  "Files, \u201CDocuments\u201D.")});

    settle(2.9);
    centre().tellProgress();
    EXPECT_EQ(contentsOf(*live, thinking).size(), 1) << "not 3 s since the last note";

    settle(0.2);
    newer->steps.clear();
    front.reset();
    centre().tellProgress();
    ASSERT_EQ(contentsOf(*live, thinking).size(), 2);
    EXPECT_EQ(
        contentsOf(*live, thinking)[1],
        QStringLiteral(
            "Task progress, for answering the user (don't bring it up unprompted): 6 s in and "
            "still working."));
    EXPECT_FALSE(older->cancelled());
}

// A task whose browser's pages could not be read: the note says why, so that the model can
// answer a user who asks why the task goes slowly.
TEST_F(TaskCentreNarrationTest, AProgressNoteSaysWhyTheBrowsersPagesCannotBeRead) {
    const auto running = centre().start(QStringLiteral("pages"));
    running->trail->unreadable =
        QStringLiteral("Ixo can't read the pages in Firefox ESR. Restart Firefox ESR so that Ixo "
                       "can read them.");
    settle(3.5);
    centre().tellProgress();
    EXPECT_EQ(contentsOf(*live, thinking),
              QStringList{QStringLiteral(
                  "Task progress, for answering the user (don't bring it up unprompted): 3 s in "
                  "and still working. Ixo can't read the pages in Firefox ESR. Restart Firefox "
                  "ESR so that Ixo can read them.")});
}

// The front window comes from the desktop snapshot's last look, at once: reading it never asks
// the display, nor waits for a new look. Without a snapshot nothing is in front.
class ConversationFrontFromSnapshot : public ConversationFixture {};

TEST_F(ConversationFrontFromSnapshot, TheFrontWindowIsTheSnapshotsLastLook) {
    Conversation controller(services());
    EXPECT_EQ(controller.frontWindow(), std::nullopt);
    desktop->setFront(QStringLiteral("Files"), QStringLiteral("Documents"));
    EXPECT_EQ(controller.frontWindow(), QStringLiteral("Files, \u201CDocuments\u201D"));
    EXPECT_GE(desktop->reads, 2);
    EXPECT_EQ(desktop->refreshes, 0) << "a reader never asks for a new look";
    // The model hears of a private window only its application.
    desktop->setFront(QStringLiteral("Firefox"),
                      QStringLiteral("Konto \u2014 Mozilla Firefox Privater Modus"));
    EXPECT_EQ(controller.frontWindow(), QStringLiteral("Firefox"));
    // Nor the title of a Chromium window, which never carries the mark (only its accessible
    // name, which is not read here, does): the browser as it really runs, its command line
    // rewritten into one string.
    test::RewrittenProcess chromium(
        QStringLiteral("chromium"),
        QStringLiteral("/usr/lib/chromium/chromium --type=browser --incognito"));
    desktop->setFront(QStringLiteral("Chromium"), QStringLiteral("Kontoauszug - Chromium"),
                      chromium.pid());
    EXPECT_EQ(controller.frontWindow(), QStringLiteral("Chromium"));

    Conversation::Services none = services();
    none.desktop = nullptr;
    Conversation blind(none);
    EXPECT_EQ(blind.frontWindow(), std::nullopt);
}

TEST_F(TaskCentreNarrationTest, NarrationWaitsForTheUserAndTheReplyToGoQuiet) {
    centre().start(QStringLiteral("task"));
    const QString text =
        QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen "
                       "fourteen fifteen sixteen seventeen eighteen nineteen twenty twenty-one "
                       "twenty-two twenty-three twenty-four twenty-five twenty-six twenty-seven");
    live->play(userDelta(QStringLiteral("and then")));
    settle(0.1);
    ASSERT_TRUE(state.userSpeaking());
    centre().narrate(QStringLiteral("task"), text);
    EXPECT_TRUE(centre().narrationPending());
    EXPECT_TRUE(contentsOf(*live, commentary).isEmpty()) << "the user is speaking";

    shared().lastSpeech = clock.wallNow().addMSecs(500); // reply audio is playing meanwhile
    QDateTime sentAt;
    for (int i = 0; i < 30 && contentsOf(*live, commentary).isEmpty(); ++i) {
        settle(0.1);
        if (!contentsOf(*live, commentary).isEmpty()) sentAt = clock.wallNow();
    }
    ASSERT_EQ(contentsOf(*live, commentary), QStringList{text});
    EXPECT_FALSE(state.userSpeaking());
    EXPECT_GT(sentAt, clock.wallNow().addMSecs(-100)) << "sent on the tick it became clear";
    EXPECT_EQ(sentAt.msecsTo(centre().narrationEnds()), 10800)
        << "27 words at 2.7 a second, plus 0.8 s";
}

TEST_F(TaskCentreNarrationTest, NarrationOfAStoppedTaskIsDropped) {
    const auto task = centre().start(QStringLiteral("task"));
    live->play(userDelta(QStringLiteral("hmm")));
    settle(0.1);
    centre().narrate(QStringLiteral("task"), QStringLiteral("Found it."));
    controller->stopTasks(false);
    settle(3);
    EXPECT_FALSE(centre().narrationPending());
    EXPECT_TRUE(contentsOf(*live, commentary).filter(QStringLiteral("Found it.")).isEmpty());
}

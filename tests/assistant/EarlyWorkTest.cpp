// Early work on the user's unfinished words, on virtual time over a scripted live transport:
// opening a saved workflow's start page or app mid-sentence and starting it early, the task
// indicator after a preparation, following up on words said after the covered ones, and
// handing over a finished request that an instant decision left undone.
#include "ConversationFixture.h"

#include "agent/LocalTools.h"
#include "knowledge/ConversationWorkflows.h"
#include "support/LogFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

using namespace ixo;
using namespace ixo::test;

namespace {

// The saved workflow "Pay rent", starting at `startURL` or in `app`.
Workflow rent(const QString& startURL, const QString& app) {
    Workflow workflow;
    workflow.id = QStringLiteral("wf-rent");
    workflow.name = QStringLiteral("Pay rent");
    workflow.summary = QStringLiteral("Pays the rent");
    workflow.app = app;
    workflow.startURL = startURL;
    workflow.version = 2;
    workflow.steps = {{QStringLiteral("s1"), QStringLiteral("Open the bank."), {}, {}, {}, false},
                      {QStringLiteral("s2"), QStringLiteral("Pay."), {}, {}, {}, true}};
    return workflow;
}

class EarlyWorkTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        tools->parts().openUrlWithDefaultApp = [this](const QUrl& url) {
            opened.append(url.toString());
            return true;
        };
        // One installed application, started through a recorder.
        const QString apps = folder.filePath(QStringLiteral("applications"));
        QDir().mkpath(apps);
        QFile entry(apps + QStringLiteral("/files.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Files\nExec=files\n");
        entry.close();
        tools->parts().applicationFolders = {apps};
        tools->parts().launchApplication =
            [this](DesktopEntries::Entry e) -> QCoro::Task<LocalTools::ShellOutput> {
            opened.append(QStringLiteral("app:") + e.name);
            LocalTools::ShellOutput out;
            out.status = 0;
            co_return out;
        };
        live = startScripted();
    }
    void TearDown() override { assistant.reset(); }

    void say(const QString& words, double then = 0.05) {
        live->play(userDelta(words));
        settle(then);
    }

    std::shared_ptr<ScriptedLive> live;
    // The conversation under test and its parts.
    Conversation& conversation() { return *assistant; }
    TaskCentre& centre() { return assistant->taskCentre(); }
    ConversationState& shared() { return assistant->conversationState(); }
    Transcript& transcript() { return assistant->transcript(); }
    // The session judged the current words an instant action with `confidence`.
    void decideInstant(const QString& instant, double confidence) {
        Anticipation::Read read;
        read.instant = instant;
        read.instantConfidence = confidence;
        read.ready = 0.9;
        conversation().instantRunner().noteRead(read, std::nullopt);
    }
    void setSeveral() {
        shared().noteUtterance(transcript().utteranceBeganAt());
        shared().severalThisUtterance = true;
    }
    void runSavedWorkflowEarly(const QString& startURL, const QString& app, double ready,
                               bool busy) {
        conversation().earlyWork().runSavedWorkflowEarly(rent(startURL, app), ready, busy);
    }
    void runStoredWorkflowEarly(const Workflow& workflow, double ready) {
        conversation().earlyWork().runSavedWorkflowEarly(workflow, ready, false);
    }
    QStringList opened;
};

// ---- Saved workflows ----------------------------------------------------------------------------

TEST_F(EarlyWorkTest, ASavedWorkflowPreparesItsStartPlaceAndStartsEarlyFromReadiness) {
    struct Case {
        const char* name;
        QString startURL;
        QString app;
        bool busy;
        double ready;
        QString preparedTitle; // empty: nothing prepared
        QString opened;        // what was opened
        bool started;
    };
    const QString pageTitle =
        QStringLiteral("the start page for “Pay rent” (https://bank.example/pay)");
    const QList<Case> cases{
        {"address and app: only the page", QStringLiteral("https://bank.example/pay"),
         QStringLiteral("Files"), false, 0.9, pageTitle, QStringLiteral("https://bank.example/pay"),
         true},
        {"app only",
         {},
         QStringLiteral("Files"),
         false,
         0.9,
         QStringLiteral("Files"),
         QStringLiteral("app:Files"),
         true},
        {"broken address: the app", QStringLiteral("https://"), QStringLiteral("Files"), false, 0.9,
         QStringLiteral("Files"), QStringLiteral("app:Files"), true},
        {"neither: still starts", {}, {}, false, 0.9, {}, {}, true},
        {"busy: no page, still starts",
         QStringLiteral("https://bank.example/pay"),
         {},
         true,
         0.7,
         {},
         {},
         true},
        {"busy and not ready enough",
         QStringLiteral("https://bank.example/pay"),
         {},
         true,
         0.69,
         {},
         {},
         false},
        {"ready 0.69: prepared only",
         {},
         QStringLiteral("Files"),
         false,
         0.69,
         QStringLiteral("Files"),
         QStringLiteral("app:Files"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle(5); // a new utterance
        live->log.clear();
        opened.clear();
        state.setTaskActive(false);
        say(QStringLiteral("  pay my rent to\n"));
        runSavedWorkflowEarly(c.startURL, c.app, c.ready, c.busy);
        settle(0.1);

        const QStringList notes = thinkingNotes(*live);
        if (c.preparedTitle.isEmpty()) {
            EXPECT_TRUE(notes.isEmpty());
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(state.taskActive());
        } else {
            ASSERT_EQ(notes.size(), 1);
            EXPECT_EQ(notes[0],
                      QStringLiteral("While the user was still speaking, Ixo already opened ") +
                          c.preparedTitle +
                          QStringLiteral(" and brought it to the front. Don't open it again."));
            EXPECT_TRUE(live->lastSent(thinking)->value(QStringLiteral("delegation_id")).isNull());
            EXPECT_EQ(opened, QStringList{c.opened});
            EXPECT_EQ(shared().preparedTarget, c.preparedTitle);
            EXPECT_TRUE(state.taskActive());
            EXPECT_TRUE(logText().contains(QStringLiteral("Preparing ") +
                                           Log::userWords(c.preparedTitle) +
                                           QStringLiteral(" mid-sentence")));
        }
        EXPECT_EQ(shared().preparedThisUtterance, !c.busy);

        const QStringList messages = userMessages(*live);
        if (c.started) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(
                messages[0],
                QStringLiteral(
                    "Live transcript: the user is still speaking. So far they've said: “pay my "
                    "rent to”.\n"
                    "This is their saved workflow, so you don't need get_workflow. Fill its inputs "
                    "from their words. Do the steps that don't need missing inputs straight away; "
                    "if "
                    "you need an input they haven't said yet, use the wait action until the "
                    "transcript update arrives.\n\n") +
                    rent(c.startURL, c.app).guide());
            EXPECT_EQ(live->count(responseCreate), 1);
            EXPECT_EQ(shared().earlyWorkflowID, QStringLiteral("wf-rent"));
            EXPECT_TRUE(shared().kickedOffThisUtterance);
            EXPECT_TRUE(logText().contains(QStringLiteral("Early start of workflow “") +
                                           Log::userWords(QStringLiteral("Pay rent")) +
                                           QStringLiteral("” from: ") + Log::userWordsStart +
                                           QStringLiteral("pay my rent to")));
        } else {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_FALSE(shared().kickedOffThisUtterance);
        }
        // Let the kick-off lapse so the next case starts clean.
        assistant->end(QStringLiteral("toggle"));
        settle(1);
        live = startScripted();
    }
}

TEST_F(EarlyWorkTest,
       ASecondDecisionForTheWorkflowInTheSameUtteranceNeitherPreparesNorStartsAgain) {
    say(QStringLiteral("pay my rent"));
    runSavedWorkflowEarly(QStringLiteral("https://bank.example/pay"), {}, 0.9, false);
    settle(0.1);
    say(QStringLiteral(" for March"));
    runSavedWorkflowEarly(QStringLiteral("https://bank.example/pay"), {}, 0.95, false);
    settle(0.1);
    EXPECT_EQ(thinkingNotes(*live).size(), 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(userMessages(*live).size(), 1);
    EXPECT_EQ(live->lastSent(responseCreate)->value(QStringLiteral("event_id")).toString(),
              QStringLiteral("ixo_early_1"));
}

TEST_F(EarlyWorkTest, NoEarlyStartBesideARunningTaskOrForAWorkflowWithoutSteps) {
    say(QStringLiteral("pay my rent"));
    centre().start(QStringLiteral("d1"));
    runSavedWorkflowEarly({}, {}, 0.95, true);
    settle(0.1);
    EXPECT_TRUE(userMessages(*live).isEmpty());
    EXPECT_FALSE(shared().kickedOffThisUtterance);

    settle(5);
    live->log.clear();
    say(QStringLiteral("pay my rent again"));
    centre().finish(assistant->delegations().at(QStringLiteral("d1")));
    // A record without steps: the model would be told it needs no look-up while having
    // nothing to follow.
    Workflow stored = rent({}, {});
    stored.steps.clear();
    runStoredWorkflowEarly(stored, 0.95);
    settle(0.1);
    EXPECT_TRUE(userMessages(*live).isEmpty());
    EXPECT_FALSE(shared().earlyWorkflowID);
}

// ---- The task indicator after a preparation ----------------------------------------------------

TEST_F(EarlyWorkTest, APreparationsIndicatorGoesOffEightSecondsAfterItsWorkUnlessATaskFollowed) {
    say(QStringLiteral("open my files"));
    conversation().earlyWork().prepare(
        QStringLiteral("Files"), []() -> QCoro::Task<void> { co_await sleepFor(ixo::seconds(2)); });
    EXPECT_TRUE(state.taskActive());
    settle(2 + 7.9);
    EXPECT_TRUE(state.taskActive()); // the 8 s count from the end of the work
    settle(0.2);
    EXPECT_FALSE(state.taskActive());

    // A task started within the 8 s keeps it on, also after they are over.
    settle(5);
    say(QStringLiteral("open my files"));
    conversation().earlyWork().prepare(QStringLiteral("Files"), {});
    settle(3);
    live->play(handOff(QStringLiteral("d1")));
    settle(10);
    EXPECT_TRUE(state.taskActive());
}

TEST_F(EarlyWorkTest, AWorkThatFailsStillEndsWithTheIndicatorOff) {
    say(QStringLiteral("open my files"));
    conversation().earlyWork().prepare(QStringLiteral("Files"), []() -> QCoro::Task<void> {
        co_await sleepFor(ixo::seconds(1));
        throw std::runtime_error("could not open");
    });
    settle(1 + 8.1);
    EXPECT_FALSE(state.taskActive());
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Preparing ") + Log::userWords(QStringLiteral("Files")) +
        QStringLiteral(" failed: ") + Log::userWordsStart + QStringLiteral("could not open")));
}

// ---- Follow-ups
// -----------------------------------------------------------------------------------

TEST_F(EarlyWorkTest, WordsAfterAFinishedTaskAreFollowedUpOnlyWhenTheyAddRealWords) {
    struct Case {
        const char* name;
        QString more;      // said 0.3 s after the task finished
        double checkAfter; // seconds after the words that the follow-up is looked for
        QString mode;      // empty: no follow-up by then
        QString tokens;
    };
    const QList<Case> cases{
        {"only fillers", QStringLiteral(" okay thanks"), 3, {}, {}},
        {"only fillers again", QStringLiteral(", um so yeah"), 3, {}, {}},
        {"two real words while speaking", QStringLiteral(" and reply to Sam quickly"), 0.3,
         QStringLiteral("mid-sentence"), QStringLiteral("reply sam quickly")},
        {"one real word, still speaking", QStringLiteral(" and Sam"), 0.7, {}, {}},
        {"one real word, not yet 1.2 s quiet", QStringLiteral(" and Sam"), 1.1, {}, {}},
        {"one real word after 1.2 s", QStringLiteral(" and Sam"), 1.3,
         QStringLiteral("after the sentence"), QStringLiteral("sam")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle(5); // a new utterance
        live->log.clear();
        say(QStringLiteral("write to Ada"));
        live->play(handOff(QStringLiteral("task-") + QString::fromLatin1(c.name)));
        settle(0.05);
        ASSERT_EQ(shared().covered, QStringLiteral("write to Ada"));
        centre().finish(assistant->delegations().begin()->second);
        settle(0.2);
        say(c.more, c.checkAfter);
        const QStringList messages = userMessages(*live);
        if (c.mode.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        const QString words = QStringLiteral("write to Ada") + c.more;
        if (c.mode == QLatin1String("mid-sentence")) {
            EXPECT_EQ(
                messages[0],
                QStringLiteral(
                    "Live transcript: the user is still speaking. So far they've said: “") +
                    words +
                    QStringLiteral("”. The earlier part is already done; do the new steps that are "
                                   "already clear, from the current screen. Use the wait action "
                                   "only when there's nothing more you can safely do yet; the rest "
                                   "of their words arrive as transcript updates."));
        } else {
            EXPECT_EQ(
                messages[0],
                QStringLiteral("Live transcript update: the user said more after the last task "
                               "finished. Their full request: “") +
                    words +
                    QStringLiteral("”. Carry on from the current screen without repeating steps "
                                   "that are already done."));
        }
        EXPECT_EQ(shared().covered, words);
        EXPECT_TRUE(logText().contains(QStringLiteral("Following ") + c.mode +
                                       QStringLiteral(" with: ") + Log::userWords(c.tokens)));
        // The same words never start a second task.
        settle(5);
        EXPECT_EQ(userMessages(*live).size(), 1);
    }
}

TEST_F(EarlyWorkTest, NoFollowUpForCorrectedWordsSoonAfterAKickOffOrWhileATaskRuns) {
    // The transcript was corrected: the words no longer begin with the covered ones.
    say(QStringLiteral("write to Ada"));
    live->play(handOff(QStringLiteral("d1")));
    settle(0.05);
    centre().finish(assistant->delegations().at(QStringLiteral("d1")));
    shared().covered = QStringLiteral("write to Eva");
    say(QStringLiteral(" and reply to Sam quickly"), 3);
    EXPECT_TRUE(userMessages(*live).isEmpty());
    live->log.clear();

    settle(5);
    say(QStringLiteral("write to Ada"));
    settings->setInstantActions(true);
    decideInstant(QStringLiteral("scroll_down"), 0.1);
    // A hand-over of these words kicks off a task; more words within 3 s wait.
    settle(1.1);
    ASSERT_EQ(userMessages(*live).size(), 1);
    say(QStringLiteral(" and reply to Sam quickly"), 1.5);
    EXPECT_EQ(userMessages(*live).size(), 1);
    settle(1.6); // 3 s after the kick-off
    ASSERT_EQ(userMessages(*live).size(), 2);
    EXPECT_TRUE(userMessages(*live)[1].startsWith(
        QStringLiteral("Live transcript update: the user said more")));

    // While a task runs, its own transcript updates carry the words.
    settle(5);
    live->log.clear();
    say(QStringLiteral("write to Ada"));
    live->play(handOff(QStringLiteral("d2")));
    say(QStringLiteral(" and reply to Sam quickly"), 3);
    EXPECT_TRUE(userMessages(*live).isEmpty());
}

// ---- Hand-over of a request nobody acted on ---------------------------------------------------

TEST_F(EarlyWorkTest, AnInstantDecisionNobodyActedOnIsHandedOverOnceAfterOneSecondOfSilence) {
    settings->setInstantActions(true);
    say(QStringLiteral("scroll down a bit "));
    decideInstant(QStringLiteral("scroll_down"), 0.62);
    settle(0.85);
    EXPECT_TRUE(userMessages(*live).isEmpty());
    settle(0.15);
    ASSERT_EQ(userMessages(*live).size(), 1);
    EXPECT_EQ(
        userMessages(*live)[0],
        QStringLiteral("Live transcript update: the user has finished speaking. Their full "
                       "request: “scroll down a bit”. Complete it now, from the current screen."));
    EXPECT_TRUE(shared().kickedOffThisUtterance);
    EXPECT_TRUE(shared().preparedThisUtterance);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Instant scroll_down (0.62) wasn't done on the spot; handing it to the "
                       "computer-use model: ") +
        Log::userWords(QStringLiteral("scroll down a bit"))));
    // Once: the kick-off lapsing does not hand the same words over again.
    settle(10);
    EXPECT_EQ(userMessages(*live).size(), 1);
}

TEST_F(EarlyWorkTest, AnInstantActionDoneOnTheSpotIsNotHandedOverUnlessTheUserSaidMore) {
    settings->setInstantActions(true);
    say(QStringLiteral("scroll down"));
    decideInstant(QStringLiteral("scroll_down"), 0.62);
    shared().instantDoneAt = Clock::now();
    settle(1.3);
    EXPECT_TRUE(userMessages(*live).isEmpty());

    say(QStringLiteral(" and open the second link"));
    settle(1.1);
    ASSERT_EQ(userMessages(*live).size(), 1);
    EXPECT_TRUE(
        userMessages(*live)[0].contains(QStringLiteral("“scroll down and open the second link”")));
}

TEST_F(EarlyWorkTest, NoHandOverWithInstantActionsOffSeveralTasksOrAConfirmationOpen) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"instant actions off", [this] { settings->setInstantActions(false); }},
        {"several tasks", [this] { setSeveral(); }},
        {"a confirmation is open",
         [this] {
             state.setConfirmation(ConfirmationRequest(QStringLiteral("Send it?"), [](bool) {}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle(5);
        live->log.clear();
        settings->setInstantActions(true);
        say(QStringLiteral("scroll down"));
        decideInstant(QStringLiteral("scroll_down"), 0.5);
        c.arrange();
        settle(2);
        EXPECT_TRUE(userMessages(*live).isEmpty());
        state.setConfirmation(std::nullopt);
    }
}

} // namespace

// Acting on the live session's decisions about the user's unfinished words, and instant
// actions, on virtual time over a scripted live transport and a recording desktop: the
// thresholds of each early action, the checks before an instant action runs, and what the
// key, scroll and app rows do.
#include "ConversationFixture.h"

#include "accessibility/AX.h"
#include "agent/ComputerController.h"
#include "agent/LocalTools.h"
#include "base/Json.h"
#include "knowledge/ConversationWorkflows.h"
#include "knowledge/PlaceStore.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktop.h"
#include "support/LogFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrl>

using namespace ixo;
using namespace ixo::test;

namespace {

// A teaching recorder that only says whether it records and which tools reached it.
class TeachingWorkflows final : public ConversationWorkflows {
public:
    bool isBusy() const override { return false; }
    void sessionEnded() override {}
    QCoro::Task<std::optional<QString>> handle(QString name, QJsonObject args) override {
        tools.append(name + QStringLiteral(":") + args.value(QStringLiteral("name")).toString());
        co_return std::nullopt;
    }
    bool isRecording() const override { return recording; }
    bool recording = false;
    QStringList tools;
};

// The user's own places: a page of theirs, and two whose addresses cannot be opened.
class PresetPlaces final : public PlaceStore {
public:
    QStringList names(int) const override { return {}; }
    QString promptBlock(const QString&, int, int, int) const override { return {}; }
    void record(const PageTrail&, const QString&, const std::optional<QString>&,
                const QDateTime&) override {}
    std::optional<Anticipation::Site> triggerSite(const QString& id) const override {
        for (const Anticipation::Site& site : sites)
            if (site.id == id) return site;
        return std::nullopt;
    }
    QList<Anticipation::Site> sites{
        {QStringLiteral("docs"), QStringLiteral("Team docs"),
         QStringLiteral("https://docs.example.com/team")},
        {QStringLiteral("broken"), QStringLiteral("Broken page"),
         QStringLiteral("https://exa mple.com/")},
        {QStringLiteral("bare"), QStringLiteral("Bare host"), QStringLiteral("example.com/page")},
    };
};

struct Answer {
    QString name;
    double value; // probability, or confidence with a choice
    QString choice = {};
};

QJsonObject decision(const QString& source, const QList<Answer>& answers) {
    QJsonArray list;
    for (const Answer& a : answers) {
        QJsonObject o{{QStringLiteral("name"), a.name}};
        if (a.choice.isEmpty())
            o.insert(QStringLiteral("probability"), a.value);
        else {
            o.insert(QStringLiteral("choice"), a.choice);
            o.insert(QStringLiteral("confidence"), a.value);
        }
        list.append(o);
    }
    QJsonObject e = event(
        QStringLiteral("decision.event"),
        {{QStringLiteral("source_event_type"), QStringLiteral("session.input_transcript.delta")},
         {QStringLiteral("event"), QJsonObject{{QStringLiteral("decision"),
                                                QJsonObject{{QStringLiteral("answers"), list}}}}}});
    if (!source.isEmpty()) e.insert(QStringLiteral("source_event_id"), source);
    return e;
}

class InstantRunnerTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        settings->setInstantActions(true);
        // Tables run SetUp() again for each case: what a case changed goes back.
        workflows.recording = false;
        front = QStringLiteral("Firefox");
        frontPid = otherProgram;
        // One installed application, launched through a recorder.
        const QString apps = folder.filePath(QStringLiteral("applications"));
        QDir().mkpath(apps);
        QFile entry(apps + QStringLiteral("/calendar.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Calendar\nExec=calendar\n");
        entry.close();
        tools->parts().applicationFolders = {apps};
        launched.clear();
        tools->parts().launchApplication =
            [this](DesktopEntries::Entry e) -> QCoro::Task<LocalTools::ShellOutput> {
            launched.append(e.name);
            LocalTools::ShellOutput out;
            out.status = 0;
            co_return out;
        };
        tools->parts().frontmostApplication = [this] { return front; };
        // The desktop snapshot shows the same front application and the installed one.
        desktop->frontReader = [this]() -> std::optional<DesktopSnapshot::Front> {
            if (!front) return std::nullopt;
            return DesktopSnapshot::Front{*front, {}, frontPid};
        };
        desktop->state.applications = DesktopEntries::applicationNames(DesktopEntries::all({apps}));
        opened.clear();
        tools->parts().openUrlWithDefaultApp = [this](const QUrl& url) {
            opened.append(url.toString());
            return true;
        };

        poster = std::make_shared<RecordingPoster>();
        Conversation::Services given = services();
        given.poster = poster;
        given.workflows = &workflows;
        given.knowledge.places = &places;
        controller = std::make_unique<Conversation>(given);
        live = startScripted(controller.get());
    }
    void TearDown() override { controller.reset(); }

    // The user says `words` as delta `id`, then the session decides on it.
    void say(const QString& words, const QString& id, const QList<Answer>& answers) {
        live->play(userDelta(words, id));
        settle(0.02);
        live->play(decision(id, answers));
        settle(0.02);
    }
    // The instant action of this utterance has started and finished.
    std::function<bool()> instantEnded = [this] {
        return shared().instantHandledThisUtterance && !shared().instantRunning;
    };
    bool thinkingSaid(const QString& part) const {
        for (const QJsonObject& e : live->log)
            if (e.value(QStringLiteral("type")).toString() ==
                    QLatin1String("session.thinking.append") &&
                e.value(QStringLiteral("content")).toString().contains(part))
                return true;
        return false;
    }
    std::size_t keyDowns() const { return poster->of(Posted::Kind::keyDown).size(); }
    // Lets virtual time pass in small steps until `done`, giving the accessibility thread a
    // moment of real time at each step.
    void runUntil(const std::function<bool()>& done, double limitSeconds = 2) {
        for (double t = 0; t < limitSeconds && !done(); t += 0.01) {
            settle(0.01);
            if (!done()) waitUntil(done, 20);
        }
    }

public:
    using ConversationFixture::probes;
    using ConversationFixture::settings;
    using ConversationFixture::state;
    using ConversationFixture::tree;

    std::optional<QString> front = QStringLiteral("Firefox");
    // The process of the window in front: another program's unless a case says otherwise.
    static constexpr qint64 otherProgram = 4242;
    qint64 frontPid = otherProgram;
    QStringList launched;
    QStringList opened; // addresses handed to the default application
    PresetPlaces places;
    TeachingWorkflows workflows;
    std::shared_ptr<RecordingPoster> poster;
    std::unique_ptr<Conversation> controller;
    std::shared_ptr<ScriptedLive> live;
    // The conversation under test and its parts.
    Conversation& conversation() { return *controller; }
    TaskCentre& centre() { return controller->taskCentre(); }
    ConversationState& shared() { return controller->conversationState(); }
    Transcript& transcript() { return controller->transcript(); }
};

const Answer newTab{QStringLiteral("instant"), 0.9, QStringLiteral("new_tab")};
const Answer ready9{QStringLiteral("ready"), 0.9};

} // namespace

// ---- Instant actions ----------------------------------------------------------------------------

TEST_F(InstantRunnerTest, AKeyRowPostsItsKeysAfterTheQuietAndTellsTheVoiceModel) {
    say(QStringLiteral("open a new tab"), QStringLiteral("d1"), {newTab, ready9});
    settle(0.3);
    EXPECT_EQ(keyDowns(), 0u) << "not before 0.4 s after the last words";
    settle(0.2);
    // CTRL and T go down and up again.
    EXPECT_EQ(keyDowns(), 2u);
    EXPECT_EQ(poster->of(Posted::Kind::keyUp).size(), 2u);
    EXPECT_TRUE(thinkingSaid(QStringLiteral("it opened a new tab. Don't generate")));
    EXPECT_TRUE(logText().contains(QStringLiteral("after the last words, done in")));
    EXPECT_EQ(shared().actionsInFlight, 0) << "the gate's count is given back";

    // At most one per utterance, even when the session decides again.
    live->play(decision(QStringLiteral("d1"), {newTab, ready9}));
    settle(1);
    EXPECT_EQ(keyDowns(), 2u);
}

TEST_F(InstantRunnerTest, ThresholdsAndTheNewestWordsDecide) {
    struct Case {
        const char* name;
        QList<Answer> answers;
        bool newerWords; // the user says more after the decided delta
        bool acts;
    };
    const QList<Case> cases{
        {"sure and ready", {newTab, ready9}, false, true},
        {"at the thresholds",
         {{QStringLiteral("instant"), 0.8, QStringLiteral("new_tab")},
          {QStringLiteral("ready"), 0.7}},
         false,
         true},
        {"not sure enough",
         {{QStringLiteral("instant"), 0.79, QStringLiteral("new_tab")}, ready9},
         false,
         false},
        {"not ready", {newTab, {QStringLiteral("ready"), 0.69}}, false, false},
        {"about older words", {newTab, ready9}, true, false},
        {"a teaching request is not simple",
         {newTab, ready9, {QStringLiteral("teach"), 0.6}},
         false,
         false},
        {"several tasks are not simple",
         {newTab, ready9, {QStringLiteral("several"), 0.5}},
         false,
         false},
        {"a saved workflow is not simple",
         {newTab, ready9, {QStringLiteral("workflow"), 0.75, QStringLiteral("w1")}},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        say(QStringLiteral("new tab"), QStringLiteral("d1"), c.answers);
        if (c.newerWords) {
            live->play(userDelta(QStringLiteral(" please"), QStringLiteral("d2")));
        }
        settle(1);
        EXPECT_EQ(keyDowns() > 0, c.acts);
    }
}

TEST_F(InstantRunnerTest, ADecisionWithoutAnOrderMustBeNewerThanTheWords) {
    live->play(userDelta(QStringLiteral("new tab"), QStringLiteral("d1")));
    settle(0.02);
    live->play(decision(QStringLiteral("unknown"), {newTab, ready9}));
    settle(1);
    EXPECT_EQ(keyDowns(), 2u) << "read after the last words";

    TearDown();
    SetUp();
    live->play(decision(QStringLiteral("unknown"), {newTab, ready9}));
    settle(0.01);
    live->play(userDelta(QStringLiteral("new tab"), QStringLiteral("d1")));
    settle(1);
    EXPECT_EQ(keyDowns(), 0u) << "read before the last words";
}

TEST_F(InstantRunnerTest, NothingRunsWhileSomethingElseHasTheRequest) {
    struct Case {
        const char* name;
        std::function<void(InstantRunnerTest&)> arrange;
        bool afterTheWords; // arranged once the decision is in, before the quiet has passed
    };
    const QList<Case> cases{
        {"a task exists", [](InstantRunnerTest& t) { t.centre().start(QStringLiteral("task-1")); },
         false},
        {"a workflow is taught", [](InstantRunnerTest& t) { t.workflows.recording = true; }, false},
        {"our own window is in front, whatever it is called",
         [](InstantRunnerTest& t) {
             t.front = QStringLiteral("Ixo tour");
             t.frontPid = QCoreApplication::applicationPid();
         },
         false},
        {"a window in front that names no process is called Ixo",
         [](InstantRunnerTest& t) {
             t.front = QStringLiteral("Ixo");
             t.frontPid = 0;
         },
         false},
        {"instant actions are off",
         [](InstantRunnerTest& t) { t.settings->setInstantActions(false); }, false},
        // The tick stops with the end; the runner itself must refuse too, until the clean-up.
        {"the conversation is ending",
         [](InstantRunnerTest& t) { t.conversation().end(QStringLiteral("toggle")); }, true},
        {"an early kick-off is pending",
         [](InstantRunnerTest& t) { t.shared().kickoffSentAt = Clock::now(); }, true},
        {"several tasks are expected",
         [](InstantRunnerTest& t) { t.shared().severalThisUtterance = true; }, true},
        {"a question waits for the user",
         [](InstantRunnerTest& t) {
             t.state.setConfirmation(ConfirmationRequest(QStringLiteral("Send it?"), [](bool) {}));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (!c.afterTheWords) c.arrange(*this);
        say(QStringLiteral("new tab"), QStringLiteral("d1"), {newTab, ready9});
        if (c.afterTheWords) c.arrange(*this);
        settle(0.45);
        conversation().instantRunner().runInstantIfReady();
        settle(0.02);
        EXPECT_EQ(keyDowns(), 0u);
        EXPECT_FALSE(shared().instantHandledThisUtterance);
    }
}

// Another program's window is no reason to hold back, even when its application is named so.
TEST_F(InstantRunnerTest, AnotherProgramsWindowCalledIxoDoesNotHoldTheActionBack) {
    front = QStringLiteral("Ixo");
    frontPid = otherProgram;
    say(QStringLiteral("new tab"), QStringLiteral("d1"), {newTab, ready9});
    settle(0.45);
    conversation().instantRunner().runInstantIfReady();
    settle(0.5);
    EXPECT_TRUE(shared().instantHandledThisUtterance);
    EXPECT_GT(keyDowns(), 0u);
}

TEST_F(InstantRunnerTest, ScrollRowsScrollTheMiddleOfTheScreenByItsHeight) {
    say(QStringLiteral("scroll down"), QStringLiteral("d1"),
        {{QStringLiteral("instant"), 0.9, QStringLiteral("scroll_down")}, ready9});
    runUntil([&] { return thinkingSaid(QStringLiteral("it scrolled down.")); });
    const auto down = poster->of(Posted::Kind::scroll);
    ASSERT_FALSE(down.empty());
    double total = 0;
    for (const Posted& e : down)
        total += e.dy;
    EXPECT_GT(total, 0) << "positive scrolls down";
    EXPECT_TRUE(thinkingSaid(QStringLiteral("it scrolled down.")));
    const auto moves = poster->of(Posted::Kind::move);
    ASSERT_FALSE(moves.empty());
    const QRectF display = controller->computer().displayBounds();
    EXPECT_EQ(moves.back().at, display.center()) << "no focused window: the middle of the display";
}

TEST_F(InstantRunnerTest, AnAppRowOpensTheAppThroughTheLauncherButNotTwice) {
    // Named in the words: found among the installed applications.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    say(QStringLiteral("open Calendar"), QStringLiteral("d1"),
        {{QStringLiteral("instant"), 0.9, QStringLiteral("open_app")}, ready9});
    settle(3); // the launch waits up to 1.3 s for the window
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
    EXPECT_EQ(launched, QStringList{QStringLiteral("Calendar")});
    EXPECT_TRUE(thinkingSaid(QStringLiteral("it opened Calendar.")));

    // Chosen by the session while the user spoke: opened then, not again by the action.
    TearDown();
    SetUp();
    say(QStringLiteral("open my calendar"), QStringLiteral("d1"),
        {{QStringLiteral("instant"), 0.9, QStringLiteral("open_app")},
         ready9,
         {QStringLiteral("app"), 0.9, QStringLiteral("Calendar")}});
    settle(3); // the launch waits up to 1.3 s for the window
    EXPECT_EQ(launched, QStringList{QStringLiteral("Calendar")});
    EXPECT_TRUE(thinkingSaid(QStringLiteral("it opened Calendar.")));
    EXPECT_TRUE(shared().instantHandledThisUtterance);
}

TEST_F(InstantRunnerTest, AnActionWithoutItsTargetIsLeftToTheVoiceModel) {
    say(QStringLiteral("open photoshop"), QStringLiteral("d1"),
        {{QStringLiteral("instant"), 0.9, QStringLiteral("open_app")}, ready9});
    settle(1);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_FALSE(thinkingSaid(QStringLiteral("on the spot")));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Instant open_app couldn't be done by itself; leaving it to GPT-Live: ") +
        Log::userWords(QStringLiteral("open photoshop"))));
}

TEST_F(InstantRunnerTest, ATaskHandedOffDuringTheActionIsStoppedOneFromBeforeIsNot) {
    // Hold the gate so the action waits, and hand a task off meanwhile.
    bool heldGate = false;
    auto holder = [&]() -> QCoro::Task<void> {
        SerialGate::Hold hold = co_await controller->screenGate().acquire();
        heldGate = true;
        co_await sleepFor(ixo::seconds(1));
    };
    auto holding = holder();
    settle(0.01);
    ASSERT_TRUE(heldGate);
    say(QStringLiteral("new tab"), QStringLiteral("d1"), {newTab, ready9});
    settle(0.5);
    ASSERT_TRUE(shared().instantHandledThisUtterance);
    live->play(handOff(QStringLiteral("task-000042")));
    settle(1);
    EXPECT_EQ(keyDowns(), 2u);
    EXPECT_TRUE(controller->delegations().at(QStringLiteral("task-000042"))->cancelled());
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Task 000042 stopped before acting: Ixo already did it on the spot")));
}

// ---- Acting on anticipation
// -----------------------------------------------------------------------

TEST_F(InstantRunnerTest, AStopNeedsAnOrderedSureDecision) {
    const Answer stop{QStringLiteral("stop"), 0.85};
    live->play(userDelta(QStringLiteral("stop"), QStringLiteral("d1")));
    settle(0.02);
    live->play(decision(QStringLiteral("unknown"), {stop}));
    settle(0.02);
    EXPECT_FALSE(shared().stopHeard) << "no order";
    say(QStringLiteral(" it"), QStringLiteral("d2"), {{QStringLiteral("stop"), 0.79}});
    EXPECT_FALSE(shared().stopHeard) << "below 0.8";
    say(QStringLiteral(" now"), QStringLiteral("d3"), {stop});
    EXPECT_TRUE(shared().stopHeard);
}

TEST_F(InstantRunnerTest, ANotSimpleInstantReadIsClearedAndLoggedOnce) {
    say(QStringLiteral("new tab"), QStringLiteral("d1"), {newTab});
    EXPECT_TRUE(conversation().instantRunner().pendingRead().has_value());
    say(QStringLiteral(" teach me"), QStringLiteral("d2"),
        {newTab, {QStringLiteral("teach"), 0.6}});
    EXPECT_FALSE(conversation().instantRunner().pendingRead().has_value());
    say(QStringLiteral(" more"), QStringLiteral("d3"), {newTab, {QStringLiteral("teach"), 0.6}});
    const QString line = QStringLiteral(
        "Instant read: new_tab 0.90 \u00B7 ready 0.00 \u00B7 not simple \u00B7 \u201C");
    const QString log = logText();
    EXPECT_EQ(log.count(line), 1) << log.toStdString();
}

TEST_F(InstantRunnerTest, TeachingStartsOnceAndHoldsEverythingElseBack) {
    say(QStringLiteral("let me show you how to file a report"), QStringLiteral("d1"),
        {{QStringLiteral("teach"), 0.9}});
    EXPECT_EQ(workflows.tools,
              QStringList{QStringLiteral("start_teaching:let me show you how to file a report")});
    EXPECT_TRUE(shared().preparedThisUtterance);
    EXPECT_TRUE(shared().kickedOffThisUtterance);

    workflows.recording = true;
    say(QStringLiteral(" first"), QStringLiteral("d2"),
        {{QStringLiteral("teach"), 0.9}, {QStringLiteral("several"), 0.9}});
    EXPECT_EQ(workflows.tools.size(), 1) << "no second teaching session";
    EXPECT_FALSE(shared().severalThisUtterance) << "nothing else happens while teaching";
}

TEST_F(InstantRunnerTest, SeveralTasksAreLoggedOnceAndStopEarlyWork) {
    say(QStringLiteral("open mail and then"), QStringLiteral("d1"),
        {{QStringLiteral("several"), 0.8}});
    EXPECT_TRUE(shared().severalThisUtterance);
    say(QStringLiteral(" calendar"), QStringLiteral("d2"),
        {{QStringLiteral("several"), 0.1},
         {QStringLiteral("ready"), 0.99},
         {QStringLiteral("app"), 0.95, QStringLiteral("Calendar")}});
    EXPECT_FALSE(shared().preparedThisUtterance);
    EXPECT_FALSE(shared().kickedOffThisUtterance);
    EXPECT_EQ(
        logText().count(QStringLiteral("Several tasks being listed: waiting for all of them")), 1);
}

TEST_F(InstantRunnerTest, TheEarlyStartNeedsAKnownTargetAndNoPendingInstantAction) {
    struct Case {
        const char* name;
        QList<Answer> answers;
        bool withTask;
        bool prepared;
        bool kickedOff;
    };
    const Answer calendar9{QStringLiteral("app"), 0.9, QStringLiteral("Calendar")};
    const QList<Case> cases{
        {"app at 0.9: opened and started", {ready9, calendar9}, false, true, true},
        {"app at 0.86 with a task: neither",
         {ready9, {QStringLiteral("app"), 0.86, QStringLiteral("Calendar")}},
         true,
         false,
         false},
        {"site at 0.87: started, not opened",
         {ready9, {QStringLiteral("site"), 0.87, QStringLiteral("github")}},
         false,
         false,
         true},
        {"no target: nothing", {ready9}, false, false, false},
        {"an instant candidate holds the start back",
         {ready9, calendar9, {QStringLiteral("instant"), 0.6, QStringLiteral("new_tab")}},
         false,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.withTask) centre().start(QStringLiteral("task-1"));
        const QString started = QStringLiteral("Early start (ready 0.90) from: ") +
                                Log::userWords(QStringLiteral("check my calendar"));
        const auto before = logText().count(started);
        say(QStringLiteral("check my calendar"), QStringLiteral("d1"), c.answers);
        EXPECT_EQ(shared().preparedThisUtterance, c.prepared);
        EXPECT_EQ(shared().kickedOffThisUtterance, c.kickedOff);
        EXPECT_EQ(logText().count(started) - before, c.kickedOff ? 1 : 0);
    }
}

// ---- Pressing a named control, opening a site, the volume cap
// -------------------------------------

namespace {

struct Control {
    QString role;
    QString title;
    bool pressable;
    std::optional<QRectF> frame;
    bool pressFails = false;
};

const QString button = QStringLiteral("AXButton");
const QString sendLabel = QStringLiteral("Send");
// Instant actions start once the user has been quiet this long.
constexpr double instantQuiet = 0.4;
const Answer pressIt{QStringLiteral("instant"), 0.9, QStringLiteral("press")};

// The log lines of instant actions of `id` left to the voice model (the log outlives a case).
int leftAlone(const QString& id) {
    return int(logText().count(QStringLiteral("Instant ") + id +
                               QStringLiteral(" couldn't be done by itself")));
}

} // namespace

TEST_F(InstantRunnerTest, APressNeedsExactlyOneFramedControlWithTheLabel) {
    struct Case {
        const char* name;
        QList<Control> controls;
        int pressed;                  // index of the control pressed; -1 for none
        std::optional<QPointF> click; // where the fallback clicked
        bool done;
    };
    const QRectF at(10, 10, 80, 20);
    const QRectF elsewhere(100, 40, 60, 30);
    const QList<Case> cases{
        {"one button: pressed", {{button, sendLabel, true, at}}, 0, std::nullopt, true},
        {"the press refused: a click at its centre",
         {{button, sendLabel, true, at, true}},
         0,
         QPointF(50, 20),
         true},
        {"no press action: a click at its centre",
         {{button, sendLabel, false, elsewhere}},
         -1,
         QPointF(130, 55),
         true},
        {"two different controls: unclear",
         {{button, sendLabel, true, at}, {button, sendLabel, true, elsewhere}},
         -1,
         std::nullopt,
         false},
        {"one control reached twice: the first",
         {{button, sendLabel, true, QRectF(10.2, 10.7, 80.4, 20.9)},
          {button, sendLabel, true, QRectF(10.9, 10.1, 80, 20.5)}},
         0,
         std::nullopt,
         true},
        {"a text field with the label is not pressed",
         {{QStringLiteral("AXTextField"), sendLabel, true, at},
          {button, sendLabel, true, elsewhere}},
         1,
         std::nullopt,
         true},
        {"a combo box with the label is not pressed either",
         {{QStringLiteral("AXComboBox"), sendLabel, true, at}},
         -1,
         std::nullopt,
         false},
        {"a control without a frame does not count",
         {{button, sendLabel, true, std::nullopt}, {button, sendLabel, true, elsewhere}},
         1,
         std::nullopt,
         true},
        {"nothing with a frame: nothing",
         {{button, sendLabel, true, std::nullopt}},
         -1,
         std::nullopt,
         false},
        {"a label that only begins the control's",
         {{button, QStringLiteral("Send later"), true, at}},
         -1,
         std::nullopt,
         false},
        {"text that is no control",
         {{QStringLiteral("AXStaticText"), sendLabel, true, at}},
         -1,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int before = leftAlone(QStringLiteral("press"));
        auto app = tree->addApplication(QStringLiteral("Mail"), 4242,
                                        QStringLiteral("/usr/bin/mail-client"));
        auto window = tree->add(app, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        app->focusedWindow = window;
        tree->front = app;
        std::vector<FakeAccessibilityTree::NodePtr> nodes;
        for (const Control& control : c.controls) {
            auto node = tree->add(window, control.role, control.title);
            if (control.pressable)
                FakeAccessibilityTree::set(node, AccessibilityBackend::Attribute::Actions,
                                           QStringList{QStringLiteral("AXPress")});
            if (control.frame) FakeAccessibilityTree::setFrame(node, *control.frame);
            node->pressFails = control.pressFails;
            nodes.push_back(node);
        }

        say(QStringLiteral("click the send button"), QStringLiteral("d1"), {pressIt, ready9});
        settle(instantQuiet);
        runUntil(instantEnded);
        tree->drain();

        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // A refused press still reached the control.
            const bool tried = int(i) == c.pressed || (c.controls[int(i)].pressFails && c.done);
            EXPECT_EQ(nodes[i]->presses, tried ? 1 : 0) << "control " << i;
        }
        const auto downs = poster->of(Posted::Kind::buttonDown);
        if (c.click) {
            ASSERT_EQ(downs.size(), 1u);
            EXPECT_EQ(downs[0].at, *c.click);
        } else {
            EXPECT_TRUE(downs.empty());
        }
        EXPECT_EQ(thinkingSaid(QStringLiteral("on the spot: it pressed ")), c.done);
        if (c.done) {
            EXPECT_TRUE(thinkingSaid(QStringLiteral("\u201CSend\u201D")));
        }
        EXPECT_EQ(leftAlone(QStringLiteral("press")) - before, c.done ? 0 : 1);
        EXPECT_EQ(shared().actionsInFlight, 0);
    }
}

TEST_F(InstantRunnerTest, NothingIsPressedWithoutControlOrAnApplicationInFront) {
    struct Case {
        const char* name;
        std::function<void(InstantRunnerTest&)> arrange;
    };
    const QList<Case> cases{
        {"no accessibility", [](InstantRunnerTest& t) { t.probes->set(true, false, true, true); }},
        {"no application in front", [](InstantRunnerTest& t) { t.tree->front = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int before = leftAlone(QStringLiteral("press"));
        auto app = tree->addApplication(QStringLiteral("Mail"), 4242,
                                        QStringLiteral("/usr/bin/mail-client"));
        auto window = tree->add(app, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        app->focusedWindow = window;
        tree->front = app;
        auto node = tree->add(window, button, sendLabel);
        FakeAccessibilityTree::set(node, AccessibilityBackend::Attribute::Actions,
                                   QStringList{QStringLiteral("AXPress")});
        FakeAccessibilityTree::setFrame(node, QRectF(10, 10, 80, 20));
        c.arrange(*this);

        say(QStringLiteral("click send"), QStringLiteral("d1"), {pressIt, ready9});
        settle(instantQuiet);
        runUntil(instantEnded);
        tree->drain();
        EXPECT_EQ(node->presses, 0);
        EXPECT_TRUE(poster->events.empty());
        EXPECT_EQ(leftAlone(QStringLiteral("press")) - before, 1);
        EXPECT_FALSE(thinkingSaid(QStringLiteral("on the spot")));
    }
}

TEST_F(InstantRunnerTest, ASiteRowOpensAKnownValidAddressOnce) {
    struct Case {
        const char* name;
        Answer site;
        QStringList opened;
        QString done; // empty: left to the voice model
    };
    const auto site = [](const char* id, double confidence) {
        return Answer{QStringLiteral("site"), confidence, QString::fromLatin1(id)};
    };
    const QStringList github{QStringLiteral("https://github.com/")};
    const QList<Case> cases{
        {"a known site at 0.88", site("github", 0.88), github, QStringLiteral("it opened GitHub.")},
        {"below 0.88", site("github", 0.87), {}, {}},
        {"the user's own place",
         site("docs", 0.88),
         {QStringLiteral("https://docs.example.com/team")},
         QStringLiteral("it opened Team docs.")},
        {"a site nobody knows", site("nowhere", 0.95), {}, {}},
        {"an address that does not parse", site("broken", 0.95), {}, {}},
        {"an address without a scheme", site("bare", 0.95), {}, {}},
        // Sure enough to be opened while the user spoke: the action does not open it again.
        {"opened mid-sentence", site("github", 0.9), github, QStringLiteral("it opened GitHub.")},
    };
    const Answer openSite{QStringLiteral("instant"), 0.9, QStringLiteral("open_site")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int before = leftAlone(QStringLiteral("open_site"));
        say(QStringLiteral("go to the site"), QStringLiteral("d1"), {openSite, ready9, c.site});
        settle(instantQuiet);
        runUntil(instantEnded);
        settle(1); // the opening waits a moment for the application to take the address
        EXPECT_EQ(opened, c.opened);
        if (c.done.isEmpty()) {
            EXPECT_FALSE(thinkingSaid(QStringLiteral("on the spot")));
            EXPECT_EQ(leftAlone(QStringLiteral("open_site")) - before, 1);
        } else {
            EXPECT_TRUE(thinkingSaid(c.done));
        }
    }
}

TEST_F(InstantRunnerTest, ASiteIsHandedOverWithoutWaitingUnderTheScreenGate) {
    // Sure enough for the action, not enough to be opened while the user spoke.
    say(QStringLiteral("go to the team docs"), QStringLiteral("d1"),
        {{QStringLiteral("instant"), 0.9, QStringLiteral("open_site")},
         ready9,
         {QStringLiteral("site"), 0.89, QStringLiteral("docs")}});
    runUntil([&] { return shared().instantHandledThisUtterance; });
    ASSERT_TRUE(shared().instantHandledThisUtterance);
    // Far less than any wait for the application: the action is over and the gate free.
    settle(0.05);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://docs.example.com/team")});
    EXPECT_EQ(shared().actionsInFlight, 0);
    EXPECT_FALSE(shared().instantRunning);
    EXPECT_TRUE(thinkingSaid(QStringLiteral("it opened Team docs.")));
}

// The volume rows run pactl; a stand-in found first on the search path answers the reading
// and notes every call.
TEST_F(InstantRunnerTest, RaisingTheVolumeBringsItBackTo100Percent) {
    struct Case {
        const char* name;
        const char* row;
        const char* reading; // what get-sink-volume prints; null: no pactl at all
        int status;
        bool capped;
    };
    const char* loud =
        "Volume: front-left: 85197 / 130% / 6.84 dB,   front-right: 85197 / 130% / 6.84 dB";
    const QList<Case> cases{
        {"over 100 %: brought back", "volume_up", loud, 0, true},
        {"one channel over is enough", "volume_up",
         "Volume: front-left: 62259 /  95% / -1.34 dB,   front-right: 68157 / 104% / 1.02 dB", 0,
         true},
        {"at 100 %: left alone", "volume_up",
         "Volume: front-left: 65536 / 100% / 0.00 dB,   front-right: 65536 / 100% / 0.00 dB", 0,
         false},
        {"the reading failed", "volume_up", loud, 1, false},
        {"no percentage in the reading", "volume_up", "Failed to get sink information", 0, false},
        {"lowering is never capped", "volume_down", loud, 0, false},
        {"no pactl: still done", "volume_up", nullptr, 0, false},
    };
    const QByteArray savedPath = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const QString bin = folder.filePath(QStringLiteral("bin"));
        const QString calls = folder.filePath(QStringLiteral("pactl-calls"));
        QDir().mkpath(bin);
        QFile::remove(calls);
        QFile::remove(bin + QStringLiteral("/pactl"));
        if (c.reading) {
            QFile script(bin + QStringLiteral("/pactl"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(
                QStringLiteral(
                    "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n"
                    "if [ \"$1\" = get-sink-volume ]; then printf '%s\\n' '%2'; exit %3; fi\n")
                    .arg(calls, QString::fromLatin1(c.reading))
                    .arg(c.status)
                    .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.toUtf8());
        const QString row = QString::fromLatin1(c.row);
        say(QStringLiteral("louder"), QStringLiteral("d1"),
            {{QStringLiteral("instant"), 0.9, row}, ready9});
        settle(instantQuiet);
        runUntil(instantEnded, 5);
        qputenv("PATH", savedPath);

        QFile record(calls);
        const QStringList made =
            record.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList();
        const QString raise =
            QStringLiteral("set-sink-volume @DEFAULT_SINK@ ") +
            (row == QLatin1String("volume_up") ? QStringLiteral("+12%") : QStringLiteral("-12%"));
        QStringList expected;
        if (c.reading) expected.append(raise);
        if (c.reading && row == QLatin1String("volume_up"))
            expected.append(QStringLiteral("get-sink-volume @DEFAULT_SINK@"));
        if (c.capped) expected.append(QStringLiteral("set-sink-volume @DEFAULT_SINK@ 100%"));
        EXPECT_EQ(made, expected);
        EXPECT_TRUE(thinkingSaid(row == QLatin1String("volume_up")
                                     ? QStringLiteral("it turned the volume up.")
                                     : QStringLiteral("it turned the volume down.")))
            << "the outcome of the command is not looked at";
    }
}

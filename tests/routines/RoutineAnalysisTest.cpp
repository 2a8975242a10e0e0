// The routine analysis and the set-up of a routine on the fake backend: at most three
// descriptions, failures into lastProblem, passed-over tasks, deleted data never written back;
// the teaching recording, the write-up with its second model, the tools and the blocks.
#include "routines/RoutineCentreFixture.h"

#include "agent/RelayHarness.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/WorkflowReplies.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineWeek.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace ixo;
using namespace ixo::test;
using Status = RoutineSuggestion::Status;

namespace {

QJsonObject draft(bool suggest, const QString& name) {
    return {{"suggest", suggest},
            {"name", name},
            {"summary", "You do " + name + "."},
            {"request", name},
            {"reason", suggest ? "Same steps each time." : "Too varied."}};
}

QJsonObject parsed(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

class RoutineOnBackendTest : public RoutineCentreTest {
protected:
    void SetUp() override {
        RoutineCentreTest::SetUp();
        ASSERT_TRUE(env.signedIn);
        // The relay's harness points the log elsewhere; the centre's files stay in `folder`.
        log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("activity")),
                                            [] { return auckland; });
        store = std::make_unique<FileWorkflowStore>(folder.filePath(QStringLiteral("workflows")));
    }

    RoutineCenter& makeOnBackend() {
        RoutineCenter::Parts given = parts();
        given.log = log;
        given.store = store.get();
        given.account = &env.account;
        given.signedIn = [this] { return signedIn; };
        centre = std::make_unique<RoutineCenter>(std::move(given));
        return *centre;
    }

    void record(const std::vector<ActivityEvent>& events) {
        for (const ActivityEvent& event : events)
            log->append(event);
    }

    void analyze() {
        QCoro::Task<void> run = centre->analyze();
        Q_UNUSED(run);
        ASSERT_TRUE(waitUntil([&] { return !centre->analyzing(); }));
    }

    int asked() const { return static_cast<int>(env.fake.requests(FakeRelay::openAI).size()); }

    LoopbackRelay env;
    std::shared_ptr<ActivityLog> log;
    std::unique_ptr<FileWorkflowStore> store;
    bool signedIn = true;
};

} // namespace

TEST_F(RoutineOnBackendTest, AtMostThreeDescriptionsAndAFailureIsKeptAsTheLastProblem) {
    record(week(Clock::now(), 4, 3));
    env.fake.enqueue(FakeRelay::openAI, failing(QStringLiteral("Model overloaded")));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "Fill in the form")));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(false, "Click around")));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "Never asked")));
    RoutineCenter& c = makeOnBackend();
    analyze();

    EXPECT_EQ(asked(), 3);
    EXPECT_EQ(c.lastProblem(), QStringLiteral("Couldn't describe a routine: Model overloaded"));
    ASSERT_EQ(c.suggestions().size(), 2);
    const RoutineSuggestion& offered = c.suggestions()[0];
    EXPECT_EQ(offered.status, Status::New);
    EXPECT_TRUE(RoutineSuggestion::isSafeId(offered.id));
    EXPECT_EQ(offered.occurrences, 3);
    EXPECT_EQ(offered.days, 3);
    EXPECT_FALSE(offered.example.empty());
    EXPECT_TRUE(std::is_sorted(offered.features.begin(), offered.features.end()));
    EXPECT_EQ(c.suggestions()[1].status, Status::Skipped);
    EXPECT_EQ(c.suggestions()[1].reason, QStringLiteral("Too varied."));
    // Only the offered one is noticed, with its buttons.
    ASSERT_EQ(notices.posts.size(), 1);
    EXPECT_EQ(notices.posts[0].id, offered.id);
    EXPECT_EQ(notices.posts[0].title, QStringLiteral("Ixo noticed something you do a lot"));
    EXPECT_EQ(notices.posts[0].body,
              offered.summary + QStringLiteral(" Want Ixo to take it over?"));
    EXPECT_TRUE(notices.posts[0].withButtons);
    EXPECT_TRUE(c.lastAnalysis());
    EXPECT_EQ(settings->storedValue(RoutineCenter::lastAnalysisKey).toDateTime(),
              *c.lastAnalysis());

    // The next run folds the known tasks into their suggestions and asks for the two left.
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "The first again")));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "The fourth")));
    analyze();
    EXPECT_EQ(asked(), 5);
    EXPECT_FALSE(c.lastProblem());
    EXPECT_EQ(c.suggestions().size(), 4);
}

TEST_F(RoutineOnBackendTest, OnlyTheFirstSixTasksAreLookedAt) {
    record(week(Clock::now(), 9, 3));
    const QDateTime since = Clock::now().addSecs(-static_cast<qint64>(RoutineCenter::weekSeconds));
    const std::vector<RoutineFinder::Candidate> tasks =
        RoutineFinder::candidates(log->events(since), 3, 2, auckland);
    ASSERT_EQ(tasks.size(), 9u);
    // Known tasks, seen 99 times as far as the file says, for all but the sixth and the ninth.
    QList<RoutineSuggestion> known;
    for (const size_t i : {0, 1, 2, 3, 4, 6, 7}) {
        RoutineSuggestion s = suggestion(QStringLiteral("0000000%1").arg(i),
                                         QStringLiteral("Task %1").arg(i), 99, 60, Status::Adopted);
        s.features = sharing(tasks[i].shared, int(tasks[i].shared.size()), 0);
        known << s;
    }
    writeFile(known);
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "The sixth")));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "The ninth")));
    RoutineCenter& c = makeOnBackend();
    analyze();

    // The first five are counted again; the sixth is described; the seventh and eighth would
    // match and the ninth would be described, but they are past the sixth.
    EXPECT_EQ(asked(), 1);
    ASSERT_EQ(c.suggestions().size(), 8);
    for (qsizetype k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c.suggestions()[k].occurrences, k < 5 ? 3 : 99);
    }
    const RoutineSuggestion& sixth = c.suggestions()[7];
    EXPECT_EQ(sixth.name, QStringLiteral("The sixth"));
    EXPECT_EQ(sixth.features, sharing(tasks[5].shared, int(tasks[5].shared.size()), 0));
}

TEST_F(RoutineCentreOnLogTest, ATaskIsASuggestionsOwnFromHalfOfAllTheirFeaturesShared) {
    // A task of four features: its app and three buttons, the first pressed twice.
    std::vector<ActivityEvent> events;
    for (int day = 1; day <= 3; ++day)
        repeatedTask(events, Clock::now().addDays(-day), QStringLiteral("Ledger"),
                     {QStringLiteral("Add row"), QStringLiteral("Total"), QStringLiteral("Save"),
                      QStringLiteral("Add row")});
    record(events);
    const std::vector<RoutineFinder::Candidate> tasks = found(3, 2);
    ASSERT_EQ(tasks.size(), 1u);
    const QSet<QString>& shared = tasks[0].shared;
    ASSERT_EQ(shared.size(), 4);

    struct Case {
        int kept, extra;
        bool same;
    };
    const Case cases[] = {
        {4, 0, true},  {3, 0, true},  {2, 0, true},  // 2/4: exactly half
        {2, 1, false},                               // 2/5
        {3, 2, true},  {3, 3, false},                // 3/6 and 3/7
        {4, 4, true},  {4, 5, false},                // 4/8 and 4/9
        {1, 2, false}, {0, 3, false}, {0, 0, false}, // none shared; nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << " shared of " << (4 + c.extra));
        RoutineSuggestion known = suggestion("0000000a", "Ledger", 99, 60, Status::Dismissed);
        known.features = sharing(shared, c.kept, c.extra);
        writeFile({known});
        makeOnLog();

        // The page's patterns leave out a task that is already a suggestion.
        refreshPatterns();
        EXPECT_EQ(centre->patterns().size(), c.same ? 0 : 1);
        // The analysis counts the task as that suggestion's; signed out, it describes nothing
        // else.
        analyze();
        ASSERT_EQ(centre->suggestions().size(), 1);
        EXPECT_EQ(centre->suggestions()[0].occurrences, c.same ? 3 : 99);
        centre.reset();
    }

    // The measure itself, both ways round.
    const QSet<QString> abc{"a", "b", "c"};
    EXPECT_EQ(RoutineCenter::similarity(abc, {"a", "b", "d"}), 0.5);
    EXPECT_EQ(RoutineCenter::similarity({"a", "d", "e"}, abc), 0.2);
    EXPECT_EQ(RoutineCenter::similarity({}, abc), 0);
    EXPECT_EQ(RoutineCenter::similarity({}, {}), 0);
}

TEST_F(RoutineOnBackendTest, SignedOutNothingIsDescribedButKnownTasksAreUpdated) {
    record(week(Clock::now(), 2, 3));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "First")));
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "Second")));
    RoutineCenter& c = makeOnBackend();
    analyze();
    ASSERT_EQ(c.suggestions().size(), 2);
    c.dismiss(c.suggestions()[1].id);

    signedIn = false;
    record(week(Clock::now().addSecs(7200), 2, 1));
    analyze();
    EXPECT_EQ(asked(), 2);
    ASSERT_EQ(c.suggestions().size(), 2);
    EXPECT_EQ(c.suggestions()[0].occurrences, 4);
    EXPECT_EQ(c.suggestions()[1].occurrences, 4);
    // A dismissed task is counted, never revived.
    EXPECT_EQ(c.suggestions()[1].status, Status::Dismissed);
}

TEST_F(RoutineOnBackendTest, ActivityDeletedDuringARunIsNotWrittenBack) {
    record(week(Clock::now(), 1, 3));
    auto gate = std::make_shared<FakeBackend::Gate>();
    env.fake.enqueue(FakeRelay::openAI, answering(draft(true, "Late")).heldUntil(gate));
    RoutineCenter& c = makeOnBackend();
    QCoro::Task<void> run = c.analyze();
    Q_UNUSED(run);
    ASSERT_TRUE(waitUntil([&] { return asked() == 1; }));
    c.deleteEverything();
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !c.analyzing(); }));
    EXPECT_TRUE(c.suggestions().isEmpty());
    EXPECT_FALSE(c.lastAnalysis());
    EXPECT_TRUE(notices.posts.isEmpty());
    EXPECT_EQ(fileBytes(), QByteArray("[]"));
}

TEST(RoutineRecordingTest, TheExampleBecomesATimedTeachingRecording) {
    RoutineSuggestion s = suggestion("0a1b2c3d", "Export");
    s.lastSeen = utc("2026-03-02T10:00:00Z");
    s.example = {RoutineStep{ActivityEvent::Kind::App, QStringLiteral("Opened Firefox"), 0},
                 RoutineStep{ActivityEvent::Kind::Click,
                             QStringLiteral("Clicked button \u201CExport\u201D"), 40},
                 RoutineStep{ActivityEvent::Kind::Submit, QStringLiteral("Pressed Return"), 95}};
    const Recording r = RoutineCenter::recording(s);
    EXPECT_EQ(r.id, QStringLiteral("routine-0a1b2c3d"));
    EXPECT_EQ(r.startedAt, utc("2026-03-02T09:58:25Z"));
    EXPECT_EQ(r.endedAt, utc("2026-03-02T10:00:01Z"));
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].source, RecordedEvent::Source::speech);
    EXPECT_TRUE(r.events[0].text.startsWith(QStringLiteral(
        "Ixo's note: Ixo noticed this routine by itself rather than being taught it (4 times in 3 "
        "days \u00B7 about 2 min each), so this is one time it was done")));
    EXPECT_EQ(r.events[1].source, RecordedEvent::Source::context);
    EXPECT_EQ(r.events[1].text, QStringLiteral("Opened Firefox"));
    EXPECT_EQ(r.events[2].text, QStringLiteral("User clicked button \u201CExport\u201D"));
    EXPECT_EQ(r.events[2].at, utc("2026-03-02T09:59:05Z"));
    EXPECT_EQ(r.events[3].source, RecordedEvent::Source::user);
    EXPECT_TRUE(r.events[2].text.size() > 0 && !r.events[2].control && !r.events[2].frame);

    RoutineSuggestion bare = s;
    bare.example.clear();
    const Recording empty = RoutineCenter::recording(bare);
    EXPECT_EQ(empty.startedAt, s.lastSeen);
    EXPECT_EQ(empty.endedAt, s.lastSeen.addSecs(1));

    // An id read from a file names no folder: a fresh scratch name instead.
    for (const char* id : {"../../etc", "0A1B2C3D", ""}) {
        RoutineSuggestion foreign = s;
        foreign.id = QString::fromLatin1(id);
        const QString name = RoutineCenter::recording(foreign).id;
        EXPECT_TRUE(name.startsWith(QStringLiteral("routine-"))) << id;
        EXPECT_TRUE(RoutineSuggestion::isSafeId(name.mid(8))) << id;
    }
}

TEST_F(RoutineOnBackendTest, TheToolsFindByIdOrNameAndRefuseWhatTheyCannotDo) {
    RoutineSuggestion adopted = suggestion("0000000a", "Backup", 4, 60, Status::Adopted);
    RoutineSuggestion unshown = suggestion("0000000b", "Timesheet");
    unshown.example.clear();
    writeFile({adopted, unshown, suggestion("0000000c", "Report")});
    RoutineCenter& c = makeOnBackend();
    QStringList taught;
    c.teach = [&](const RoutineSuggestion& s) { taught << s.id; };

    EXPECT_FALSE(c.answer(QStringLiteral("create_automation"), {}));
    struct Case {
        const char* what;
        QString tool;
        QJsonObject args;
        QString error;
    };
    const QString none = QStringLiteral("No noticed routine has the id \u201C%1\u201D.");
    for (const Case& t :
         {Case{"no id", "set_up_routine", {}, none.arg(QString())},
          Case{"a number", "dismiss_routine", {{"id", 12}}, none.arg(QString())},
          Case{"an unknown id", "set_up_routine", {{"id", "ffffffff"}}, none.arg("ffffffff")},
          Case{"adopted",
               "set_up_routine",
               {{"id", "0000000a"}},
               QStringLiteral("\u201CBackup\u201D is already set up.")}}) {
        SCOPED_TRACE(t.what);
        const QJsonObject answer = parsed(*c.answer(t.tool, t.args));
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"].toString(), t.error);
    }
    EXPECT_EQ(asked(), 0);

    // Without an example: handed to the teaching flow, and the model is told so.
    const QJsonObject shown = parsed(*c.answer("set_up_routine", {{"id", "TIMESHEET"}}));
    EXPECT_EQ(shown["ok"], true);
    EXPECT_EQ(shown["show_ixo"], "Timesheet");
    EXPECT_EQ(taught, QStringList({"0000000b"}));
    EXPECT_TRUE(c.suggestions()[1].snoozedUntil);

    const QJsonObject dismissed = parsed(*c.answer("dismiss_routine", {{"id", "0000000a"}}));
    EXPECT_EQ(dismissed["dismissed"], "Backup");
    EXPECT_EQ(c.suggestions()[0].status, Status::Dismissed);
}

TEST_F(RoutineOnBackendTest, ASetUpWritesTheRoutineUpWithTheSecondModelWhenTheFirstFails) {
    settings->setWorkflowModel(QStringLiteral("gpt-6.1-sol"));
    writeFile({suggestion("0000000c", "Report")});
    env.fake.enqueue(FakeRelay::openAI, failing(QStringLiteral("Model overloaded")));
    env.fake.enqueue(FakeRelay::openAI, answering(draftAnswer(QStringLiteral("Report"))));
    RoutineCenter& c = makeOnBackend();
    QStringList said;
    c.say = [&](const QString& text) { said << text; };
    c.isConversationOpen = [] { return false; };

    const QJsonObject started = parsed(*c.answer("set_up_routine", {{"id", "0000000c"}}));
    EXPECT_EQ(started["setting_up"], "Report");
    EXPECT_EQ(store->drafting(), QStringList({"Report"}));
    // A second set-up while the first runs starts nothing.
    c.setUp(QStringLiteral("0000000c"), false);
    ASSERT_TRUE(waitUntil([&] { return store->drafting().isEmpty(); }));

    const auto sent = env.fake.requests(FakeRelay::openAI);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ((*sent[0].json)["model"], "gpt-6.1-sol");
    EXPECT_EQ((*sent[1].json)["model"], "gpt-6.1-terra");
    ASSERT_EQ(store->workflows().size(), 1);
    const RoutineSuggestion& done = c.suggestions()[0];
    EXPECT_EQ(done.status, Status::Adopted);
    EXPECT_EQ(done.workflowID, store->workflows()[0].id);
    EXPECT_TRUE(done.example.empty());
    EXPECT_FALSE(store->lastError());
    // Spoken, but the conversation closed meanwhile: a notice without buttons instead.
    EXPECT_TRUE(said.isEmpty());
    ASSERT_EQ(notices.posts.size(), 1);
    EXPECT_EQ(notices.posts[0].title, QStringLiteral("Ixo can do this for you now"));
    EXPECT_EQ(notices.posts[0].body,
              QStringLiteral("Report. Just say \u201Csend the weekly report\u201D."));
    EXPECT_FALSE(notices.posts[0].withButtons);
}

TEST_F(RoutineOnBackendTest, ASetUpIsDoneOnlyOnceTheWorkflowsFileIsWritten) {
    // With the disk worker, as the program runs: until the file has answered, the routine is
    // still being set up (a second set-up starts nothing) and nobody is told it is ready.
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    store->writeOn(disk);
    const struct {
        const char* what;
        bool blocked; // the workflows folder becomes a file
        Status status;
        qsizetype notices;
        std::optional<QString> lastError;
    } cases[] = {
        {"written", false, Status::Adopted, 1, std::nullopt},
        {"not written", true, Status::New, 0,
         QStringLiteral("Couldn't set up \u201CReport\u201D: The workflow couldn't be saved.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile({suggestion("0000000c", "Report")});
        notices.posts.clear();
        const QString workflows = QDir(store->directory()).path();
        if (c.blocked) {
            ASSERT_TRUE(QDir(workflows).removeRecursively());
            ASSERT_TRUE(QFile(workflows).open(QIODevice::WriteOnly));
        }
        env.fake.enqueue(FakeRelay::openAI, answering(draftAnswer(QStringLiteral("Report"))));
        RoutineCenter& routines = makeOnBackend();
        routines.isConversationOpen = [] { return false; };
        const int before = asked();
        {
            test::WorkerGate gate(*disk);
            routines.setUp(QStringLiteral("0000000c"), false);
            // Kept in memory at once; the file waits behind the gate.
            ASSERT_TRUE(waitUntil([&] { return !store->workflows().isEmpty(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(store->drafting(), QStringList({"Report"}));
            EXPECT_EQ(routines.suggestions()[0].status, Status::New);
            EXPECT_TRUE(notices.posts.isEmpty());
            routines.setUp(QStringLiteral("0000000c"), false);
        }
        ASSERT_TRUE(waitUntil([&] { return store->drafting().isEmpty(); }));
        EXPECT_EQ(asked(), before + 1) << "the second set-up started nothing";
        EXPECT_EQ(routines.suggestions()[0].status, c.status);
        EXPECT_EQ(notices.posts.size(), c.notices);
        EXPECT_EQ(store->lastError(), c.lastError);
        // The next case starts from an empty store.
        for (const Workflow& w : store->workflows())
            ASSERT_TRUE(test::outcome(store->remove(w.id)));
    }
}

TEST_F(RoutineOnBackendTest, ASpokenSetUpThatFailsWithBothModelsSaysWhyAndStaysNew) {
    writeFile({suggestion("0000000c", "Report")});
    env.fake.enqueue(FakeRelay::openAI, failing(QStringLiteral("first")));
    env.fake.enqueue(FakeRelay::openAI, failing(QStringLiteral("second")));
    RoutineCenter& c = makeOnBackend();
    QStringList said;
    c.say = [&](const QString& text) { said << text; };
    c.setUp(QStringLiteral("0000000c"), true);
    ASSERT_TRUE(waitUntil([&] { return store->drafting().isEmpty(); }));
    EXPECT_EQ(store->lastError(), QStringLiteral("Couldn't set up \u201CReport\u201D: second"));
    EXPECT_EQ(said, QStringList({"Sorry, I couldn't set that up. second"}));
    EXPECT_EQ(c.suggestions()[0].status, Status::New);
}

TEST_F(RoutineCentreTest, EachWaitingRoutineIsProposedInOneBuildOnly) {
    QList<RoutineSuggestion> six;
    for (int i = 0; i < 6; ++i)
        six << suggestion(QStringLiteral("0000000%1").arg(i), QStringLiteral("R%1").arg(i), 10 - i);
    writeFile(six.mid(0, 2));
    settings->setNoticeRoutines(true);
    RoutineCenter& c = make();
    const QString proposal = QStringLiteral("you may mention \u201C");

    const QString first = c.liveBlock(QStringLiteral("Ada"));
    EXPECT_TRUE(first.startsWith(QStringLiteral(
        "Routines Ixo has noticed Ada repeating, not set up yet (if Ada asks what Ixo has noticed, "
        "tell them about these):\n- [00000000] R0: You do R0 a lot. (10 times in 3 days \u00B7 "
        "about 2 min each)\n")));
    EXPECT_TRUE(first.contains(proposal + QStringLiteral("R0\u201D")));
    EXPECT_TRUE(first.endsWith(
        QStringLiteral("If Ada wants Ixo to take one over, or never to suggest one again, generate "
                       "<|SpawnThinking|>.\n")));
    EXPECT_TRUE(c.suggestions()[0].offeredAt);
    const QString second = c.liveBlock(QStringLiteral("Ada"));
    EXPECT_TRUE(second.contains(proposal + QStringLiteral("R1\u201D")));
    EXPECT_FALSE(second.contains(proposal + QStringLiteral("R0")));
    const QString third = c.liveBlock(QStringLiteral("Ada"));
    EXPECT_FALSE(third.contains(proposal));
    EXPECT_TRUE(third.contains(QStringLiteral("- [00000001] R1")));
    // Remembered across launches.
    EXPECT_TRUE(RoutineCenter(parts()).suggestions()[1].offeredAt);

    writeFile(six);
    RoutineCenter& many = make();
    EXPECT_EQ(many.backendBlock(QStringLiteral("Ada")).count(QStringLiteral("\n- [")), 5);
    EXPECT_FALSE(many.backendBlock(QStringLiteral("Ada")).contains(QStringLiteral("R5")));
    settings->setNoticeRoutines(false);
    EXPECT_EQ(many.liveBlock(QStringLiteral("Ada")), QString());
    EXPECT_EQ(many.backendBlock(QStringLiteral("Ada")), QString());
}

// The automation centre on virtual time with the calendar pinned to New York: the tick's
// due, missed, waiting and start rules, the ready-to-run notice and its buttons, the list
// operations and the file, and one run from start to its recorded, remembered and noticed end.
#include "routines/AutomationCenter.h"

#include "RoutineCentreFixture.h"

#include "assistant/Prompts.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Worker.h"
#include "knowledge/MemoryStore.h"
#include "knowledge/WorkflowStore.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/NewYork.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

using namespace ixo;
using namespace ixo::test;

namespace {

using Kind = AutomationSchedule::Kind;
using Outcome = AutomationRun::Outcome;

AutomationSchedule daily(int hour, int minute) {
    AutomationSchedule schedule;
    schedule.kind = Kind::Daily;
    schedule.hour = hour;
    schedule.minute = minute;
    return schedule;
}

Automation automation(const QString& id, const QString& name, AutomationSchedule schedule,
                      std::optional<QDateTime> nextRun) {
    Automation made = Automation::make(name, QStringLiteral("Do ") + name, schedule);
    made.id = id;
    made.nextRun = nextRun;
    return made;
}

struct Episodes final : MemoryStore {
    QStringList added;
    QString contextBlock(int, int) const override { return {}; }
    void addEpisode(const QString& summary) override { added.append(summary); }
};

struct Workflows final : WorkflowStore {
    QList<Workflow> saved;
    bool isEmpty() const override { return saved.isEmpty(); }
    QString index(int) const override { return {}; }
    QList<Workflow> workflows() const override { return saved; }
    QCoro::Task<FileIO::WriteResult> recordRun(QString, std::optional<QString>) override {
        co_return FileIO::WriteResult::success();
    }
};

// What the runners of a test do: take `seconds` of virtual time (answering a stop within a
// tenth of a second), then give `result`.
struct Script {
    double seconds = 0;
    AutomationRunner::Result result{Outcome::Done, QStringLiteral("All went well.")};
    struct Call {
        QString id;
        std::optional<QString> workflow;
        QDateTime at;
    };
    QList<Call> calls;
    bool noRunner = false;
};

class ScriptedRunner final : public AutomationRunner {
public:
    explicit ScriptedRunner(Script& script) : script(script) {}
    QCoro::Task<Result> run(Automation automation, std::optional<Workflow> workflow) override {
        script.calls.append({automation.id,
                             workflow ? std::optional<QString>(workflow->id) : std::nullopt,
                             Clock::now()});
        const Clock::Duration step = std::chrono::milliseconds(100);
        const CancellationToken none;
        const long long steps = std::llround(script.seconds * 10);
        for (long long i = 0; i < steps; ++i) {
            co_await sleepFor(step, none);
            if (isCancelled())
                co_return Result{Outcome::Stopped, QStringLiteral("Stopped before finishing.")};
        }
        const Result result = script.result;
        co_return result;
    }

private:
    Script& script;
};

class AutomationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
    }

    QString support() const { return folder.filePath(QStringLiteral("support")); }
    QString filePath() const { return QDir(support()).filePath(AutomationFile::relativePath); }

    // Writes the automations file, as an earlier run of the program left it.
    void writeFile(const QList<Automation>& automations) {
        QDir().mkpath(QFileInfo(filePath()).absolutePath());
        QFile out(filePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(Automation::listToJson(automations)).toJson());
    }
    QList<Automation> saved() const {
        QFile in(filePath());
        if (!in.open(QIODevice::ReadOnly)) return {};
        return Automation::listFromJson(QJsonDocument::fromJson(in.readAll()).array())
            .value_or(QList<Automation>());
    }

    std::unique_ptr<AutomationCenter> make(const QList<Automation>& automations = {},
                                           std::shared_ptr<Worker> disk = nullptr) {
        if (!automations.isEmpty()) writeFile(automations);
        AutomationCenter::Parts parts;
        parts.disk = std::move(disk);
        parts.support = support();
        parts.calendar = [] { return newYork; };
        parts.notices = &notices;
        parts.screenLocked = [this] { return locked; };
        parts.userIdle = [this] { return idle; };
        parts.wakeDisplay = [this] { ++wakes; };
        parts.signedIn = [this] { return signedIn; };
        parts.workflows = &workflows;
        parts.memory = &memory;
        auto centre = std::make_unique<AutomationCenter>(std::move(parts));
        centre->makeRunner = [this]() -> std::unique_ptr<AutomationRunner> {
            if (script.noRunner) return nullptr;
            return std::make_unique<ScriptedRunner>(script);
        };
        centre->isConversationOpen = [this] { return conversation; };
        centre->endConversation = [this] {
            ++conversationsEnded;
            conversation = false;
        };
        centre->showRunning = [this](const std::optional<QString>& name) { shown.append(name); };
        centre->showAutomations = [this] { ++pagesShown; };
        return centre;
    }

    void advance(double s) { clock.advance(ixo::seconds(s)); }
    QDateTime ago(double s) const { return Clock::now().addMSecs(qint64(-s * 1000)); }

    test::LogFolder folder;
    // Monday 2026-11-02 10:00 in New York.
    test::VirtualClock clock{utc("2026-11-02T15:00:00Z")};
    RecordingNotices notices{AutomationCenter::noticeKind};
    Episodes memory;
    Workflows workflows;
    Script script;
    std::optional<bool> locked = false;
    std::optional<double> idle = 600;
    bool signedIn = true;
    bool conversation = false;
    int conversationsEnded = 0;
    int wakes = 0;
    int pagesShown = 0;
    QList<std::optional<QString>> shown;
};

// ---- The tick ----

TEST_F(AutomationCenterTest, ATickMarksDueStartsMissesOrKeepsWaiting) {
    struct Case {
        const char* what;
        double late; // seconds since its next run
        bool conversation = false;
        std::optional<bool> locked = false;
        std::optional<double> idle = 600;
        bool waitUntilIdle = true;
        // What the tick did: "started", "waiting", or the summary of the missed run.
        const char* expected;
    };
    const QString asleep = QStringLiteral("Your computer was asleep, off or locked at ");
    const Case cases[] = {
        {"found due just now, user away", 0, false, false, 600, true, "started"},
        {"waited exactly three hours", 10800, false, false, 600, true, "started"},
        {"waited a second longer", 10801, false, false, 600, true, "waited"},
        {"five hours late: waited too long in the same tick", 18000, false, false, 600, true,
         "waited"},
        {"exactly twelve hours late: still waiting first", 43200, false, false, 600, true,
         "waited"},
        {"a second beyond twelve hours: the computer was away", 43201, false, false, 600, true,
         "asleep"},
        {"a conversation is open", 0, true, false, 600, true, "waiting"},
        {"the screen is locked", 0, false, true, 600, true, "waiting"},
        {"the user typed 44 s ago", 0, false, false, 44, true, "waiting"},
        {"the user's hands off for exactly 45 s", 0, false, false, 45, true, "started"},
        {"no need to wait for idle, user typing", 0, false, false, 0, false, "started"},
        {"...but not during a conversation", 0, true, false, 0, false, "waiting"},
        {"lock state unknown reads unlocked", 0, false, std::nullopt, 600, true, "started"},
        {"idle time unknown reads idle", 0, false, false, std::nullopt, true, "started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Automation a =
            automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(c.late));
        a.waitUntilIdle = c.waitUntilIdle;
        const QDateTime due = *a.nextRun;
        auto centre = make({a});
        conversation = c.conversation;
        locked = c.locked;
        idle = c.idle;
        script = Script{};
        script.seconds = 30;

        centre->tick();

        const Automation after = *centre->automation(QStringLiteral("a1"));
        const QString expected = QString::fromLatin1(c.expected);
        if (expected == QLatin1String("started")) {
            EXPECT_EQ(centre->running(), QStringLiteral("a1"));
            EXPECT_TRUE(centre->waiting().isEmpty());
            EXPECT_EQ(script.calls.size(), 1);
        } else if (expected == QLatin1String("waiting")) {
            EXPECT_FALSE(centre->running());
            EXPECT_EQ(centre->waiting().value(QStringLiteral("a1")), due);
            EXPECT_TRUE(after.runs.isEmpty());
        } else {
            EXPECT_FALSE(centre->running());
            EXPECT_TRUE(centre->waiting().isEmpty());
            ASSERT_EQ(after.runs.size(), 1);
            EXPECT_EQ(after.runs[0].outcome, Outcome::Missed);
            EXPECT_EQ(after.runs[0].started, due);
            EXPECT_EQ(after.runs[0].seconds, 0);
            if (expected == QLatin1String("asleep"))
                EXPECT_TRUE(after.runs[0].summary.startsWith(asleep))
                    << after.runs[0].summary.toStdString();
            else
                EXPECT_EQ(after.runs[0].summary, AutomationCenter::waitedTooLong);
            // The next occurrence after now: tomorrow at 9:30 in New York.
            EXPECT_EQ(after.nextRun, utc("2026-11-03T14:30:00Z"));
            // Missed runs are saved, never noticed.
            EXPECT_EQ(saved().value(0).runs.size(), 1);
            EXPECT_TRUE(notices.posts.isEmpty());
        }
        advance(60);
        notices.posts.clear();
    }
}

TEST_F(AutomationCenterTest, TheAsleepReasonNamesTheDueTimeInTheUsersLocale) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30),
                                   utc("2026-10-31T13:30:00Z"))});
    centre->tick();
    const QString summary = centre->automation(QStringLiteral("a1"))->runs.value(0).summary;
    EXPECT_EQ(summary, QStringLiteral("Your computer was asleep, off or locked at Oct 31, 2026, "
                                      "9:30\u202FAM."));
}

TEST_F(AutomationCenterTest, TheReadyNoticeComesOnceAfterTenMinutesOfWaiting) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(0))});
    idle = 3;
    script.seconds = 10;
    centre->tick();
    ASSERT_TRUE(centre->waiting().contains(QStringLiteral("a1")));

    advance(600);
    centre->tick();
    EXPECT_TRUE(notices.posts.isEmpty()) << "not after exactly 600 s";
    advance(1);
    centre->tick();
    ASSERT_EQ(notices.posts.size(), 1);
    const RecordingNotices::Post& post = notices.posts[0];
    EXPECT_EQ(post.kind, QStringLiteral("automation"));
    EXPECT_EQ(post.id, QStringLiteral("a1"));
    EXPECT_EQ(post.title, QStringLiteral("\u201CReport\u201D is ready to run"));
    EXPECT_EQ(post.body, QStringLiteral("Ixo is waiting until you're not using your computer, "
                                        "since it needs the mouse and keyboard."));
    EXPECT_TRUE(post.withButtons);
    advance(900);
    centre->tick();
    EXPECT_EQ(notices.posts.size(), 1) << "one notice per automation";

    // Skipped, then due again the next morning while the user still works: still quiet,
    // until one of its runs has started.
    centre->skip(QStringLiteral("a1"));
    advance(utc("2026-11-03T14:30:00Z").toSecsSinceEpoch() - Clock::now().toSecsSinceEpoch());
    centre->tick();
    advance(700);
    centre->tick();
    EXPECT_EQ(notices.posts.size(), 1);
    idle = 100;
    centre->tick();
    ASSERT_TRUE(centre->running());
    advance(12);
    idle = 3;
    // The day after: it may nudge again.
    advance(utc("2026-11-04T14:30:00Z").toSecsSinceEpoch() - Clock::now().toSecsSinceEpoch());
    centre->tick();
    advance(601);
    centre->tick();
    EXPECT_EQ(notices.posts.size(), 3) << "the run's own notice, then a new nudge";
}

TEST_F(AutomationCenterTest, OneStartPerTickAndTheNextTwoSecondsAfterARun) {
    auto centre = make({
        automation(QStringLiteral("late"), QStringLiteral("Later one"), daily(9, 30), ago(60)),
        automation(QStringLiteral("early"), QStringLiteral("Earlier one"), daily(9, 0), ago(120)),
    });
    script.seconds = 5;
    centre->tick();
    EXPECT_EQ(centre->running(), QStringLiteral("early"));
    EXPECT_TRUE(centre->waiting().contains(QStringLiteral("late")));
    advance(5);
    EXPECT_FALSE(centre->running());
    advance(1.9);
    EXPECT_EQ(script.calls.size(), 1);
    advance(0.1);
    EXPECT_EQ(centre->running(), QStringLiteral("late"));
}

TEST_F(AutomationCenterTest, StartTicksEveryFifteenSecondsAndOnceAfterTwenty) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(10, 0),
                                   utc("2026-11-02T15:00:10Z"))});
    script.seconds = 10;
    centre->start();
    centre->start();
    EXPECT_EQ(notices.registrations, 1);
    ASSERT_EQ(notices.kinds.value(QStringLiteral("automation")).size(), 2);
    EXPECT_EQ(notices.kinds.value(QStringLiteral("automation"))[0].title,
              QStringLiteral("Run Now"));
    EXPECT_EQ(notices.kinds.value(QStringLiteral("automation"))[1].title,
              QStringLiteral("Skip This Time"));
    advance(14.9);
    EXPECT_FALSE(centre->running());
    advance(0.1);
    EXPECT_EQ(centre->running(), QStringLiteral("a1"));
}

TEST_F(AutomationCenterTest, StartGivesEnabledAutomationsWithoutANextRunTheirNext) {
    Automation paused =
        automation(QStringLiteral("p"), QStringLiteral("Paused"), daily(9, 30), std::nullopt);
    paused.enabled = false;
    auto centre =
        make({automation(QStringLiteral("a"), QStringLiteral("Report"), daily(9, 30), std::nullopt),
              paused});
    centre->start();
    EXPECT_EQ(centre->automation(QStringLiteral("a"))->nextRun, utc("2026-11-03T14:30:00Z"));
    EXPECT_FALSE(centre->automation(QStringLiteral("p"))->nextRun);
}

// ---- Notices' buttons, and ids from outside ----

TEST_F(AutomationCenterTest, TheNoticesButtonsRunSkipOrOpenThePage) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30),
                                   utc("2026-11-03T14:30:00Z"))});
    centre->start();
    script.seconds = 1;

    notices.press(QStringLiteral("skip"), QStringLiteral("a1"));
    Automation after = *centre->automation(QStringLiteral("a1"));
    ASSERT_EQ(after.runs.size(), 1);
    EXPECT_EQ(after.runs[0].outcome, Outcome::Skipped);
    EXPECT_EQ(after.runs[0].summary, QStringLiteral("Skipped."));
    EXPECT_EQ(after.runs[0].started, utc("2026-11-03T14:30:00Z"));
    EXPECT_EQ(after.nextRun, utc("2026-11-04T14:30:00Z"));

    notices.press(QStringLiteral("runNow"), QStringLiteral("a1"));
    EXPECT_EQ(centre->running(), QStringLiteral("a1"));
    advance(1);

    notices.press(QStringLiteral("default"), QStringLiteral("a1"));
    EXPECT_EQ(pagesShown, 1);
    notices.press(QStringLiteral("runNow"), std::nullopt);
    notices.press(QStringLiteral("skip"), std::nullopt);
    EXPECT_EQ(pagesShown, 1);
    EXPECT_EQ(script.calls.size(), 1);
}

TEST_F(AutomationCenterTest, AnUnknownIdChangesNothingAndIsLogged) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30),
                                   utc("2026-11-03T14:30:00Z"))});
    centre->start();
    const QList<Automation> before = centre->automations();
    notices.press(QStringLiteral("runNow"), QStringLiteral("zz99"));
    notices.press(QStringLiteral("skip"), QStringLiteral("zz99"));
    centre->runNow(QStringLiteral("nope"));
    centre->setEnabled(QStringLiteral("nope"), false);
    centre->remove(QStringLiteral("nope"));
    EXPECT_EQ(centre->automations(), before);
    EXPECT_FALSE(centre->running());
    EXPECT_TRUE(script.calls.isEmpty());
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("no automation has the id zz99 to run")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("no automation has the id zz99 to skip")));
    EXPECT_TRUE(log.contains(QStringLiteral("no automation has the id nope to run")));
}

// ---- The list and its file ----

TEST_F(AutomationCenterTest, NoFileMeansAnEmptyListAndNothingWrittenUntilAChange) {
    auto centre = make();
    centre->start();
    advance(60);
    EXPECT_TRUE(centre->automations().isEmpty());
    EXPECT_FALSE(QFile::exists(filePath()));
    centre->add(Automation::make(QStringLiteral("Report"), QStringLiteral("Get it"), daily(9, 30)));
    EXPECT_EQ(saved().size(), 1);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(filePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(notices.permissions, QStringList{QStringLiteral("automations")});
}

TEST_F(AutomationCenterTest, ADamagedFileIsKeptAsideAndReplacedByTheFirstSave) {
    QDir().mkpath(QFileInfo(filePath()).absolutePath());
    QFile out(filePath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[{\"id\": ");
    out.close();
    auto centre = make();
    EXPECT_TRUE(centre->automations().isEmpty());
    centre->add(Automation::make(QStringLiteral("Report"), QStringLiteral("Get it"), daily(9, 30)));
    EXPECT_EQ(saved().size(), 1);
    const QStringList aside = QDir(QFileInfo(filePath()).absolutePath())
                                  .entryList({QStringLiteral("automations.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
}

TEST_F(AutomationCenterTest, AddUpdateEnableAndRemove) {
    auto centre = make();
    Automation first =
        Automation::make(QStringLiteral("First"), QStringLiteral("One"), daily(9, 30));
    centre->add(first);
    Automation once =
        Automation::make(QStringLiteral("Passed"), QStringLiteral("Two"), daily(9, 0));
    once.schedule.kind = Kind::Once;
    once.schedule.date = utc("2026-11-02T05:00:00Z");
    centre->add(once);
    // New ones go first; a once whose time has passed is kept without a next run.
    ASSERT_EQ(centre->automations().size(), 2);
    EXPECT_EQ(centre->automations()[0].name, QStringLiteral("Passed"));
    EXPECT_FALSE(centre->automations()[0].nextRun);
    EXPECT_EQ(centre->automations()[1].nextRun, utc("2026-11-03T14:30:00Z"));

    // The same schedule and flag: the caller's next run is kept.
    Automation changed = *centre->automation(first.id);
    changed.name = QStringLiteral("Renamed");
    changed.nextRun = utc("2026-12-01T14:30:00Z");
    centre->update(changed);
    EXPECT_EQ(centre->automation(first.id)->nextRun, utc("2026-12-01T14:30:00Z"));
    // Another schedule: computed again from now.
    changed.schedule = daily(18, 0);
    centre->update(changed);
    EXPECT_EQ(centre->automation(first.id)->nextRun, utc("2026-11-02T23:00:00Z"));

    centre->setEnabled(first.id, false);
    EXPECT_FALSE(centre->automation(first.id)->nextRun);
    centre->setEnabled(first.id, true);
    EXPECT_EQ(centre->automation(first.id)->nextRun, utc("2026-11-02T23:00:00Z"));

    centre->remove(first.id);
    EXPECT_FALSE(centre->automation(first.id));
    EXPECT_EQ(saved().size(), 1);
}

// With the saves on the disk worker, a new automation waits for its own: only a saved one is
// listed, scheduled and announced; one whose save failed is not kept at all.
TEST_F(AutomationCenterTest, OnTheDiskWorkerANewAutomationIsKeptOnlyOnceItIsSaved) {
    auto disk = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
    auto centre = make({}, disk);
    int changes = 0;
    QObject::connect(centre.get(), &AutomationCenter::changed, [&] { ++changes; });
    const Automation report =
        Automation::make(QStringLiteral("Report"), QStringLiteral("Get it"), daily(9, 30));
    // A file where the automations' folder goes: nothing can be saved.
    const QString blocker = QDir(support()).filePath(QStringLiteral("Automations"));
    struct Case {
        const char* what;
        bool blocked;
    };
    for (const Case c : {Case{"a save that fails", true}, Case{"a save that works", false}}) {
        SCOPED_TRACE(c.what);
        if (c.blocked) {
            ASSERT_TRUE(QDir().mkpath(support()));
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::remove(blocker));
        }

        QCoro::Task<FileIO::WriteResult> adding = centre->add(report);
        // Handed to the worker: nothing is told until its outcome is back.
        EXPECT_FALSE(adding.isReady());
        EXPECT_TRUE(centre->automations().isEmpty());
        EXPECT_TRUE(centre->upcoming().isEmpty());
        EXPECT_EQ(changes, 0);
        EXPECT_TRUE(notices.permissions.isEmpty());
        EXPECT_FALSE(test::logText().contains(QStringLiteral(" added: Every day")));

        const FileIO::WriteResult saved = test::outcome(std::move(adding));
        EXPECT_EQ(bool(saved), !c.blocked) << saved.error.toStdString();
        const QString log = test::logText();
        if (c.blocked) {
            EXPECT_TRUE(centre->automations().isEmpty());
            EXPECT_EQ(changes, 0);
            EXPECT_TRUE(notices.permissions.isEmpty());
            EXPECT_TRUE(log.contains(QStringLiteral(" not added: it could not be saved")));
            EXPECT_FALSE(log.contains(QStringLiteral(" added: Every day")));
        } else {
            ASSERT_EQ(centre->automations().size(), 1);
            EXPECT_EQ(centre->automations()[0].nextRun, utc("2026-11-03T14:30:00Z"));
            EXPECT_EQ(this->saved(), centre->automations());
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(notices.permissions, QStringList{QStringLiteral("automations")});
            EXPECT_TRUE(log.contains(QStringLiteral(" added: Every day")));
        }
    }
}

// A save of the list that went in after the new automation's carried it too. When the new one's
// own save failed but that later one worked, the file must not keep what the answer said was
// not saved.
TEST_F(AutomationCenterTest, AnAutomationWhoseSaveFailedLeavesTheFileWhenALaterSaveCarriedIt) {
    const Automation other = automation(QStringLiteral("b2"), QStringLiteral("Other"), daily(8, 0),
                                        utc("2026-11-03T13:00:00Z"));
    auto disk = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
    auto centre = make({other}, disk);
    // A folder in the file's place: the next save fails.
    ASSERT_TRUE(QFile::remove(filePath()));
    ASSERT_TRUE(QDir().mkdir(filePath()));

    test::WorkerGate first(*disk);
    QCoro::Task<FileIO::WriteResult> adding = centre->add(
        Automation::make(QStringLiteral("Report"), QStringLiteral("Get it"), daily(9, 30)));
    test::WorkerGate second(*disk);
    first.open();
    // Its save is done (failed); the outcome has not reached the centre yet.
    second.waitUntilReached();
    centre->setEnabled(other.id, false);
    ASSERT_TRUE(QDir().rmdir(filePath()));
    second.open();

    EXPECT_FALSE(test::outcome(std::move(adding)));
    ASSERT_EQ(centre->automations().size(), 1);
    EXPECT_FALSE(centre->automations()[0].enabled);
    // Every save handed in so far is done.
    disk->sync([] {});
    EXPECT_EQ(saved(), centre->automations());
}

// The centre goes (the program quits) while a new automation is being saved: the save still
// lands and answers, through the centre and through its tool, and nothing touches the centre.
TEST_F(AutomationCenterTest, ACentreGoneBeforeItsSaveIsDoneStillSavesAndAnswers) {
    auto disk = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
    auto centre = make({}, disk);
    QCoro::Task<FileIO::WriteResult> adding = centre->add(
        Automation::make(QStringLiteral("Report"), QStringLiteral("Get it"), daily(9, 30)));
    const QJsonObject args{{QStringLiteral("name"), QStringLiteral("Payout report")},
                           {QStringLiteral("instruction"), QStringLiteral("Download it")},
                           {QStringLiteral("kind"), QStringLiteral("daily")},
                           {QStringLiteral("time"), QStringLiteral("09:30")}};
    QCoro::Task<std::optional<QString>> tool =
        centre->handle(QStringLiteral("create_automation"), args);
    centre.reset();

    EXPECT_TRUE(test::outcome(std::move(adding)));
    const std::optional<std::optional<QString>> answer = test::settle(std::move(tool));
    ASSERT_TRUE(answer && *answer);
    const QJsonObject reply = QJsonDocument::fromJson((*answer)->toUtf8()).object();
    EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(true)) << (*answer)->toStdString();
    EXPECT_EQ(reply.value(QStringLiteral("next_run")), QJsonValue(QStringLiteral("not known")));
    EXPECT_EQ(make()->automations().size(), 2);
}

TEST_F(AutomationCenterTest, UpdateKeepsTheRunsRecordedSinceTheCopyWasMade) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30),
                                   utc("2026-11-03T14:30:00Z"))});
    // A page holds a copy; meanwhile the occurrence is skipped.
    Automation stale = *centre->automation(QStringLiteral("a1"));
    centre->skip(QStringLiteral("a1"));
    stale.name = QStringLiteral("Weekly report");
    centre->update(stale);
    const Automation after = *centre->automation(QStringLiteral("a1"));
    EXPECT_EQ(after.name, QStringLiteral("Weekly report"));
    ASSERT_EQ(after.runs.size(), 1);
    EXPECT_EQ(after.runs[0].outcome, Outcome::Skipped);
    EXPECT_EQ(saved().value(0).runs.size(), 1);
}

TEST_F(AutomationCenterTest, DisablingClearsTheWaitingEntryAndEnablingComputesFromNow) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(60))});
    idle = 0;
    centre->tick();
    ASSERT_TRUE(centre->waiting().contains(QStringLiteral("a1")));
    centre->setEnabled(QStringLiteral("a1"), false);
    EXPECT_TRUE(centre->waiting().isEmpty());
    centre->setEnabled(QStringLiteral("a1"), true);
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->nextRun, utc("2026-11-03T14:30:00Z"));
}

TEST_F(AutomationCenterTest, SkipWithoutANextRunRecordsNowAndMovesOnFromNow) {
    auto centre = make(
        {automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), std::nullopt)});
    centre->skip(QStringLiteral("a1"));
    const Automation after = *centre->automation(QStringLiteral("a1"));
    EXPECT_EQ(after.runs.value(0).started, Clock::now());
    EXPECT_EQ(after.nextRun, utc("2026-11-03T14:30:00Z"));
}

TEST_F(AutomationCenterTest, TheHistoryKeepsTheNewestTwenty) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30),
                                   utc("2026-11-03T14:30:00Z"))});
    for (int i = 0; i < 21; ++i)
        centre->skip(QStringLiteral("a1"));
    const QList<AutomationRun> runs = centre->automation(QStringLiteral("a1"))->runs;
    ASSERT_EQ(runs.size(), 20);
    // Each skip moves a day on: the newest first, the oldest (the 3rd) gone.
    EXPECT_EQ(runs.first().started, utc("2026-11-23T14:30:00Z"));
    EXPECT_EQ(runs.last().started, utc("2026-11-04T14:30:00Z"));
}

TEST_F(AutomationCenterTest, UpcomingLeavesOutPausedAndUnscheduledAndKeepsListOrderForTies) {
    Automation paused = automation(QStringLiteral("p"), QStringLiteral("P"), daily(8, 0),
                                   utc("2026-11-03T13:00:00Z"));
    paused.enabled = false;
    auto centre = make({
        automation(QStringLiteral("b"), QStringLiteral("B"), daily(9, 30),
                   utc("2026-11-03T14:30:00Z")),
        paused,
        automation(QStringLiteral("n"), QStringLiteral("N"), daily(9, 30), std::nullopt),
        automation(QStringLiteral("a"), QStringLiteral("A"), daily(9, 30),
                   utc("2026-11-03T14:30:00Z")),
        automation(QStringLiteral("c"), QStringLiteral("C"), daily(7, 0),
                   utc("2026-11-03T12:00:00Z")),
    });
    QStringList order;
    for (const Automation& a : centre->upcoming())
        order << a.id;
    EXPECT_EQ(order, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(AutomationCenterTest, TheDraftAndTheWaitingListTellTheirChanges) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(10))});
    int drafts = 0, waits = 0;
    QObject::connect(centre.get(), &AutomationCenter::draftChanged, [&] { ++drafts; });
    QObject::connect(centre.get(), &AutomationCenter::waitingChanged, [&] { ++waits; });

    const AutomationCenter::Draft draft{QString(), QStringLiteral("w1")};
    centre->setDraft(draft);
    centre->setDraft(draft);
    EXPECT_EQ(drafts, 1) << "an equal draft is no change";
    EXPECT_EQ(centre->draft(), draft);
    centre->setDraft(std::nullopt);
    EXPECT_EQ(drafts, 2);

    // Due while the user types: it waits, once.
    idle = 0;
    centre->tick();
    EXPECT_EQ(waits, 1);
    centre->tick();
    EXPECT_EQ(waits, 1) << "still waiting: no change";
}

// ---- One run ----

TEST_F(AutomationCenterTest, ARunIsRecordedSavedLoggedRememberedAndNoticed) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(7200))});
    script.seconds = 75.9;
    script.result = {Outcome::Done, QStringLiteral("Saved the report.")};
    centre->tick();
    ASSERT_EQ(centre->running(), QStringLiteral("a1"));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(shown, (QList<std::optional<QString>>{QStringLiteral("Report")}));
    advance(76);
    EXPECT_FALSE(centre->running());
    EXPECT_EQ(shown.last(), std::nullopt);

    const Automation after = *centre->automation(QStringLiteral("a1"));
    ASSERT_EQ(after.runs.size(), 1);
    EXPECT_EQ(after.runs[0].outcome, Outcome::Done);
    EXPECT_EQ(after.runs[0].seconds, 75);
    EXPECT_EQ(after.runs[0].summary, QStringLiteral("Saved the report."));
    EXPECT_EQ(after.runs[0].started, utc("2026-11-02T15:00:00Z"));
    // Started two hours late: the next is tomorrow's.
    EXPECT_EQ(after.nextRun, utc("2026-11-03T14:30:00Z"));
    EXPECT_EQ(saved().value(0), after);
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Automation ") + Log::userWords(QStringLiteral("\u201CReport\u201D")) +
        QStringLiteral(" done in 75s: ") + Log::userWords(QStringLiteral("Saved the report."))));
    EXPECT_EQ(memory.added,
              QStringList{QStringLiteral("Automation \u201CReport\u201D: Saved the report.")});
    ASSERT_EQ(notices.posts.size(), 1);
    EXPECT_EQ(notices.posts[0].title, QStringLiteral("\u201CReport\u201D is done"));
    EXPECT_EQ(notices.posts[0].body, QStringLiteral("Saved the report."));
    EXPECT_FALSE(notices.posts[0].withButtons);
}

TEST_F(AutomationCenterTest, TheNextRunAfterARun) {
    enum class Next { Kept, Tomorrow, None };
    struct Case {
        const char* what;
        bool manual;
        bool enabled;
        std::optional<double> dueIn; // seconds from now
        Next expected;
    };
    const Case cases[] = {
        {"a manual run before tomorrow's occurrence keeps it", true, true, 84000, Next::Kept},
        {"a manual run of a due one consumes it", true, true, -60, Next::Tomorrow},
        {"a manual run of a paused one leaves no next run", true, false, std::nullopt, Next::None},
        {"a scheduled run consumes its occurrence", false, true, -60, Next::Tomorrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QDateTime> due =
            c.dueIn ? std::optional<QDateTime>(ago(-*c.dueIn)) : std::nullopt;
        Automation a =
            automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), due);
        a.enabled = c.enabled;
        auto centre = make({a});
        script = Script{};
        script.seconds = 600;
        // A user at the keyboard: the tick only marks it due.
        idle = c.manual ? 0 : 600;
        centre->tick();
        if (c.manual) centre->runNow(QStringLiteral("a1"));
        ASSERT_TRUE(centre->running());
        EXPECT_TRUE(centre->waiting().isEmpty());
        advance(600);
        const Automation after = *centre->automation(QStringLiteral("a1"));
        EXPECT_EQ(after.runs.size(), 1);
        switch (c.expected) {
        case Next::Kept:
            EXPECT_EQ(after.nextRun, due);
            break;
        case Next::Tomorrow:
            EXPECT_EQ(after.nextRun, utc("2026-11-03T14:30:00Z"));
            break;
        case Next::None:
            EXPECT_FALSE(after.nextRun);
            break;
        }
    }
}

TEST_F(AutomationCenterTest, ChecksFailTheRunWithoutTheRunner) {
    struct Case {
        const char* what;
        bool signedIn;
        std::optional<QString> workflow;
        QString expected;
    };
    const Case cases[] = {
        {"signed out", false, std::nullopt, AutomationCenter::signedOut},
        {"its workflow was deleted", true, QStringLiteral("gone"),
         AutomationCenter::workflowDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Automation a =
            automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(60));
        a.workflowID = c.workflow;
        auto centre = make({a});
        signedIn = c.signedIn;
        script = Script{};
        wakes = 0;
        notices.posts.clear();
        centre->tick();
        EXPECT_FALSE(centre->running());
        EXPECT_TRUE(script.calls.isEmpty());
        EXPECT_EQ(wakes, 0);
        EXPECT_TRUE(shown.isEmpty());
        const Automation after = *centre->automation(QStringLiteral("a1"));
        ASSERT_EQ(after.runs.size(), 1);
        EXPECT_EQ(after.runs[0].outcome, Outcome::Failed);
        EXPECT_EQ(after.runs[0].summary, c.expected);
        EXPECT_EQ(after.runs[0].seconds, 0);
        EXPECT_EQ(after.nextRun, utc("2026-11-03T14:30:00Z"));
        ASSERT_EQ(notices.posts.size(), 1);
        EXPECT_EQ(notices.posts[0].title, QStringLiteral("\u201CReport\u201D couldn't finish"));
        advance(60);
    }
}

TEST_F(AutomationCenterTest, TheSavedWorkflowGoesToTheRunner) {
    Workflow saved;
    saved.id = QStringLiteral("wf1");
    saved.name = QStringLiteral("Payout");
    workflows.saved = {saved};
    Automation a =
        automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(60));
    a.workflowID = QStringLiteral("wf1");
    auto centre = make({a});
    centre->tick();
    ASSERT_EQ(script.calls.size(), 1);
    EXPECT_EQ(script.calls[0].workflow, QStringLiteral("wf1"));
}

TEST_F(AutomationCenterTest, AnOpenConversationEndsAndTheRunnerStartsSevenTenthsLater) {
    auto centre = make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30),
                                   utc("2026-11-03T14:30:00Z"))});
    conversation = true;
    centre->runNow(QStringLiteral("a1"));
    EXPECT_EQ(conversationsEnded, 1);
    EXPECT_TRUE(script.calls.isEmpty());
    advance(0.69);
    EXPECT_TRUE(script.calls.isEmpty());
    advance(0.01);
    EXPECT_EQ(script.calls.size(), 1);
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Automation ") +
                                         Log::userWords(QStringLiteral("\u201CReport\u201D")) +
                                         QStringLiteral(" started (run now)")));
}

TEST_F(AutomationCenterTest, StopEndsTheRunStoppedAndNoticesIt) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(60))});
    script.seconds = 300;
    centre->tick();
    advance(10);
    centre->stop();
    advance(0.1);
    EXPECT_FALSE(centre->running());
    const Automation after = *centre->automation(QStringLiteral("a1"));
    EXPECT_EQ(after.runs.value(0).outcome, Outcome::Stopped);
    ASSERT_EQ(notices.posts.size(), 1);
    EXPECT_EQ(notices.posts[0].title, QStringLiteral("\u201CReport\u201D was stopped"));
    // A stop with nothing running does nothing, and the next run starts uncancelled.
    centre->stop();
    centre->runNow(QStringLiteral("a1"));
    advance(300);
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->runs.value(0).outcome, Outcome::Done);
}

TEST_F(AutomationCenterTest, RunNowWhileAnotherRunsQueuesNothing) {
    auto centre = make({
        automation(QStringLiteral("a"), QStringLiteral("A"), daily(9, 30),
                   utc("2026-11-03T14:30:00Z")),
        automation(QStringLiteral("b"), QStringLiteral("B"), daily(9, 30),
                   utc("2026-11-03T14:30:00Z")),
    });
    script.seconds = 10;
    centre->runNow(QStringLiteral("a"));
    centre->runNow(QStringLiteral("b"));
    advance(30);
    ASSERT_EQ(script.calls.size(), 1);
    EXPECT_EQ(script.calls[0].id, QStringLiteral("a"));
    EXPECT_TRUE(centre->automation(QStringLiteral("b"))->runs.isEmpty());
}

TEST_F(AutomationCenterTest, WithoutARunnerTheAutomationStaysDue) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(60))});
    script.noRunner = true;
    script.seconds = 10;
    centre->tick();
    EXPECT_FALSE(centre->running());
    EXPECT_TRUE(centre->waiting().contains(QStringLiteral("a1")));
    EXPECT_TRUE(centre->automation(QStringLiteral("a1"))->runs.isEmpty());
    EXPECT_TRUE(notices.posts.isEmpty());
    script.noRunner = false;
    advance(15);
    centre->tick();
    EXPECT_TRUE(centre->running());
}

TEST_F(AutomationCenterTest, AnAutomationDeletedDuringItsRunIsStoppedAndStillNoticed) {
    auto centre =
        make({automation(QStringLiteral("a1"), QStringLiteral("Report"), daily(9, 30), ago(60))});
    script.seconds = 300;
    centre->tick();
    centre->remove(QStringLiteral("a1"));
    advance(0.1);
    EXPECT_FALSE(centre->running());
    EXPECT_TRUE(centre->automations().isEmpty());
    EXPECT_TRUE(saved().isEmpty());
    ASSERT_EQ(notices.posts.size(), 1);
    EXPECT_EQ(notices.posts[0].title, QStringLiteral("\u201CReport\u201D was stopped"));
    EXPECT_EQ(memory.added.size(), 1);
}

TEST_F(AutomationCenterTest, TitlesByOutcome) {
    const std::pair<Outcome, const char*> cases[] = {
        {Outcome::Done, "\u201CX\u201D is done"},
        {Outcome::NeedsYou, "\u201CX\u201D is waiting for you"},
        {Outcome::Failed, "\u201CX\u201D couldn't finish"},
        {Outcome::Stopped, "\u201CX\u201D was stopped"},
        {Outcome::Missed, "\u201CX\u201D didn't run"},
        {Outcome::Skipped, "\u201CX\u201D was skipped"},
    };
    for (const auto& [outcome, expected] : cases)
        EXPECT_EQ(AutomationCenter::title(outcome, QStringLiteral("X")),
                  QString::fromUtf8(expected));
}

// ---- The models' side ----

TEST_F(AutomationCenterTest, TheToolAddsToTheCentreAndTheBlocksListIt) {
    auto centre = make();
    const QJsonObject args{{QStringLiteral("name"), QStringLiteral("Payout report")},
                           {QStringLiteral("instruction"), QStringLiteral("Download it")},
                           {QStringLiteral("kind"), QStringLiteral("daily")},
                           {QStringLiteral("time"), QStringLiteral("09:30")}};
    std::optional<QString> answer;
    [](AutomationCenter& centre, QJsonObject args,
       std::optional<QString>& out) -> QCoro::Task<void> {
        out = co_await centre.handle(QStringLiteral("create_automation"), std::move(args));
    }(*centre, args, answer);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->contains(QStringLiteral("\"ok\":true"))) << answer->toStdString();
    ASSERT_EQ(saved().size(), 1);
    EXPECT_EQ(saved()[0].nextRun, utc("2026-11-03T14:30:00Z"));
    EXPECT_TRUE(centre->liveBlock(QStringLiteral("Ada"))
                    .contains(QStringLiteral("Ada's automations: Payout report (every day at")));
    EXPECT_TRUE(centre->backendBlock(QStringLiteral("Ada"))
                    .contains(QStringLiteral("- Payout report: Every day at")));

    // The instruction builders read the same blocks through the centre.
    Settings settings(std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                                  QSettings::IniFormat));
    Prompts::Sources sources;
    sources.automations = centre.get();
    EXPECT_TRUE(Prompts::backend(settings, sources)
                    .contains(QStringLiteral("- Payout report: Every day at")));
    EXPECT_TRUE(Prompts::live(settings, sources)
                    .contains(QStringLiteral("'s automations: Payout report (every day at")));

    std::optional<QString> other = QStringLiteral("untouched");
    [](AutomationCenter& centre, std::optional<QString>& out) -> QCoro::Task<void> {
        out = co_await centre.handle(QStringLiteral("open_app"), QJsonObject());
    }(*centre, other);
    EXPECT_FALSE(other);
}

} // namespace

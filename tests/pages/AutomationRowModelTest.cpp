// The automation row's model over the real automation centre on virtual time: when the draft
// counts as edited, how it follows the stored record, what "Save changes" keeps, the status
// line's priority, the buttons, and the run lines.
#include "pages/AutomationRowModel.h"

#include "pages/AutomationCentreFixture.h"

#include <QVariantMap>

#include <functional>

namespace ixo {
namespace {

using Kind = AutomationSchedule::Kind;
using Outcome = AutomationRun::Outcome;
using test::utc;

class AutomationRowModelTest : public test::AutomationCentreFixture {
protected:
    std::unique_ptr<AutomationRowModel> rowOf(const QString& id, bool withIcon = false) {
        return std::make_unique<AutomationRowModel>(
            *centre, *centre->automation(id), test::newYork, clock,
            [withIcon](const QString&) { return withIcon; });
    }
    // The enabled daily automation "a1" at 9:00, next run tomorrow at 9:00.
    Automation daily() {
        return automation(QStringLiteral("a1"), QStringLiteral("Report"), 9, 0,
                          utc("2026-11-03T14:00:00Z"));
    }
};

TEST_F(AutomationRowModelTest, OnlyTheFiveEditableFieldsMakeTheDraftDirty) {
    struct Case {
        const char* what;
        std::function<void(AutomationRowModel&)> edit;
        bool dirty;
    };
    const Case cases[] = {
        {"the name", [](AutomationRowModel& r) { r.setDraftName(QStringLiteral("Weekly report")); },
         true},
        {"the instruction",
         [](AutomationRowModel& r) { r.setDraftInstruction(QStringLiteral("Do it well")); }, true},
        {"the time",
         [](AutomationRowModel& r) { r.schedule()->setTime(utc("2026-11-02T16:00:00Z")); }, true},
        {"allowRisky", [](AutomationRowModel& r) { r.setDraftAllowRisky(true); }, true},
        {"waitUntilIdle", [](AutomationRowModel& r) { r.setDraftWaitUntilIdle(false); }, true},
        {"a schedule changed and changed back",
         [](AutomationRowModel& r) {
             r.schedule()->setKind(3); // weekly: today, Monday, is chosen
             r.schedule()->toggleWeekday(2);
             r.schedule()->setKind(1);
         },
         false},
        {"a name typed and typed back",
         [](AutomationRowModel& r) {
             r.setDraftName(QStringLiteral("Repor"));
             r.setDraftName(QStringLiteral("Report"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make({daily()});
        auto row = rowOf(QStringLiteral("a1"));
        ASSERT_FALSE(row->dirty());
        ASSERT_TRUE(row->showSkip());
        c.edit(*row);
        EXPECT_EQ(row->dirty(), c.dirty);
        // Save and Discard while edited; otherwise Skip next run.
        EXPECT_EQ(row->showSkip(), !c.dirty);
        centre.reset();
    }
}

TEST_F(AutomationRowModelTest, ACleanDraftFollowsTheRecordAnEditedOneStaysUntilDiscarded) {
    make({daily()});
    auto row = rowOf(QStringLiteral("a1"));

    // Clean: a skipped run and a pause reach the draft.
    centre->skip(QStringLiteral("a1"));
    centre->setEnabled(QStringLiteral("a1"), false);
    EXPECT_EQ(row->draft(), *centre->automation(QStringLiteral("a1")));
    EXPECT_FALSE(row->showSkip()) << "paused";
    EXPECT_TRUE(row->scheduleLine().endsWith(QStringLiteral(" \u00B7 paused")));

    // Edited: the header follows the centre, the edited fields stay.
    row->setDraftName(QStringLiteral("Morning report"));
    row->schedule()->setKind(4);
    centre->setEnabled(QStringLiteral("a1"), true);
    centre->skip(QStringLiteral("a1"));
    EXPECT_TRUE(row->enabled());
    EXPECT_EQ(row->automation().runs.size(), 2);
    EXPECT_EQ(row->status(), QStringLiteral("run"));
    EXPECT_EQ(row->draftName(), QStringLiteral("Morning report"));
    EXPECT_EQ(row->draft().schedule.kind, Kind::Monthly);
    EXPECT_TRUE(row->dirty());

    row->discard();
    EXPECT_FALSE(row->dirty());
    EXPECT_EQ(row->draft(), *centre->automation(QStringLiteral("a1")));
    EXPECT_EQ(row->schedule()->schedule(), row->automation().schedule) << "the picker too";
    EXPECT_TRUE(row->showSkip());
}

TEST_F(AutomationRowModelTest, SaveKeepsRunsAndAPauseMadeWhileTheDraftWasEdited) {
    make({daily()});
    auto row = rowOf(QStringLiteral("a1"));
    row->setDraftName(QStringLiteral("Evening report"));
    row->setDraftInstruction(QStringLiteral("Write the evening report"));
    row->schedule()->setTime(utc("2026-11-02T22:30:00Z")); // 17:30 in New York
    row->setDraftAllowRisky(true);
    row->setDraftWaitUntilIdle(false);

    // Meanwhile: a run is recorded and the header's switch pauses it.
    centre->skip(QStringLiteral("a1"));
    centre->setEnabled(QStringLiteral("a1"), false);
    ASSERT_TRUE(row->dirty());

    row->save();

    for (const Automation& stored : {*centre->automation(QStringLiteral("a1")), saved().value(0)}) {
        EXPECT_EQ(stored.name, QStringLiteral("Evening report"));
        EXPECT_EQ(stored.instruction, QStringLiteral("Write the evening report"));
        EXPECT_EQ(stored.schedule.hour, 17);
        EXPECT_EQ(stored.schedule.minute, 30);
        EXPECT_TRUE(stored.allowRisky);
        EXPECT_FALSE(stored.waitUntilIdle);
        EXPECT_FALSE(stored.enabled) << "the pause survives";
        EXPECT_EQ(stored.nextRun, std::nullopt) << "paused: nothing scheduled";
        ASSERT_EQ(stored.runs.size(), 1) << "the run survives";
        EXPECT_EQ(stored.runs.first().outcome, Outcome::Skipped);
    }
    EXPECT_FALSE(row->dirty());
    EXPECT_EQ(row->draft(), *centre->automation(QStringLiteral("a1")));

    // Enabled again, the new time is the next run.
    centre->setEnabled(QStringLiteral("a1"), true);
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->nextRun, utc("2026-11-02T22:30:00Z"));
}

TEST_F(AutomationRowModelTest, SaveStoresTheNameAsTypedBlankTooAndAGoneAutomationIsLeft) {
    make({daily(), automation(QStringLiteral("b2"), QStringLiteral("Other"))});
    auto row = rowOf(QStringLiteral("a1"));
    // No name is made up from the instruction: the header shows what the user left.
    for (const QString& name : {QStringLiteral("   "), QString(), QStringLiteral("Plants ")}) {
        SCOPED_TRACE(name.toStdString());
        row->setDraftName(name);
        row->setDraftInstruction(QStringLiteral("Water the plants. Then rest."));
        row->save();
        EXPECT_EQ(centre->automation(QStringLiteral("a1"))->name, name);
        EXPECT_EQ(saved().value(0).name, name);
        EXPECT_EQ(row->name(), name);
        EXPECT_FALSE(row->dirty());
    }

    auto other = rowOf(QStringLiteral("b2"));
    other->setDraftName(QStringLiteral("Renamed"));
    centre->remove(QStringLiteral("b2"));
    other->save();
    EXPECT_EQ(centre->automations().size(), 1) << "nothing comes back";
    EXPECT_EQ(other->name(), QStringLiteral("Other")) << "the last record stays shown";
}

TEST_F(AutomationRowModelTest, AStoredDayOfMonthOutsideTheMonthShowsRawAndStays) {
    Automation monthly = daily();
    monthly.schedule = test::schedule(Kind::Monthly, 9, 0, {}, 40);
    make({monthly});
    auto row = rowOf(QStringLiteral("a1"));
    EXPECT_FALSE(row->dirty());
    EXPECT_EQ(row->schedule()->dayOfMonth(), 40);

    row->setDraftName(QStringLiteral("Rent"));
    row->save();
    EXPECT_EQ(centre->automation(QStringLiteral("a1"))->schedule.dayOfMonth, 40);
    EXPECT_EQ(saved().value(0).schedule.dayOfMonth, 40);
    EXPECT_FALSE(row->dirty());
}

TEST_F(AutomationRowModelTest, StatusRunningBeforeWaitingBeforeTheNewestRun) {
    Automation due =
        automation(QStringLiteral("d1"), QStringLiteral("Due"), 9, 0, utc("2026-11-02T14:59:00Z"));
    Automation done = automation(QStringLiteral("r1"), QStringLiteral("Ran"));
    done.runs = {run(QStringLiteral("n"), "2026-11-02T14:55:00Z", 30, Outcome::Done,
                     QStringLiteral("Sent it.")),
                 run(QStringLiteral("o"), "2026-11-01T14:55:00Z", 30, Outcome::Failed,
                     QStringLiteral("Old."))};
    Automation idleOne = automation(QStringLiteral("i1"), QStringLiteral("Idle"));
    make({due, done, idleOne});
    auto dueRow = rowOf(QStringLiteral("d1"));
    auto doneRow = rowOf(QStringLiteral("r1"));
    auto idleRow = rowOf(QStringLiteral("i1"));

    EXPECT_EQ(idleRow->status(), QString()) << "no runs, not due: name and schedule only";
    EXPECT_TRUE(idleRow->runs().isEmpty());
    EXPECT_EQ(doneRow->status(), QStringLiteral("run"));
    EXPECT_EQ(doneRow->statusText(), QStringLiteral("Done 5 minutes ago \u00B7 Sent it."));

    // The user is busy: the due one waits.
    idle = 0;
    centre->tick();
    EXPECT_EQ(dueRow->status(), QStringLiteral("waiting"));
    EXPECT_EQ(dueRow->statusText(), AutomationRowModel::waitingText);

    // Running it by hand: running, with Stop; every other row's Run now is off.
    dueRow->runNow();
    EXPECT_EQ(dueRow->status(), QStringLiteral("running"));
    EXPECT_EQ(dueRow->statusText(), QStringLiteral("Running now \u00B7 Esc stops it"));
    EXPECT_TRUE(dueRow->running());
    EXPECT_FALSE(doneRow->running());
    EXPECT_FALSE(doneRow->runNowEnabled());
    EXPECT_FALSE(idleRow->runNowEnabled());
    doneRow->stop(); // not the running one: nothing
    EXPECT_EQ(centre->running(), QStringLiteral("d1"));

    dueRow->stop();
    advance(1);
    EXPECT_EQ(centre->running(), std::nullopt);
    EXPECT_EQ(dueRow->status(), QStringLiteral("run"));
    EXPECT_EQ(dueRow->statusRun().value(QStringLiteral("lead")).toString(),
              QStringLiteral("Stopped just now"));
    EXPECT_TRUE(idleRow->runNowEnabled());
}

TEST_F(AutomationRowModelTest, RunLines) {
    const AutomationText words(test::newYork, clock);
    struct Case {
        const char* what;
        AutomationRun run;
        bool compact;
        const char* text;
    };
    const Case cases[] = {
        {"full, with its duration",
         run(QStringLiteral("x"), "2026-11-02T14:55:00Z", 150, Outcome::Done, "Sent it."), false,
         "Done 5 minutes ago \u00B7 2 min 30 s \u00B7 Sent it."},
        {"compact: no duration",
         run(QStringLiteral("x"), "2026-11-02T14:55:00Z", 150, Outcome::Done, "Sent it."), true,
         "Done 5 minutes ago \u00B7 Sent it."},
        {"0 seconds: no duration",
         run(QStringLiteral("x"), "2026-11-02T14:59:30Z", 0, Outcome::Skipped, "Skipped."), false,
         "Skipped just now \u00B7 Skipped."},
        {"failed, three hours ago",
         run(QStringLiteral("x"), "2026-11-02T12:00:00Z", 61, Outcome::Failed, "No network."),
         false, "Couldn't finish 3 hours ago \u00B7 1 min 1 s \u00B7 No network."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantMap line = AutomationRowModel::runLine(c.run, c.compact, words);
        EXPECT_EQ(line.value(QStringLiteral("text")).toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(line.value(QStringLiteral("icon")).toString(),
                  AutomationText::icon(c.run.outcome));
        EXPECT_EQ(line.value(QStringLiteral("color")).toString(),
                  AutomationText::color(c.run.outcome));
    }

    // A summary is shown as written, never read as markup.
    const QVariantMap marked =
        AutomationRowModel::runLine(run(QStringLiteral("x"), "2026-11-02T14:55:00Z", 0,
                                        Outcome::Done, QStringLiteral("<img src=x> & <b>bold</b>")),
                                    false, words);
    const QString rich = marked.value(QStringLiteral("richText")).toString();
    EXPECT_TRUE(rich.contains(QStringLiteral("&lt;img src=x&gt; &amp; &lt;b&gt;bold&lt;/b&gt;")));
    EXPECT_FALSE(rich.contains(QStringLiteral("<img")));
}

TEST_F(AutomationRowModelTest, TheHistoryListsTheSixNewestOfTwentyRuns) {
    Automation busy = daily();
    for (int i = 0; i < Automation::maxRuns; ++i)
        busy.runs.append(AutomationRun{QStringLiteral("run%1").arg(i),
                                       utc("2026-11-02T14:00:00Z").addSecs(-3600 * i), 10,
                                       Outcome::Done, QStringLiteral("Run %1.").arg(i)});
    make({busy});
    auto row = rowOf(QStringLiteral("a1"));
    const QVariantList runs = row->runs();
    ASSERT_EQ(runs.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(runs[i].toMap().value(QStringLiteral("id")).toString(),
                  QStringLiteral("run%1").arg(i));
    EXPECT_EQ(row->statusText(), QStringLiteral("Done 1 hour ago \u00B7 Run 0."));
}

TEST_F(AutomationRowModelTest, TheWorkflowNamesTheInstructionAndGivesTheIconWhenInstalled) {
    make({daily()});
    Workflow workflow;
    workflow.id = QStringLiteral("w1");
    workflow.name = QStringLiteral("Invoice run");
    workflow.app = QStringLiteral("Firefox ESR");

    auto row = rowOf(QStringLiteral("a1"), true);
    EXPECT_EQ(row->instructionLabel(), QStringLiteral("What Ixo does"));
    EXPECT_EQ(row->instructionPlaceholder(), QStringLiteral("What should Ixo do?"));
    EXPECT_EQ(row->iconApp(), QString()) << "no workflow: the clock";

    row->setWorkflow(workflow);
    EXPECT_EQ(row->instructionLabel(),
              QStringLiteral("Runs your workflow \u201CInvoice run\u201D with"));
    EXPECT_EQ(row->instructionPlaceholder(), QStringLiteral("Details for each run (optional)"));
    EXPECT_EQ(row->iconApp(), QStringLiteral("Firefox ESR"));

    auto uninstalled = rowOf(QStringLiteral("a1"), false);
    uninstalled->setWorkflow(workflow);
    EXPECT_EQ(uninstalled->iconApp(), QString()) << "not installed: the clock";
}

} // namespace
} // namespace ixo

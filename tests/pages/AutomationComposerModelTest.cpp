// The new-automation composer over the real automation centre and workflow store on a
// temporary support folder, on virtual time in New York (Saturday 7 March 2026, 10:00 EST):
// when Create is possible, the texts that follow the chosen workflow, examples, drafts, the
// record it creates (and the file that keeps it) and the fresh state afterwards.
#include "pages/AutomationComposerModel.h"

#include "base/AppPaths.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "routines/AutomationCenter.h"
#include "routines/AutomationFile.h"
#include "support/EventLoop.h"
#include "support/LogFolder.h"
#include "support/NewYork.h"
#include "support/VirtualClock.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace ixo {
namespace {

using Kind = AutomationSchedule::Kind;

using test::newYork;
using test::ny;

Workflow workflow(const QString& id, const QString& name, const QStringList& inputs = {}) {
    Workflow made;
    made.id = id;
    made.name = name;
    made.summary = QStringLiteral("Does ") + name;
    for (const QString& input : inputs)
        made.inputs.append(WorkflowInput{input, QStringLiteral("a value"), QString(), true});
    made.steps.append(WorkflowStep{QStringLiteral("s1"), QStringLiteral("Open it"), {}, {}, {}});
    return made;
}

class AutomationComposerModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("log")));
        AutomationCenter::Parts parts;
        parts.support = support();
        parts.calendar = [] { return newYork; };
        center = std::make_unique<AutomationCenter>(std::move(parts));
        workflows = std::make_unique<FileWorkflowStore>(support());
        ASSERT_TRUE(test::outcome(workflows->save(
            workflow(QStringLiteral("client-report-1a2b"), QStringLiteral("Client report"),
                     {QStringLiteral("start_date"), QStringLiteral("client")}))));
        ASSERT_TRUE(test::outcome(workflows->save(
            workflow(QStringLiteral("backup-9f9f"), QStringLiteral("Back up the photos")))));
    }

    QString support() const { return folder.filePath(QStringLiteral("support")); }

    std::unique_ptr<AutomationComposerModel> make() {
        auto model =
            std::make_unique<AutomationComposerModel>(*center, workflows.get(), newYork, clock);
        QObject::connect(model.get(), &AutomationComposerModel::done, [this] { ++dones; });
        return model;
    }

    // What the automations file holds now.
    QList<Automation> saved() const {
        QFile in(QDir(support()).filePath(AutomationFile::relativePath));
        if (!in.open(QIODevice::ReadOnly)) return {};
        return Automation::listFromJson(QJsonDocument::fromJson(in.readAll()).array())
            .value_or(QList<Automation>());
    }

    static void expectFresh(const AutomationComposerModel& model) {
        EXPECT_EQ(model.instruction(), QString());
        EXPECT_EQ(model.workflowID(), QString());
        EXPECT_EQ(model.schedule(), AutomationSchedule::standard());
        EXPECT_TRUE(model.waitUntilIdle());
        EXPECT_FALSE(model.allowRisky());
    }

    test::LogFolder folder;
    test::VirtualClock clock{ny(3, 7, 10)};
    std::unique_ptr<AutomationCenter> center;
    std::unique_ptr<FileWorkflowStore> workflows;
    int dones = 0;
};

TEST_F(AutomationComposerModelTest, ValidNeedsSomethingToDoOnAScheduleThatRuns) {
    AutomationSchedule noDays = AutomationSchedule::standard();
    noDays.weekdays.clear();
    AutomationSchedule passed = AutomationSchedule::standard();
    passed.kind = Kind::Once;
    passed.date = ny(3, 7, 0);
    passed.hour = 9; // an hour ago
    AutomationSchedule laterToday = passed;
    laterToday.hour = 17;
    laterToday.minute = 45;

    struct Case {
        const char* what;
        QString instruction;
        QString workflowID;
        AutomationSchedule schedule;
        bool valid;
    };
    const Case cases[] = {
        {"nothing", "", "", AutomationSchedule::standard(), false},
        {"blank", " \n\t ", "", AutomationSchedule::standard(), false},
        {"text", "Water the plants", "", AutomationSchedule::standard(), true},
        {"workflow alone", "", "backup-9f9f", AutomationSchedule::standard(), true},
        {"a workflow not saved", "", "gone-0000", AutomationSchedule::standard(), false},
        {"weekly without days", "Water the plants", "", noDays, false},
        {"once, passed", "Water the plants", "backup-9f9f", passed, false},
        {"once, later today", "Water the plants", "", laterToday, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = make();
        model->setInstruction(c.instruction);
        model->setWorkflowID(c.workflowID);
        model->picker()->setSchedule(c.schedule);
        EXPECT_EQ(model->valid(), c.valid);
        // Create checks for itself: nothing is added while it is not possible.
        EXPECT_EQ(model->create(), c.valid);
    }
    EXPECT_EQ(center->automations().size(), 3);
    EXPECT_EQ(saved().size(), 3);
    EXPECT_EQ(dones, 3);
}

TEST_F(AutomationComposerModelTest, TextsFollowTheChosenWorkflowAndFallBackWhenItIsDeleted) {
    auto model = make();
    const QString typedHint = QStringLiteral(
        "e.g. Download this week's Stripe payout report and save it to the Finance folder in "
        "Google Drive");
    EXPECT_EQ(model->instructionLabel(), QStringLiteral("What should Ixo do?"));
    EXPECT_EQ(model->workflowLabel(), QStringLiteral("Or run one of your workflows"));
    EXPECT_EQ(model->placeholder(), typedHint);
    EXPECT_TRUE(model->examplesShown());
    EXPECT_EQ(model->exampleTitles(), QStringList({"Payout report to Drive", "Morning email triage",
                                                   "Tomorrow's agenda", "Monthly invoices"}));

    // "None" first, then the store's workflows in its order.
    QStringList values, titles;
    for (const QVariant& option : model->workflowOptions()) {
        values.append(ChoiceOption::from(option).value.toString());
        titles.append(ChoiceOption::from(option).title);
    }
    QStringList storeOrder{QString()}, storeNames{QStringLiteral("None, do what I wrote")};
    for (const Workflow& saved : workflows->workflows()) {
        storeOrder.append(saved.id);
        storeNames.append(saved.name);
    }
    EXPECT_EQ(values, storeOrder);
    EXPECT_EQ(titles, storeNames);

    // A single space hides the examples.
    model->setInstruction(QStringLiteral(" "));
    EXPECT_FALSE(model->examplesShown());
    model->setInstruction(QString());

    model->setWorkflowID(QStringLiteral("client-report-1a2b"));
    EXPECT_EQ(model->instructionLabel(), QStringLiteral("Details for each run (optional)"));
    EXPECT_EQ(model->workflowLabel(), QStringLiteral("Runs your workflow"));
    EXPECT_EQ(model->placeholder(), QStringLiteral("e.g. start date, client"));
    EXPECT_FALSE(model->examplesShown());
    EXPECT_TRUE(model->valid());

    model->setWorkflowID(QStringLiteral("backup-9f9f"));
    EXPECT_EQ(model->placeholder(), QStringLiteral("Anything Ixo should know for this run"));

    // Deleted while chosen: the id stays, everything else reads as no workflow.
    int changes = 0;
    QObject::connect(model.get(), &AutomationComposerModel::changed, [&] { ++changes; });
    workflows->remove(QStringLiteral("backup-9f9f"));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(model->workflowID(), QStringLiteral("backup-9f9f"));
    EXPECT_FALSE(model->hasWorkflow());
    EXPECT_EQ(model->instructionLabel(), QStringLiteral("What should Ixo do?"));
    EXPECT_EQ(model->placeholder(), typedHint);
    EXPECT_TRUE(model->examplesShown());
    EXPECT_FALSE(model->valid());

    // No saved workflows: no choices, so no picker row.
    workflows->remove(QStringLiteral("client-report-1a2b"));
    EXPECT_TRUE(model->workflowOptions().isEmpty());
}

TEST_F(AutomationComposerModelTest, AnExampleSetsTheTextAndScheduleOnly) {
    auto model = make();
    model->setWorkflowID(QStringLiteral("gone-0000"));
    model->setWaitUntilIdle(false);
    model->setAllowRisky(true);
    model->pickExample(1);
    EXPECT_EQ(model->instruction(), AutomationComposerModel::examples().at(1).instruction);
    EXPECT_EQ(model->schedule().kind, Kind::Weekdays);
    EXPECT_EQ(model->schedule().hour, 8);
    EXPECT_EQ(model->schedule().minute, 30);
    EXPECT_TRUE(model->schedule().weekdays.isEmpty());
    EXPECT_EQ(model->workflowID(), QStringLiteral("gone-0000"));
    EXPECT_FALSE(model->waitUntilIdle());
    EXPECT_TRUE(model->allowRisky());
    EXPECT_FALSE(model->examplesShown());
    // The picker's own view of the schedule moved with it.
    EXPECT_EQ(model->picker()->kind(), 2);

    model->pickExample(9);
    EXPECT_EQ(model->schedule().kind, Kind::Weekdays);
}

TEST_F(AutomationComposerModelTest, CreateNamesItAndTheCentreAndFileKeepIt) {
    const QString invoices = AutomationComposerModel::examples().at(3).instruction;
    struct Case {
        const char* what;
        QString instruction;
        QString workflowID;
        QString name;
        QString stored;
        std::optional<QString> storedWorkflow;
    };
    const Case cases[] = {
        {"a workflow only", "", "client-report-1a2b", "Client report", "", "client-report-1a2b"},
        {"an example's text", "  " + invoices + "\n", "", "Monthly invoices", invoices,
         std::nullopt},
        {"typed text", "water the plants on the balcony and in the hall today. Then rest", "",
         "Water the plants on the balcony and…",
         "water the plants on the balcony and in the hall today. Then rest", std::nullopt},
        {"a workflow wins over an example", invoices, "backup-9f9f", "Back up the photos", invoices,
         "backup-9f9f"},
    };
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = make();
        model->setInstruction(c.instruction);
        model->setWorkflowID(c.workflowID);
        model->setWaitUntilIdle(false);
        model->setAllowRisky(true);
        model->picker()->toggleWeekday(6);
        const int before = dones;
        ASSERT_TRUE(model->create());
        EXPECT_EQ(dones, before + 1);
        expectFresh(*model);

        const Automation made = center->automations().first();
        EXPECT_TRUE(hex.match(made.id).hasMatch()) << made.id.toStdString();
        EXPECT_EQ(made.name, c.name);
        EXPECT_EQ(made.instruction, c.stored);
        EXPECT_EQ(made.workflowID, c.storedWorkflow);
        EXPECT_EQ(made.schedule.weekdays, QList<int>({2, 6}));
        EXPECT_TRUE(made.enabled);
        EXPECT_FALSE(made.waitUntilIdle);
        EXPECT_TRUE(made.allowRisky);
        EXPECT_TRUE(made.runs.isEmpty());
        EXPECT_EQ(made.createdAt, ny(3, 7, 10));
        // The centre worked out the first run: Monday the 9th, 9:00 EDT.
        EXPECT_EQ(made.nextRun, ny(3, 9, 9));
        EXPECT_EQ(saved().first(), made);
    }
    EXPECT_EQ(saved().size(), 4);
}

TEST_F(AutomationComposerModelTest, NewIdsNeverRepeatAStoredOne) {
    Automation stored = Automation::make(QStringLiteral("Old"), QStringLiteral("Old one"),
                                         AutomationSchedule::standard());
    stored.id = QStringLiteral("0badcafe");
    center->add(stored);

    auto model = make();
    QStringList drawn{QStringLiteral("0badcafe"), QStringLiteral("NOT-HEX!"),
                      QStringLiteral("1234abcd")};
    model->newId = [&] { return drawn.takeFirst(); };
    model->setInstruction(QStringLiteral("Water the plants"));
    ASSERT_TRUE(model->create());
    EXPECT_EQ(center->automations().first().id, QStringLiteral("1234abcd"));

    // A source that only ever gives a stored id: nothing is created and nothing is lost.
    model->newId = [] { return QStringLiteral("1234abcd"); };
    model->setInstruction(QStringLiteral("Feed the cat"));
    EXPECT_FALSE(model->create());
    EXPECT_EQ(model->instruction(), QStringLiteral("Feed the cat"));
    EXPECT_EQ(center->automations().size(), 2);
}

TEST_F(AutomationComposerModelTest, DraftsReplaceTheTextAndWorkflowOnce) {
    // Set before the composer opens.
    center->setDraft(AutomationCenter::Draft{QStringLiteral("Send the weekly numbers"),
                                             QStringLiteral("client-report-1a2b")});
    auto model = make();
    EXPECT_EQ(model->instruction(), QStringLiteral("Send the weekly numbers"));
    EXPECT_EQ(model->workflowID(), QStringLiteral("client-report-1a2b"));
    EXPECT_FALSE(center->draft().has_value());

    // Set while it is open: the text and workflow are replaced, the rest stays.
    model->setAllowRisky(true);
    model->picker()->setKind(1);
    center->setDraft(AutomationCenter::Draft{QStringLiteral("Tidy the desktop"), std::nullopt});
    EXPECT_EQ(model->instruction(), QStringLiteral("Tidy the desktop"));
    EXPECT_EQ(model->workflowID(), QString());
    EXPECT_TRUE(model->allowRisky());
    EXPECT_EQ(model->schedule().kind, Kind::Daily);
    EXPECT_FALSE(center->draft().has_value());
    // Taken once: asking again changes nothing.
    model->setInstruction(QStringLiteral("typed since"));
    model->takeDraft();
    EXPECT_EQ(model->instruction(), QStringLiteral("typed since"));

    // A draft naming a workflow deleted since: no workflow.
    center->setDraft(
        AutomationCenter::Draft{QStringLiteral("Run it"), QStringLiteral("deleted-0000")});
    EXPECT_EQ(model->instruction(), QStringLiteral("Run it"));
    EXPECT_EQ(model->workflowID(), QString());
}

// A composer's model may outlive its view: QML keeps what it was handed until its collector
// runs. Whoever owns it, a model whose view is gone leaves the next draft to the composer that
// opens next.
TEST_F(AutomationComposerModelTest, AModelWhoseViewIsGoneTakesNoMoreDrafts) {
    QJSEngine engine;
    QObject keeper;
    struct Owner {
        const char* name;
        std::function<AutomationComposerModel*(std::unique_ptr<AutomationComposerModel>)> keep;
    };
    std::unique_ptr<AutomationComposerModel> ours;
    const Owner owners[] = {
        {"held here",
         [&](std::unique_ptr<AutomationComposerModel> model) {
             ours = std::move(model);
             return ours.get();
         }},
        {"a parent's child",
         [&](std::unique_ptr<AutomationComposerModel> model) {
             model->setParent(&keeper);
             return model.release();
         }},
        {"the script engine's",
         [&](std::unique_ptr<AutomationComposerModel> model) {
             AutomationComposerModel* kept = model.release();
             engine.globalObject().setProperty(QStringLiteral("composer"), engine.newQObject(kept));
             EXPECT_EQ(QJSEngine::objectOwnership(kept), QJSEngine::JavaScriptOwnership);
             return kept;
         }},
    };
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.name);
        auto view = std::make_unique<QObject>();
        auto made = make();
        made->showIn(view.get());
        AutomationComposerModel* left = owner.keep(std::move(made));
        center->setDraft(AutomationCenter::Draft{QString(), QStringLiteral("backup-9f9f")});
        EXPECT_EQ(left->workflowID(), QStringLiteral("backup-9f9f"));
        EXPECT_FALSE(center->draft().has_value());

        view.reset();
        center->setDraft(AutomationCenter::Draft{QString(), QStringLiteral("client-report-1a2b")});
        EXPECT_EQ(left->workflowID(), QStringLiteral("backup-9f9f"));
        ASSERT_TRUE(center->draft().has_value());

        QObject next;
        auto opened = make();
        opened->showIn(&next);
        EXPECT_EQ(opened->workflowID(), QStringLiteral("client-report-1a2b"));
        EXPECT_FALSE(center->draft().has_value());
    }
}

// A save that fails adds nothing and says why, in the words of the cause that was met (here a
// file stands where the automations' folder goes, or the folder may not be written); the draft
// stays for another try, which works once the save can.
TEST_F(AutomationComposerModelTest, ASaveThatFailsAddsNothingAndSaysWhy) {
    const QString folder = QDir(support()).filePath(QStringLiteral("Automations"));
    struct Case {
        const char* what;
        // Blocks the save; false where it cannot (the permissions of a folder don't hold for
        // the superuser).
        std::function<bool()> block;
        std::function<void()> unblock;
        const char* says;
    };
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions was = QFileInfo(support()).permissions();
    const Case cases[] = {
        {"a file in the folder's place",
         [&] {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         },
         [&] { QFile::remove(folder); }, "a file stands where its folder should be"},
        {"a support folder that may not be written",
         [&] {
             QDir(folder).removeRecursively();
             if (!QFile::setPermissions(support(), readOnly)) return false;
             return !QFileInfo(support()).isWritable();
         },
         [&] { QFile::setPermissions(support(), was); }, "it isn't allowed to write to its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.block()) {
            c.unblock();
            std::cout << "[ SKIPPED  ] " << c.what << ": can't be set up for this user\n";
            continue;
        }
        const int donesBefore = dones;
        const qsizetype before = center->automations().size();
        auto model = make();
        model->setInstruction(QStringLiteral("Water the plants"));
        EXPECT_FALSE(model->create());
        EXPECT_EQ(dones, donesBefore) << "the composer stays open";
        EXPECT_EQ(center->automations().size(), before);
        EXPECT_TRUE(model->saveError().startsWith(u"Ixo couldn't save this automation"))
            << model->saveError().toStdString();
        EXPECT_TRUE(model->saveError().contains(QString::fromUtf8(c.says)))
            << model->saveError().toStdString();
        EXPECT_FALSE(model->saveError().contains(u"free space")) << "not a full disk";
        EXPECT_EQ(model->instruction(), QStringLiteral("Water the plants"));

        c.unblock();
        EXPECT_TRUE(model->create());
        EXPECT_EQ(dones, donesBefore + 1);
        EXPECT_EQ(model->saveError(), QString());
        ASSERT_EQ(center->automations().size(), before + 1);
        EXPECT_EQ(saved(), center->automations());
    }
}

// With the centre saving on the disk worker, the composer stays open while the new automation
// is saved, creates nothing more meanwhile, and closes only once it is saved; a save that
// failed keeps the draft and says why.
TEST_F(AutomationComposerModelTest, OnTheDiskWorkerTheComposerClosesOnlyOnceTheAutomationIsSaved) {
    auto disk = std::make_shared<Worker>(QStringLiteral("ixo.disk"));
    AutomationCenter::Parts parts;
    parts.support = support();
    parts.calendar = [] { return newYork; };
    parts.disk = disk;
    center = std::make_unique<AutomationCenter>(std::move(parts));
    // A file where the automations' folder goes: nothing can be saved.
    const QString blocker = QDir(support()).filePath(QStringLiteral("Automations"));
    struct Case {
        const char* what;
        bool blocked;
    };
    for (const Case c : {Case{"a save that fails", true}, Case{"a save that works", false}}) {
        SCOPED_TRACE(c.what);
        if (c.blocked) {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::remove(blocker));
        }
        auto model = make();
        model->setInstruction(QStringLiteral("Water the plants"));
        const int before = dones;
        EXPECT_TRUE(model->create());
        EXPECT_TRUE(model->saving());
        EXPECT_EQ(dones, before);
        EXPECT_FALSE(model->create()) << "a second one while the first is saved";
        ASSERT_TRUE(test::waitUntil([&] { return !model->saving(); }));
        if (c.blocked) {
            EXPECT_EQ(dones, before);
            EXPECT_TRUE(model->saveError().startsWith(
                u"Ixo couldn't save this automation: a file stands where its folder should be."))
                << model->saveError().toStdString();
            EXPECT_EQ(model->instruction(), QStringLiteral("Water the plants"));
            EXPECT_TRUE(center->automations().isEmpty());
        } else {
            EXPECT_EQ(dones, before + 1);
            expectFresh(*model);
            ASSERT_EQ(center->automations().size(), 1);
            EXPECT_EQ(saved(), center->automations());
        }
    }
}

TEST_F(AutomationComposerModelTest, CancelStartsOverWithoutAddingAnything) {
    auto model = make();
    model->setInstruction(QStringLiteral("Water the plants"));
    model->setWorkflowID(QStringLiteral("backup-9f9f"));
    model->setWaitUntilIdle(false);
    model->setAllowRisky(true);
    model->picker()->setKind(4);
    model->cancel();
    expectFresh(*model);
    EXPECT_EQ(dones, 1);
    EXPECT_TRUE(center->automations().isEmpty());
}

} // namespace
} // namespace ixo

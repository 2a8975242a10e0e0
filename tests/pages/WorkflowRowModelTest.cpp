// A workflow row over the real workflow store in a temporary support folder, on virtual time:
// the header's line, what counts as an unsaved edit, what a save writes to the file, new step
// ids, the hovered step, a draft that follows the store only while clean, and a save the store
// could not write.
#include "pages/WorkflowRowModel.h"

#include "base/AppPaths.h"
#include "base/Json.h"
#include "base/Worker.h"
#include "format/DateTexts.h"
#include "knowledge/FileWorkflowStore.h"
#include "support/EventLoop.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using namespace std::chrono_literals;

const QDateTime start(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC);

WorkflowStep step(const char* id, const char* instruction, bool confirm = false) {
    WorkflowStep s;
    s.id = QString::fromLatin1(id);
    s.instruction = QString::fromUtf8(instruction);
    s.confirm = confirm;
    return s;
}

WorkflowInput input(const char* name, bool required, const char* description = "") {
    return WorkflowInput{QString::fromLatin1(name), QString::fromUtf8(description), {}, required};
}

Workflow invoice() {
    Workflow w;
    w.id = QStringLiteral("file-invoice-1a2b");
    w.name = QStringLiteral("File an invoice");
    w.summary = QStringLiteral("Files a supplier's invoice in the books.");
    w.app = QStringLiteral("Firefox ESR");
    w.steps = {step("s1", "Open the books"), step("s2", "Type the amount"),
               step("s3", "Press Submit", true)};
    w.createdAt = w.updatedAt = start.addDays(-3);
    w.version = 4;
    return w;
}

// Draws the given UUID texts in turn, then the last one again and again.
WorkflowRowModel::Uuids drawing(QStringList texts) {
    auto left = std::make_shared<QStringList>(std::move(texts));
    return [left] { return left->size() > 1 ? left->takeFirst() : left->first(); };
}

class WorkflowRowModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        AppPaths::overrideSupport(temp.filePath(QStringLiteral("log")));
        store = std::make_unique<FileWorkflowStore>(temp.filePath(QStringLiteral("support")));
        ASSERT_TRUE(test::outcome(store->save(invoice())));
    }

    std::unique_ptr<WorkflowRowModel> rowFor(const QString& id,
                                             WorkflowRowModel::Uuids uuids = {}) {
        auto row = std::make_unique<WorkflowRowModel>(*store, dates, *store->find(id), nullptr,
                                                      std::move(uuids));
        // As the page does: the row follows what the store publishes.
        QObject::connect(store.get(), &FileWorkflowStore::workflowsChanged, row.get(),
                         [this, r = row.get(), id] {
                             if (auto now = store->find(id)) r->setWorkflow(*now);
                         });
        return row;
    }

    QJsonObject fileOf(const QString& id) const {
        QFile file(QDir(store->directory()).filePath(id + ".json"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    static QStringList instructions(const QList<WorkflowStep>& steps) {
        QStringList texts;
        for (const WorkflowStep& s : steps)
            texts << s.instruction;
        return texts;
    }

    test::VirtualClock clock{start};
    DateTexts dates{QStringLiteral("America/New_York"), QStringLiteral("en_US"), clock};
    test::LogFolder temp;
    std::unique_ptr<FileWorkflowStore> store;
};

TEST_F(WorkflowRowModelTest, MetaSaysStepsRequiredInputsAndRuns) {
    const auto with = [](qsizetype steps, QList<WorkflowInput> inputs, std::int64_t runs,
                         std::optional<QDateTime> last) {
        Workflow w = invoice();
        w.steps.resize(steps);
        w.inputs = std::move(inputs);
        w.runCount = runs;
        w.lastRunAt = last;
        return w;
    };
    const struct {
        const char* name;
        Workflow workflow;
        QString meta;
    } cases[] = {
        {"one step, nothing else", with(1, {}, 0, {}), "1 step · not run yet"},
        {"no steps is plural", with(0, {}, 0, {}), "0 steps · not run yet"},
        {"required inputs with spaces, optional ones left out",
         with(2, {input("start_date", true), input("note", false), input("client_name", true)}, 0,
              {}),
         "2 steps · needs start date, client name · not run yet"},
        {"only optional inputs", with(2, {input("note", false)}, 0, {}), "2 steps · not run yet"},
        {"runs without a time", with(3, {}, 3, {}), "3 steps · ran 3×"},
        {"runs with the last one's time", with(3, {}, 3, start.addSecs(-2 * 3600)),
         "3 steps · ran 3×, last 2 hours ago"},
        {"a negative run count from a file", with(3, {}, -2, {}), "3 steps · not run yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkflowRowModel::metaOf(c.workflow, dates), c.meta);
    }
}

TEST_F(WorkflowRowModelTest, ChipsStartAndPhrasesReadTheStoredWorkflow) {
    EXPECT_EQ(WorkflowRowModel::chipText(input("start_date", true)), "start date");
    EXPECT_EQ(WorkflowRowModel::chipText(input("po_number", false)), "po number (optional)");
    EXPECT_EQ(WorkflowRowModel::phraseLineOf({"a", "b", "c", "d", "e"}),
              "\u201Ca\u201D   \u201Cb\u201D   \u201Cc\u201D");
    EXPECT_EQ(WorkflowRowModel::phraseLineOf({}), "");

    Workflow w = invoice();
    w.startURL = QStringLiteral("https://books.example.com/new");
    w.notes = {QStringLiteral("Use the blue button.")};
    ASSERT_TRUE(test::outcome(store->save(w)));
    auto row = rowFor(w.id);
    EXPECT_EQ(row->startText(), w.startURL);
    EXPECT_TRUE(row->startIsAddress());
    EXPECT_EQ(row->notes(), QStringList{"\u2022 Use the blue button."});
    w.startURL.clear();
    ASSERT_TRUE(test::outcome(store->save(w)));
    EXPECT_EQ(row->startText(), "Firefox ESR");
    EXPECT_FALSE(row->startIsAddress());
}

TEST_F(WorkflowRowModelTest, OnlyTheNameAndTheStepsMakeTheDraftDirty) {
    const Workflow stored = invoice();
    const auto edited = [&](const std::function<void(Workflow&)>& edit) {
        Workflow w = stored;
        edit(w);
        return w;
    };
    const struct {
        const char* name;
        Workflow draft;
        bool dirty;
    } cases[] = {
        {"unchanged", stored, false},
        {"renamed", edited([](Workflow& w) { w.name = "Invoice"; }), true},
        {"a trailing space counts", edited([](Workflow& w) { w.name += " "; }), true},
        {"a step rewritten", edited([](Workflow& w) { w.steps[1].instruction = "Type it"; }), true},
        {"a step's target", edited([](Workflow& w) { w.steps[0].target.label = "Books"; }), true},
        {"a step's confirmation", edited([](Workflow& w) { w.steps[0].confirm = true; }), true},
        {"steps reordered", edited([](Workflow& w) { w.steps.swapItemsAt(0, 1); }), true},
        {"a step added", edited([](Workflow& w) { w.steps.append(WorkflowStep{}); }), true},
        {"summary, notes, runs and version don't count", edited([](Workflow& w) {
             w.summary = "Else";
             w.notes = {"n"};
             w.runCount = 9;
             w.version = 99;
         }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkflowRowModel::differs(c.draft, stored), c.dirty);
    }

    // Typed back to the stored text, a step is clean again.
    auto row = rowFor(stored.id);
    row->setStepInstruction(1, QStringLiteral("Type the amount!"));
    EXPECT_TRUE(row->dirty());
    row->setStepInstruction(1, QStringLiteral("Type the amount"));
    EXPECT_FALSE(row->dirty());
}

TEST_F(WorkflowRowModelTest, SaveWritesNameAndNonBlankStepsWithTheVersionRaised) {
    auto row = rowFor(invoice().id, drawing({"ABCD-1111", "EF01-2222"}));
    row->setDraftName(QStringLiteral("Book an invoice  "));
    row->setStepInstruction(0, QStringLiteral("Open the ledger"));
    row->removeStep(QStringLiteral("s2"));
    row->addStep(); // "s3-ABCD", left blank
    row->addStep(); // "s4-EF01"
    row->setStepInstruction(3, QStringLiteral("Close the ledger"));
    ASSERT_EQ(row->steps()->rowCount(), 4);
    clock.advance(60s);

    EXPECT_TRUE(row->save());
    const Workflow saved = *store->find(invoice().id);
    EXPECT_EQ(saved.name, "Book an invoice  "); // as typed
    EXPECT_EQ(instructions(saved.steps),
              (QStringList{"Open the ledger", "Press Submit", "Close the ledger"}));
    EXPECT_EQ(saved.steps.last().id, "s4-EF01");
    EXPECT_TRUE(saved.steps.at(1).confirm);
    EXPECT_EQ(saved.version, 5);
    EXPECT_EQ(saved.updatedAt, clock.wallNow());
    // Everything else is the stored workflow's.
    EXPECT_EQ(saved.summary, invoice().summary);
    EXPECT_EQ(saved.app, invoice().app);

    // The file holds the same.
    const QJsonObject file = fileOf(invoice().id);
    EXPECT_EQ(file.value("name").toString(), "Book an invoice  ");
    EXPECT_EQ(file.value("version").toInteger(), 5);
    EXPECT_EQ(file.value("steps").toArray().size(), 3);

    // The draft is the saved workflow: clean, blank step gone.
    EXPECT_FALSE(row->dirty());
    EXPECT_EQ(row->draft(), saved);
    EXPECT_EQ(row->steps()->rowCount(), 3);
    EXPECT_EQ(row->name(), "Book an invoice  ");
}

TEST_F(WorkflowRowModelTest, ABlankNameKeepsTheStoredOneAndBlankStepsNeverSave) {
    auto row = rowFor(invoice().id);
    row->setDraftName(QStringLiteral(" \n\t "));
    for (int i = 0; i < 3; ++i)
        row->setStepInstruction(i, i == 1 ? QStringLiteral("\n") : QStringLiteral("   "));
    EXPECT_TRUE(row->save());
    const Workflow saved = *store->find(invoice().id);
    EXPECT_EQ(saved.name, "File an invoice");
    EXPECT_TRUE(saved.steps.isEmpty());
    EXPECT_EQ(saved.version, 5);
    EXPECT_EQ(row->draftName(), "File an invoice");
    EXPECT_EQ(fileOf(invoice().id).value("steps").toArray().size(), 0);
}

TEST_F(WorkflowRowModelTest, NewStepIdsCountTheStepsAndNeverRepeatOne) {
    const QList<WorkflowStep> three = invoice().steps;
    EXPECT_EQ(WorkflowRowModel::newStepId(three, drawing({"9F3C0A7E-0000"})), "s4-9F3C");

    // A clash with a step already in the draft is drawn again.
    QList<WorkflowStep> taken = three;
    taken[0].id = QStringLiteral("s4-AAAA");
    EXPECT_EQ(WorkflowRowModel::newStepId(taken, drawing({"AAAA-1", "AAAA-2", "BBBB-3"})),
              "s4-BBBB");
    // A source stuck on one value still gives an id of its own.
    const QString stuck = WorkflowRowModel::newStepId(taken, drawing({"AAAA-1"}));
    EXPECT_NE(stuck, "s4-AAAA");
    EXPECT_TRUE(stuck.startsWith("s4-AAAA"));
    // Without a source, the program's own UUIDs: upper case.
    EXPECT_TRUE(QRegularExpression("^s4-[0-9A-F]{4}$")
                    .match(WorkflowRowModel::newStepId(three, {}))
                    .hasMatch());

    // Remove then add: the same prefix again, told apart by the suffix, and removing one
    // removes only that one.
    auto row = rowFor(invoice().id, drawing({"1111-x", "1111-y", "2222-z"}));
    row->addStep();
    row->removeStep(QStringLiteral("s2"));
    row->addStep();
    QStringList ids;
    for (const WorkflowStep& s : row->draft().steps)
        ids << s.id;
    EXPECT_EQ(ids, (QStringList{"s1", "s3", "s4-1111", "s4-2222"}));
    row->removeStep(QStringLiteral("s4-1111"));
    EXPECT_EQ(row->draft().steps.size(), 3);
    EXPECT_EQ(row->draft().steps.last().id, "s4-2222");
}

TEST_F(WorkflowRowModelTest, HoverMovesWithThePointerWhateverOrderTheEventsCome) {
    auto row = rowFor(invoice().id);
    const struct {
        const char* id;
        bool inside;
        const char* hovered;
    } events[] = {
        {"s1", true, "s1"},
        // The next row's enter comes before the last row's leave: the leave changes nothing.
        {"s2", true, "s2"},
        {"s1", false, "s2"},
        {"s2", false, ""},
        {"s3", false, ""},
        {"s3", true, "s3"},
    };
    for (const auto& e : events) {
        SCOPED_TRACE(std::string(e.id) + (e.inside ? " in" : " out"));
        row->hoverStep(QString::fromLatin1(e.id), e.inside);
        EXPECT_EQ(row->hoveredStep(), QString::fromLatin1(e.hovered));
    }
    // Removing the hovered step takes the highlight with it.
    row->removeStep(QStringLiteral("s3"));
    EXPECT_EQ(row->hoveredStep(), QString());
}

TEST_F(WorkflowRowModelTest, TheDraftFollowsTheStoreOnlyWhileClean) {
    auto row = rowFor(invoice().id);
    store->recordRun(invoice().id, QStringLiteral("Filed."));
    clock.advance(60s);
    EXPECT_EQ(row->meta(), "3 steps · ran 1×, last 1 minute ago");
    EXPECT_EQ(row->draft(), *store->find(invoice().id));

    row->setDraftName(QStringLiteral("Mine"));
    store->recordRun(invoice().id, std::nullopt);
    EXPECT_EQ(row->meta(), "3 steps · ran 2×, last just now");
    EXPECT_EQ(row->draftName(), "Mine");
    EXPECT_TRUE(row->dirty());

    // Discard takes the newest stored workflow.
    row->discard();
    EXPECT_EQ(row->draft(), *store->find(invoice().id));
    EXPECT_FALSE(row->dirty());
}

TEST_F(WorkflowRowModelTest, AFailedSaveKeepsTheRowDirtyWithTheStoresMessage) {
    auto row = rowFor(invoice().id);
    const QString file = QDir(store->directory()).filePath(invoice().id + ".json");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file goes

    row->setDraftName(QStringLiteral("Renamed"));
    row->setStepInstruction(0, QStringLiteral("Open the ledger"));
    EXPECT_FALSE(row->save());
    EXPECT_TRUE(row->dirty());
    EXPECT_TRUE(row->problem().startsWith("\u201CRenamed\u201D is kept only until Ixo quits."))
        << row->problem().toStdString();
    EXPECT_EQ(row->draftName(), "Renamed");
    EXPECT_EQ(row->draft().steps.first().instruction, "Open the ledger");

    // Once the way is clear the same button saves, and the message goes.
    ASSERT_TRUE(QDir(file).removeRecursively());
    EXPECT_TRUE(row->save());
    EXPECT_FALSE(row->dirty());
    EXPECT_EQ(row->problem(), QString());
    EXPECT_EQ(fileOf(invoice().id).value("name").toString(), "Renamed");
}

// With the disk worker, as the program runs: the row is saving, and dirty, until the store
// says the file is written; meanwhile a second save is refused and edits typed go on in the
// draft. A failure shows only once the disk has said so.
TEST_F(WorkflowRowModelTest, ASaveIsUnderWayUntilTheDiskHasAnswered) {
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    store->writeOn(disk);
    const QString file = QDir(store->directory()).filePath(invoice().id + ".json");
    auto row = rowFor(invoice().id);
    int savingChanges = 0;
    QObject::connect(row.get(), &WorkflowRowModel::savingChanged, [&] { ++savingChanges; });

    row->setDraftName(QStringLiteral("Book an invoice"));
    {
        test::WorkerGate gate(*disk);
        EXPECT_TRUE(row->save()) << "still being written";
        EXPECT_TRUE(row->saving());
        EXPECT_TRUE(row->dirty()) << "not saved until the disk says so";
        EXPECT_EQ(fileOf(invoice().id).value("name").toString(), "File an invoice");
        EXPECT_FALSE(row->save()) << "a second save is refused";
        // Typed while the file is written: kept in the draft.
        row->setStepInstruction(0, QStringLiteral("Open the ledger"));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !row->saving(); }));
    EXPECT_EQ(savingChanges, 2);
    EXPECT_EQ(fileOf(invoice().id).value("name").toString(), "Book an invoice");
    EXPECT_EQ(fileOf(invoice().id).value("version").toInteger(), 5) << "saved once";
    EXPECT_EQ(row->problem(), QString());
    EXPECT_EQ(row->name(), "Book an invoice");
    EXPECT_EQ(row->draft().steps.first().instruction, "Open the ledger");
    EXPECT_TRUE(row->dirty());

    // Saved again without further edits: clean once written.
    EXPECT_TRUE(row->save());
    ASSERT_TRUE(test::waitUntil([&] { return !row->saving(); }));
    EXPECT_FALSE(row->dirty());
    EXPECT_EQ(row->draft(), *store->find(invoice().id));

    // A write that fails is told once the disk has answered; the edits stay.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    row->setDraftName(QStringLiteral("Renamed"));
    {
        test::WorkerGate gate(*disk);
        EXPECT_TRUE(row->save());
        EXPECT_EQ(row->problem(), QString());
    }
    ASSERT_TRUE(test::waitUntil([&] { return !row->saving(); }));
    EXPECT_TRUE(row->dirty());
    EXPECT_TRUE(row->problem().startsWith("\u201CRenamed\u201D is kept only until Ixo quits."))
        << row->problem().toStdString();
    EXPECT_EQ(row->draftName(), "Renamed");

    // A row that goes before the answer: the answer changes nothing, and the file is written.
    ASSERT_TRUE(QDir(file).removeRecursively());
    {
        test::WorkerGate gate(*disk);
        EXPECT_TRUE(row->save());
        row.reset();
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return fileOf(invoice().id).value("name").toString() == "Renamed"; }));
}

} // namespace
} // namespace ixo

// The Workflows page over the real workflow store in a temporary support folder: the list's
// title and rows in store order, the write-up lines, one open row at a time, the delete
// confirmation (confirmed, cancelled, refused by the file system) and the actions it hands
// the window.
#include "pages/WorkflowsPageModel.h"

#include "base/AppPaths.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "support/EventLoop.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using namespace std::chrono_literals;

Workflow workflow(const char* id, const char* name, int steps = 1) {
    Workflow w;
    w.id = QString::fromLatin1(id);
    w.name = QString::fromUtf8(name);
    for (int i = 1; i <= steps; ++i) {
        WorkflowStep s;
        s.id = QStringLiteral("s") + QString::number(i);
        s.instruction = QStringLiteral("Step ") + QString::number(i);
        w.steps << s;
    }
    return w;
}

class WorkflowsPageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        AppPaths::overrideSupport(temp.filePath(QStringLiteral("log")));
        store = std::make_unique<FileWorkflowStore>(temp.filePath(QStringLiteral("support")));
    }

    // Three workflows saved a minute apart: the newest first in the store.
    void saveThree() {
        for (const auto& [id, name] : {std::pair{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}}) {
            ASSERT_TRUE(test::outcome(store->save(workflow(id, name))));
            clock.advance(60s);
        }
    }

    std::unique_ptr<WorkflowsPageModel> page() {
        WorkflowsPageModel::Actions actions;
        actions.teach = [this] { calls << QStringLiteral("teach"); };
        actions.run = [this](const Workflow& w) { calls << QStringLiteral("run ") + w.id; };
        actions.schedule = [this](const Workflow& w) {
            calls << QStringLiteral("schedule ") + w.id;
        };
        return std::make_unique<WorkflowsPageModel>(
            *store, std::move(actions),
            CalendarContext{QStringLiteral("America/New_York"), QStringLiteral("en_US")},
            WorkflowsPageModel::Routines{}, clock);
    }

    static QStringList rowIds(const WorkflowsPageModel& page) {
        QStringList ids;
        for (const WorkflowRowModel* row : page.rows())
            ids << row->workflowId();
        return ids;
    }

    QString fileOf(const QString& id) const {
        return QDir(store->directory()).filePath(id + ".json");
    }

    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(14, 0), Qt::UTC)};
    test::LogFolder temp;
    std::unique_ptr<FileWorkflowStore> store;
    QStringList calls;
};

TEST_F(WorkflowsPageModelTest, TheListFollowsTheStoreAndRowsKeepTheirDrafts) {
    auto model = page();
    EXPECT_TRUE(model->empty());
    EXPECT_EQ(model->listTitle(), "Your workflows \u00B7 0");

    saveThree();
    EXPECT_FALSE(model->empty());
    EXPECT_EQ(model->listTitle(), "Your workflows \u00B7 3");
    EXPECT_EQ(rowIds(*model), (QStringList{"c", "b", "a"}));

    // An edit survives another workflow's save, which reorders the list.
    WorkflowRowModel* alpha = model->row("a");
    alpha->setDraftName(QStringLiteral("Alpha, edited"));
    Workflow beta = *store->find("b");
    beta.name = QStringLiteral("Beta 2");
    ASSERT_TRUE(test::outcome(store->save(beta)));
    EXPECT_EQ(rowIds(*model), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(model->row("a"), alpha);
    EXPECT_EQ(alpha->draftName(), "Alpha, edited");
    EXPECT_EQ(model->row("b")->name(), "Beta 2");
}

TEST_F(WorkflowsPageModelTest, WriteUpLinesShowWhatIsDraftedAndTheLastError) {
    auto model = page();
    const struct {
        const char* name;
        QStringList drafting;
        std::optional<QString> error;
        QStringList lines;
        bool shown;
    } cases[] = {
        {"nothing", {}, std::nullopt, {}, false},
        {"two write-ups, in order",
         {"Payroll", "File an invoice"},
         std::nullopt,
         {"Writing up \u201CPayroll\u201D\u2026", "Writing up \u201CFile an invoice\u201D\u2026"},
         true},
        {"an error alone", {}, QStringLiteral("The write-up failed."), {}, true},
        {"an empty name", {""}, std::nullopt, {"Writing up \u201C\u201D\u2026"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setDrafting(c.drafting);
        store->setLastError(c.error);
        EXPECT_EQ(model->writeUps(), c.lines);
        EXPECT_EQ(model->writeUpShown(), c.shown);
        EXPECT_EQ(model->lastError(), c.error.value_or(QString()));
    }
}

TEST_F(WorkflowsPageModelTest, OneRowIsOpenAtATime) {
    saveThree();
    auto model = page();
    const auto open = [&] {
        QStringList ids;
        for (const WorkflowRowModel* row : model->rows())
            if (row->expanded()) ids << row->workflowId();
        return ids;
    };
    model->row("a")->toggle();
    EXPECT_EQ(open(), QStringList{"a"});
    model->row("b")->toggle();
    EXPECT_EQ(open(), QStringList{"b"});
    EXPECT_EQ(model->expanded(), "b");
    model->row("b")->toggle();
    EXPECT_EQ(open(), QStringList{});
    EXPECT_EQ(model->expanded(), QString());
}

TEST_F(WorkflowsPageModelTest, DeleteAsksFirstAndCancelKeepsTheWorkflow) {
    saveThree();
    ASSERT_TRUE(test::outcome(store->save(workflow("nameless", ""))));
    auto model = page();

    model->row("nameless")->requestDelete();
    EXPECT_TRUE(model->confirmingDelete());
    EXPECT_EQ(model->deleteTitle(), "Delete \u201C\u201D?");
    model->cancelDelete();
    EXPECT_FALSE(model->confirmingDelete());
    EXPECT_EQ(model->rows().size(), 4);
    EXPECT_TRUE(QFileInfo::exists(fileOf("nameless")));

    model->row("b")->requestDelete();
    EXPECT_EQ(model->deleteTitle(), "Delete \u201CBeta\u201D?");
    model->confirmDelete();
    EXPECT_FALSE(model->confirmingDelete());
    EXPECT_EQ(rowIds(*model), (QStringList{"nameless", "c", "a"}));
    EXPECT_FALSE(QFileInfo::exists(fileOf("b")));
    EXPECT_EQ(model->listTitle(), "Your workflows \u00B7 3");

    // Confirming with nothing pending deletes nothing.
    model->confirmDelete();
    EXPECT_EQ(model->rows().size(), 3);
}

TEST_F(WorkflowsPageModelTest, AWorkflowWhoseFileCannotGoStaysListedAndSaysWhy) {
    saveThree();
    auto model = page();
    ASSERT_TRUE(QFile::remove(fileOf("a")));
    ASSERT_TRUE(QDir().mkpath(fileOf("a")));

    model->row("a")->requestDelete();
    model->confirmDelete();
    WorkflowRowModel* alpha = model->row("a");
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->problem().startsWith("\u201CAlpha\u201D could not be deleted"))
        << alpha->problem().toStdString();
    EXPECT_EQ(model->rows().size(), 3);

    // A later delete that works needs no message, and the row goes.
    ASSERT_TRUE(QDir(fileOf("a")).removeRecursively());
    alpha->requestDelete();
    model->confirmDelete();
    EXPECT_EQ(model->row("a"), nullptr);
    EXPECT_EQ(rowIds(*model), (QStringList{"c", "b"}));
}

TEST_F(WorkflowsPageModelTest, TeachRunAndScheduleGoToTheWindow) {
    saveThree();
    auto model = page();
    model->teach();
    model->row("b")->run();
    model->row("c")->schedule();
    EXPECT_EQ(calls, (QStringList{"teach", "run b", "schedule c"}));
}

TEST_F(WorkflowsPageModelTest, LastRunTimesAreReadAgainAsTimeGoesBy) {
    ASSERT_TRUE(test::outcome(store->save(workflow("a", "Alpha"))));
    store->recordRun("a", std::nullopt);
    auto model = page();
    WorkflowRowModel* alpha = model->row("a");
    EXPECT_EQ(alpha->meta(), "1 step \u00B7 ran 1\u00D7, last just now");
    int told = 0;
    QObject::connect(alpha, &WorkflowRowModel::metaChanged, [&told] { ++told; });
    clock.advance(61s);
    EXPECT_EQ(alpha->meta(), "1 step \u00B7 ran 1\u00D7, last 1 minute ago");
    EXPECT_EQ(told, 1);
    clock.advance(60min);
    EXPECT_EQ(alpha->meta(), "1 step \u00B7 ran 1\u00D7, last 1 hour ago");
}

// With the disk worker, as the program runs: a confirmed delete keeps the confirmation open and
// the row listed until the store has answered; meanwhile it can be neither cancelled nor
// started again. Then the row goes, or stays with the store's message.
TEST_F(WorkflowsPageModelTest, AConfirmedDeleteWaitsForTheDiskBeforeTheRowGoes) {
    saveThree();
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    store->writeOn(disk);
    auto model = page();
    int told = 0;
    QObject::connect(model.get(), &WorkflowsPageModel::pendingDeleteChanged, [&] { ++told; });
    ASSERT_TRUE(QFile::remove(fileOf("c")));
    ASSERT_TRUE(QDir().mkpath(fileOf("c"))); // a folder where the file is: it cannot go

    const struct {
        const char* id;
        bool gone;
        QString problem; // how the row's message starts
    } cases[] = {
        {"b", true, {}},
        {"c", false, "\u201CGamma\u201D could not be deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        told = 0;
        model->row(c.id)->requestDelete();
        const QString title = model->deleteTitle();
        {
            test::WorkerGate gate(*disk);
            model->confirmDelete();
            EXPECT_TRUE(model->deleting());
            EXPECT_TRUE(model->confirmingDelete());
            EXPECT_NE(model->row(c.id), nullptr) << "listed until the disk has answered";
            EXPECT_TRUE(QFileInfo::exists(fileOf(c.id)));
            model->cancelDelete();
            model->row("a")->requestDelete();
            model->confirmDelete();
            EXPECT_EQ(model->deleteTitle(), title) << "still the first one";
            EXPECT_TRUE(model->deleting());
        }
        ASSERT_TRUE(test::waitUntil([&] { return !model->deleting(); }));
        EXPECT_EQ(told, 3) << "asked, deleting, closed";
        EXPECT_FALSE(model->confirmingDelete());
        EXPECT_EQ(model->row(c.id) == nullptr, c.gone);
        EXPECT_EQ(QFileInfo::exists(fileOf(c.id)), !c.gone);
        if (!c.gone) {
            EXPECT_TRUE(model->row(c.id)->problem().startsWith(c.problem))
                << model->row(c.id)->problem().toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(fileOf("a"))) << "nothing else was deleted";

    // A page closed before the answer: the delete still ends in the store.
    ASSERT_NE(model->row("a"), nullptr);
    model->row("a")->requestDelete();
    {
        test::WorkerGate gate(*disk);
        model->confirmDelete();
        model.reset();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !store->find("a"); }));
    EXPECT_FALSE(QFileInfo::exists(fileOf("a")));
}

} // namespace
} // namespace ixo

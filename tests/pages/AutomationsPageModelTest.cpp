// The Automations page's model over the real automation centre: the composer or the
// new-automation row, the list's heading, one open row, the delete question, drafts set before
// and while the page shows, and the workflow each row names.
#include "pages/AutomationsPageModel.h"

#include "knowledge/FileWorkflowStore.h"
#include "pages/AutomationCentreFixture.h"

namespace ixo {
namespace {

using test::utc;

class AutomationsPageModelTest : public test::AutomationCentreFixture {
protected:
    std::unique_ptr<AutomationsPageModel> page(FileWorkflowStore* workflows = nullptr) {
        return std::make_unique<AutomationsPageModel>(*centre, workflows, test::newYork, clock,
                                                      false, std::nullopt,
                                                      [](const QString&) { return false; });
    }
    static QStringList ids(const AutomationsPageModel& page) {
        QStringList list;
        for (const AutomationRowModel* row : page.rows())
            list.append(row->automationId());
        return list;
    }
};

TEST_F(AutomationsPageModelTest, TheComposerStandsAloneUntilTheFirstAutomation) {
    make();
    auto shown = page();
    EXPECT_TRUE(shown->showComposer());
    EXPECT_FALSE(shown->composerCanCancel());
    EXPECT_FALSE(shown->showList());

    // The composer creates one, then closes.
    centre->add(automation(QStringLiteral("a1"), QStringLiteral("Report")));
    shown->closeComposer();
    EXPECT_FALSE(shown->showComposer()) << "the new-automation row takes its place";
    EXPECT_TRUE(shown->showList());
    EXPECT_EQ(shown->listTitle(), QStringLiteral("Your automations \u00B7 1"));

    // "New…" opens it above the list, with Cancel; Cancel closes it.
    shown->openComposer();
    EXPECT_TRUE(shown->showComposer());
    EXPECT_TRUE(shown->composerCanCancel());
    shown->closeComposer();
    EXPECT_FALSE(shown->showComposer());
    EXPECT_TRUE(shown->listFooter().endsWith(
        QStringLiteral("A run missed while your computer was asleep catches up later that day.")));
}

TEST_F(AutomationsPageModelTest, ADraftOpensTheComposerBeforeOrWhileThePageShows) {
    make({automation(QStringLiteral("a1"), QStringLiteral("Report"))});
    // Set while the page was elsewhere: open as the page appears.
    centre->setDraft(AutomationCenter::Draft{QString(), QStringLiteral("w1")});
    EXPECT_TRUE(page()->composing());

    // The composer took it over; the page shown again starts closed.
    centre->setDraft(std::nullopt);
    auto shown = page();
    EXPECT_FALSE(shown->composing());
    // Set while shown: it opens.
    centre->setDraft(AutomationCenter::Draft{QStringLiteral("Tidy the desktop"), std::nullopt});
    EXPECT_TRUE(shown->composing());
    // Cleared again: it stays as the user leaves it.
    centre->setDraft(std::nullopt);
    EXPECT_TRUE(shown->composing());
    shown->closeComposer();
    centre->setDraft(std::nullopt);
    EXPECT_FALSE(shown->composing());
}

TEST_F(AutomationsPageModelTest, OneRowOpenAtATime) {
    make({automation(QStringLiteral("a1"), QStringLiteral("A")),
          automation(QStringLiteral("b2"), QStringLiteral("B"))});
    auto shown = page();
    AutomationRowModel* a = shown->row(QStringLiteral("a1"));
    AutomationRowModel* b = shown->row(QStringLiteral("b2"));
    ASSERT_TRUE(a && b);

    shown->toggle(QStringLiteral("a1"));
    EXPECT_TRUE(a->expanded());
    shown->toggle(QStringLiteral("b2"));
    EXPECT_FALSE(a->expanded());
    EXPECT_TRUE(b->expanded());
    EXPECT_EQ(shown->expanded(), QStringLiteral("b2"));
    shown->toggle(QStringLiteral("b2"));
    EXPECT_FALSE(b->expanded());
    EXPECT_EQ(shown->expanded(), QString());
    shown->toggle(QStringLiteral("nothere"));
    EXPECT_EQ(shown->expanded(), QString());
}

TEST_F(AutomationsPageModelTest, RowsKeepTheirDraftsWhileTheListChanges) {
    make({automation(QStringLiteral("a1"), QStringLiteral("A"))});
    auto shown = page();
    AutomationRowModel* a = shown->row(QStringLiteral("a1"));
    shown->toggle(QStringLiteral("a1"));
    a->setDraftName(QStringLiteral("Half typed"));

    centre->add(automation(QStringLiteral("n3"), QStringLiteral("Newest")));
    EXPECT_EQ(ids(*shown), QStringList({"n3", "a1"})) << "the centre's order, newest first";
    EXPECT_EQ(shown->row(QStringLiteral("a1")), a);
    EXPECT_EQ(a->draftName(), QStringLiteral("Half typed"));
    EXPECT_TRUE(a->expanded());
    EXPECT_EQ(shown->listTitle(), QStringLiteral("Your automations \u00B7 2"));
}

TEST_F(AutomationsPageModelTest, DeletingAsksFirst) {
    make({automation(QStringLiteral("a1"), QStringLiteral("Water the plants")),
          automation(QStringLiteral("b2"), QStringLiteral("Report"))});
    auto shown = page();
    shown->toggle(QStringLiteral("a1"));

    shown->requestDelete(QStringLiteral("a1"));
    EXPECT_TRUE(shown->deletePending());
    EXPECT_EQ(shown->deleteTitle(), QStringLiteral("Delete \u201CWater the plants\u201D?"));
    // Dismissed: nothing changes but the question.
    shown->cancelDelete();
    EXPECT_FALSE(shown->deletePending());
    EXPECT_EQ(shown->deleteTitle(), QStringLiteral("Delete \u201C\u201D?"));
    EXPECT_EQ(centre->automations().size(), 2);
    shown->confirmDelete();
    EXPECT_EQ(centre->automations().size(), 2) << "nothing pending: nothing deleted";

    shown->requestDelete(QStringLiteral("a1"));
    shown->confirmDelete();
    EXPECT_FALSE(shown->deletePending());
    EXPECT_EQ(ids(*shown), QStringList({"b2"}));
    EXPECT_EQ(saved().size(), 1);
    EXPECT_EQ(shown->listTitle(), QStringLiteral("Your automations \u00B7 1"));
    EXPECT_EQ(shown->expanded(), QString()) << "the open row went with it";

    shown->requestDelete(QStringLiteral("gone"));
    EXPECT_FALSE(shown->deletePending());
}

TEST_F(AutomationsPageModelTest, EachRowGetsTheWorkflowItRunsIfItIsStillSaved) {
    Workflow kept;
    kept.id = QStringLiteral("w1");
    kept.name = QStringLiteral("Invoice run");
    auto workflows = FileWorkflowStore::preview({kept});
    Automation withWorkflow = automation(QStringLiteral("a1"), QStringLiteral("Invoices"));
    withWorkflow.workflowID = QStringLiteral("w1");
    Automation deleted = automation(QStringLiteral("b2"), QStringLiteral("Old"));
    deleted.workflowID = QStringLiteral("w9");
    Automation plain = automation(QStringLiteral("c3"), QStringLiteral("Plain"));
    make({withWorkflow, deleted, plain});

    auto shown = page(workflows.get());
    EXPECT_EQ(shown->row(QStringLiteral("a1"))->workflow(), kept);
    EXPECT_EQ(shown->row(QStringLiteral("b2"))->workflow(), std::nullopt);
    EXPECT_EQ(shown->row(QStringLiteral("b2"))->instructionLabel(),
              QStringLiteral("What Ixo does"));
    EXPECT_EQ(shown->row(QStringLiteral("c3"))->workflow(), std::nullopt);
    EXPECT_EQ(page()->row(QStringLiteral("a1"))->workflow(), std::nullopt) << "no store";
}

} // namespace
} // namespace ixo

// The pictures' sample data: every site address is one the place memory keeps, and the
// automations are in the states the pages are drawn to show.
#include "selftest/PreviewSamples.h"
#include "knowledge/PlaceStore.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

const QDateTime now(QDate(2026, 11, 2), QTime(10, 24), Qt::UTC);

TEST(PreviewSamplesTest, EverySiteAddressIsOneThePlaceMemoryKeeps) {
    for (const PreviewSamples::SiteTask& task : PreviewSamples::siteTasks()) {
        bool endsOnOne = false;
        for (const PreviewSamples::SiteVisit& page : task.pages) {
            SCOPED_TRACE(page.url.toStdString());
            const auto cleaned = PlaceStore::clean(page.url);
            ASSERT_TRUE(cleaned.has_value());
            // Kept as written: the pictures show the page the sample names.
            EXPECT_EQ(cleaned->url, page.url);
            endsOnOne = endsOnOne || page.url == task.endedOn;
        }
        EXPECT_TRUE(endsOnOne) << task.request.toStdString();
    }
    const auto start = PlaceStore::clean(PreviewSamples::workflow(now).startURL);
    ASSERT_TRUE(start.has_value());
}

TEST(PreviewSamplesTest, TheAutomationsAreInTheStatesThePagesShow) {
    const CalendarContext calendar{QStringLiteral("UTC"), QStringLiteral("en_US")};
    const QList<Automation> list = PreviewSamples::automations(now, calendar);
    ASSERT_EQ(list.size(), 4);
    for (const Automation& a : list) {
        SCOPED_TRACE(a.id.toStdString());
        if (a.enabled) {
            ASSERT_TRUE(a.nextRun.has_value());
            EXPECT_GT(*a.nextRun, now);
        } else {
            EXPECT_EQ(a.id, QStringLiteral("a4"));
            EXPECT_FALSE(a.nextRun.has_value());
        }
        // Newest run first, each with an id of its own.
        for (qsizetype i = 1; i < a.runs.size(); ++i) {
            EXPECT_GT(a.runs[i - 1].started, a.runs[i].started);
            EXPECT_NE(a.runs[i - 1].id, a.runs[i].id);
        }
    }
    // The weekly one runs on Mondays at 9:00.
    const QDateTime monday = list[0].nextRun->toUTC();
    EXPECT_EQ(monday.date().dayOfWeek(), Qt::Monday);
    EXPECT_EQ(monday.time(), QTime(9, 0));
    EXPECT_EQ(list[0].runs.size(), 3);
}

TEST(PreviewSamplesTest, TheWorkflowAsksOnlyBeforeItsLastStep) {
    const Workflow workflow = PreviewSamples::workflow(now);
    EXPECT_TRUE(Workflow::isSafeID(workflow.id)) << workflow.id.toStdString();
    ASSERT_EQ(workflow.steps.size(), 6);
    for (qsizetype i = 0; i < workflow.steps.size(); ++i)
        EXPECT_EQ(workflow.steps[i].confirm, i == 5) << i;
    EXPECT_EQ(workflow.lastRunAt, now.addSecs(-172800));
}

} // namespace
} // namespace ixo

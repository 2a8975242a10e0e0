// "Schedule…" on a saved workflow in the real main window, offscreen, over the real automation
// centre and workflow store on a temporary support folder, wired as the program wires them: the
// Automations page opens with the composer, that workflow chosen. Done twice in one run with
// other pages visited between, so the first composer's model, which QML keeps until its
// collector runs, is still about when the second draft is set.
#include "knowledge/FileMemoryStore.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/AutomationCenter.h"
#include "support/EventLoop.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "support/WriteOutcome.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <memory>

namespace ixo {
namespace {

Workflow saved(const char* id, const char* name) {
    Workflow made;
    made.id = QString::fromLatin1(id);
    made.name = QString::fromLatin1(name);
    made.steps.append(WorkflowStep{QStringLiteral("s1"), QStringLiteral("Open it"), {}, {}, {}});
    return made;
}

void gatherShown(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name && item->isVisible()) found << item;
    for (QQuickItem* child : item->childItems())
        gatherShown(child, name, found);
}

class MainWindowSchedulingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ASSERT_TRUE(services.folder.isValid());
        services.startSignedIn(QStringLiteral("scheduling-access"));
        ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
        services.probes->set(true, true, true, true);
        ASSERT_TRUE(
            test::outcome(services.workflows->save(saved("invoice-1a2b", "File an invoice"))));
        ASSERT_TRUE(
            test::outcome(services.workflows->save(saved("backup-9f9f", "Back up the photos"))));
        AutomationCenter::Parts parts;
        parts.support = services.folder.filePath(QStringLiteral("support"));
        parts.calendar = [] {
            return CalendarContext{QStringLiteral("Europe/London"), QStringLiteral("en_GB")};
        };
        centre = std::make_unique<AutomationCenter>(std::move(parts));
    }

    void TearDown() override { window.reset(); }

    void open() {
        MainWindowParts parts = services.parts();
        parts.automations = centre.get();
        parts.memory = &memory;
        // As the program does it: "Schedule…" leaves the workflow in the centre's draft.
        parts.draftAutomation = [this](const QString& workflowID) {
            centre->setDraft(AutomationCenter::Draft{QString(), workflowID});
        };
        window = std::make_unique<SettingsWindowController>(std::move(parts));
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->window().resize(QSize(1060, 720));
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
    }

    QList<QQuickItem*> every(const QString& name, QQuickItem* under = nullptr) const {
        QList<QQuickItem*> found;
        gatherShown(under ? under : window->content(), name, found);
        return found;
    }
    // A shown item of that name once the pages have settled: a new page is made between
    // frames as the old one goes.
    QQuickItem* shown(const QString& name, QQuickItem* under = nullptr) {
        QQuickItem* found = nullptr;
        test::waitUntil(
            [&] {
                found = every(name, under).value(0);
                return found && test::loadersSettled(window->window().contentItem());
            },
            5000);
        return found;
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        test::sendMouse(window->window(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                        Qt::LeftButton);
        test::sendMouse(window->window(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                        Qt::NoButton);
    }

    void visit(MainPage page) {
        services.router->setPage(page);
        ASSERT_TRUE(
            test::waitUntil([&] { return test::loadersSettled(window->window().contentItem()); }));
    }

    // "Schedule…" on the Workflows page's row of `id`.
    void schedule(const QString& id) {
        visit(MainPage::Workflows);
        QQuickItem* row = shown(QStringLiteral("row.") + id);
        ASSERT_NE(row, nullptr) << id.toStdString();
        click(shown(QStringLiteral("schedule"), row));
    }

    // The workflow the shown composer has chosen, or why there is none.
    QString chosenInComposer() {
        QQuickItem* slot = shown(QStringLiteral("composerSlot"));
        if (!slot) return QStringLiteral("(no composer)");
        auto* composer = slot->property("item").value<QQuickItem*>();
        auto* model = composer ? composer->property("model").value<QObject*>() : nullptr;
        if (!model) return QStringLiteral("(composer without a model)");
        return model->property("workflowID").toString();
    }

    test::MainWindowServices services;
    FileMemoryStore memory{QString()};
    std::unique_ptr<AutomationCenter> centre;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(MainWindowSchedulingTest, EachScheduleOpensTheComposerWithItsOwnWorkflow) {
    // One automation already, so the page shows its composer only when a draft asks for it.
    Automation existing =
        Automation::make(QStringLiteral("Tidy the desktop"), QStringLiteral("Tidy the desktop"),
                         AutomationSchedule::standard());
    ASSERT_TRUE(test::outcome(centre->add(existing)));
    open();
    if (HasFatalFailure()) return;

    schedule(QStringLiteral("invoice-1a2b"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(services.router->page(), MainPage::Automations);
    EXPECT_EQ(chosenInComposer(), QStringLiteral("invoice-1a2b"));
    EXPECT_FALSE(centre->draft().has_value());

    // Elsewhere for a while, then the other workflow.
    visit(MainPage::Home);
    visit(MainPage::Memory);
    schedule(QStringLiteral("backup-9f9f"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(services.router->page(), MainPage::Automations);
    EXPECT_EQ(chosenInComposer(), QStringLiteral("backup-9f9f"));
    EXPECT_FALSE(centre->draft().has_value());

    // And the first one again, straight from the Automations page.
    schedule(QStringLiteral("invoice-1a2b"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(chosenInComposer(), QStringLiteral("invoice-1a2b"));
}

} // namespace
} // namespace ixo

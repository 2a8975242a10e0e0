// The Workflows page rendered offscreen over the real workflow store in a temporary support
// folder, in both schemes against its golden pictures (empty; a write-up and an error; three
// workflows with one open and dirty; each with the routines card's invitation, as the window
// shows the page to a user who has not turned noticing on), and its parts found by name: the list's
// dividers, the editor bound to the draft, the hovered step's remove button, the delete
// confirmation, and a save or delete the file system refused shown on the row.
#include "base/AppPaths.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/WorkflowsPageModel.h"
#include "qml/ViewModelTypes.h"
#include "qml/WindowTypes.h"
#include "routines/RoutineCenter.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/LogFolder.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"
#include "window/Theme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using namespace std::chrono_literals;
using Scheme = Appearance::Scheme;
using test::schemeName;

const QDateTime now(QDate(2026, 3, 2), QTime(19, 0), Qt::UTC);

WorkflowStep step(const char* id, const char* instruction, bool confirm = false) {
    WorkflowStep s;
    s.id = QString::fromLatin1(id);
    s.instruction = QString::fromUtf8(instruction);
    s.confirm = confirm;
    return s;
}

// Three workflows, named for applications no machine has, so each shows the fallback icon.
QList<Workflow> three() {
    Workflow order;
    order.id = QStringLiteral("work-order-7c1e");
    order.name = QStringLiteral("Create a work order");
    order.summary = QStringLiteral("Opens a new work order for a customer and books a visit.");
    order.app = QStringLiteral("Qzx Ledger Books");
    order.startURL = QStringLiteral("https://orders.example.com/new?team=field-service");
    order.inputs = {
        {QStringLiteral("customer_name"), QStringLiteral("Who the order is for"), {}, true},
        {QStringLiteral("visit_date"), QStringLiteral("Defaults to tomorrow"), {}, false}};
    order.steps = {step("s1", "Open the new order form"),
                   step("s2", "Type {customer_name} into Customer"),
                   step("s3", "Press Create order", true)};
    order.notes = {QStringLiteral("The form takes a moment to load after sign-in.")};
    order.phrases = {QStringLiteral("do the work order for Wendale's Trek"),
                     QStringLiteral("new work order"), QStringLiteral("book a visit"),
                     QStringLiteral("order for a customer")};
    order.runCount = 3;
    order.lastRunAt = now.addSecs(-2 * 3600);

    Workflow invoice;
    invoice.id = QStringLiteral("file-invoice-1a2b");
    invoice.name = QStringLiteral("File an invoice");
    invoice.app = QStringLiteral("Qzx Mail");
    invoice.steps = {step("s1", "Open the invoice")};

    Workflow onboarding;
    onboarding.id = QStringLiteral("onboard-9f3c");
    onboarding.name = QStringLiteral("Onboard a customer");
    onboarding.inputs = {{QStringLiteral("start_date"), {}, {}, true}};

    order.createdAt = order.updatedAt = now.addDays(-2);
    invoice.createdAt = invoice.updatedAt = now.addSecs(-600);
    onboarding.createdAt = onboarding.updatedAt = now.addDays(-5);
    return {order, invoice, onboarding};
}

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name) found << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

class WorkflowsPageViewTest : public ::testing::Test {
protected:
    WorkflowsPageViewTest() { qml::ThemeForeign::setInstance(&theme); }
    ~WorkflowsPageViewTest() override { qml::ThemeForeign::setInstance(nullptr); }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        AppPaths::overrideSupport(temp.filePath(QStringLiteral("log")));
        store = std::make_unique<FileWorkflowStore>(temp.filePath(QStringLiteral("support")));
    }

    void saveThree() {
        // Saved oldest first, so the store lists the invoice, the order, the onboarding.
        QList<Workflow> list = three();
        for (int i : {2, 0, 1}) {
            ASSERT_TRUE(test::outcome(store->save(list.at(i))));
            clock.advance(60s);
        }
    }

    // The page as the window makes it, with the routines card over a centre that notices
    // nothing yet (the invitation a new user sees); without `routines`, the page alone.
    std::unique_ptr<WorkflowsPageModel> makePage(bool routines = false) {
        WorkflowsPageModel::Routines card;
        if (routines) {
            settings = std::make_unique<Settings>(std::make_unique<QSettings>(
                temp.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
            routineCentre = RoutineCenter::preview({}, {RoutineCenter::Status::Kind::Off, {}}, 0, 0,
                                                   {}, {}, {});
            card.centre = routineCentre.get();
            card.settings = settings.get();
            card.privacy = [this] { calls << QStringLiteral("privacy"); };
        }
        WorkflowsPageModel::Actions actions;
        actions.teach = [this] { calls << QStringLiteral("teach"); };
        actions.schedule = [this](const Workflow& w) {
            calls << QStringLiteral("schedule ") + w.id;
        };
        return std::make_unique<WorkflowsPageModel>(
            *store, std::move(actions),
            CalendarContext{QStringLiteral("America/New_York"), QStringLiteral("en_US")},
            std::move(card), clock);
    }

    // The page as the main view's column shows it: 712 wide on the panel.
    bool load(test::QmlScene& scene, WorkflowsPageModel& page) {
        const bool loaded = scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property WorkflowsPageModel page
                color: Theme.panel
                WorkflowsPage {
                    objectName: "page"
                    x: 24; y: 24
                    width: 712
                    page: parent.page
                    spinning: false
                }
            }
        )",
                                       {{QStringLiteral("page"), QVariant::fromValue(&page)}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    static QList<QQuickItem*> named(test::QmlScene& scene, const char* name) {
        QList<QQuickItem*> found;
        collect(scene.window().contentItem(), QString::fromLatin1(name), found);
        return found;
    }

    static QQuickItem* one(test::QmlScene& scene, const char* name) {
        const QList<QQuickItem*> found = named(scene, name);
        EXPECT_EQ(found.size(), 1) << name;
        return found.value(0);
    }

    static qsizetype visibleCount(test::QmlScene& scene, const char* name) {
        qsizetype n = 0;
        for (QQuickItem* item : named(scene, name))
            if (item->isVisible()) ++n;
        return n;
    }

    static QPointF centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

    // The open editors have faded in, and two pictures in a row are the same: the other fades
    // and the chevron's turn are over too. (Two grabs can come before a fade's first frame.)
    static QImage settled(test::QmlScene& scene) {
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (QQuickItem* slot : named(scene, "editorSlot")) {
                    auto* editor =
                        qobject_cast<QQuickItem*>(slot->property("item").value<QObject*>());
                    if (slot->isVisible() && editor && editor->opacity() < 1.0) return false;
                }
                return true;
            },
            5000));
        QImage last = scene.grab();
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QImage image = scene.grab();
                const bool same = image == last;
                last = image;
                return same;
            },
            5000));
        return last;
    }

    test::VirtualClock clock{now};
    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
    test::LogFolder temp;
    std::unique_ptr<FileWorkflowStore> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<RoutineCenter> routineCentre;
    QStringList calls;
};

TEST_F(WorkflowsPageViewTest, EmptyWithAWriteUpAndWithThreeWorkflowsInBothSchemes) {
    saveThree();
    const QList<Workflow> saved = store->workflows();
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        for (const Workflow& w : saved)
            ASSERT_TRUE(test::outcome(store->remove(w.id)));
        store->setDrafting({});
        store->setLastError(std::nullopt);

        auto page = makePage(true);
        test::QmlScene scene(QSize(760, 760));
        ASSERT_TRUE(load(scene, *page));
        EXPECT_TRUE(one(scene, "invitation")->isVisible());
        EXPECT_FALSE(one(scene, "writeUpCard")->isVisible());
        EXPECT_TRUE(one(scene, "emptyCard")->isVisible());
        EXPECT_TRUE(test::matchesGolden(settled(scene),
                                        QStringLiteral("workflows-empty-") + schemeName(scheme)));

        store->setDrafting({QStringLiteral("Payroll run")});
        store->setLastError(QStringLiteral("Ixo couldn't write up \u201CInvoices\u201D: the "
                                           "model gave no steps. Try teaching it again."));
        EXPECT_TRUE(one(scene, "writeUpCard")->isVisible());
        EXPECT_TRUE(test::matchesGolden(settled(scene), QStringLiteral("workflows-write-up-") +
                                                            schemeName(scheme)));

        store->setDrafting({});
        store->setLastError(std::nullopt);
        for (const Workflow& w : saved)
            ASSERT_TRUE(test::outcome(store->save(w)));
        WorkflowRowModel* order = page->row(QStringLiteral("work-order-7c1e"));
        ASSERT_NE(order, nullptr);
        order->toggle();
        order->setDraftName(QStringLiteral("Create a field work order"));
        order->setStepInstruction(1, QStringLiteral("Type {customer_name} into Customer name"));
        order->hoverStep(QStringLiteral("s3"), true);
        test::QmlScene tall(QSize(760, 1300));
        ASSERT_TRUE(load(tall, *page));
        EXPECT_TRUE(test::matchesGolden(settled(tall), QStringLiteral("workflows-three-open-") +
                                                           schemeName(scheme)));
    }
}

TEST_F(WorkflowsPageViewTest, TheListCardTitlesTheCountWithADividerBetweenRows) {
    saveThree();
    auto page = makePage();
    test::QmlScene scene(QSize(760, 900));
    ASSERT_TRUE(load(scene, *page));
    EXPECT_FALSE(one(scene, "emptyCard")->isVisible());
    EXPECT_EQ(one(scene, "listCard")->property("title").toString(),
              QStringLiteral("Your workflows \u00B7 3"));
    EXPECT_EQ(visibleCount(scene, "divider"), 2);
    EXPECT_EQ(visibleCount(scene, "editorSlot"), 0);

    // The teach button and a row's Schedule… reach the window.
    scene.click(centre(one(scene, "teach")));
    QQuickItem* schedule = nullptr;
    for (QQuickItem* button : named(scene, "schedule"))
        if (button->parentItem()->parentItem()->objectName() == u"row.onboard-9f3c")
            schedule = button;
    ASSERT_NE(schedule, nullptr);
    scene.click(centre(schedule));
    EXPECT_EQ(calls, (QStringList{"teach", "schedule onboard-9f3c"}));
}

TEST_F(WorkflowsPageViewTest, TheEditorEditsTheDraftAndSavesItToTheFile) {
    saveThree();
    auto page = makePage();
    test::QmlScene scene(QSize(760, 1200));
    ASSERT_TRUE(load(scene, *page));
    WorkflowRowModel* order = page->row(QStringLiteral("work-order-7c1e"));
    order->toggle();
    settled(scene);

    // The hovered step shows its remove button; the others don't.
    QList<QQuickItem*> removes = named(scene, "removeStep");
    ASSERT_EQ(removes.size(), 3);
    scene.moveMouse(centre(removes.at(1)) - QPointF(200, 0));
    settled(scene);
    EXPECT_EQ(order->hoveredStep(), QStringLiteral("s2"));
    EXPECT_EQ(removes.at(1)->opacity(), 1.0);
    EXPECT_EQ(removes.at(0)->opacity(), 0.0);
    // Its button removes it.
    scene.click(centre(removes.at(1)));
    EXPECT_EQ(order->draft().steps.size(), 2);
    EXPECT_TRUE(order->dirty());
    // The save and discard buttons fade in.
    EXPECT_TRUE(test::waitUntil([&] { return one(scene, "saveChanges")->isVisible(); }, 2000));

    // Typing in the name field changes the draft; the field follows a discard.
    QQuickItem* name = one(scene, "nameField");
    name->setProperty("text", QStringLiteral("Order"));
    EXPECT_EQ(order->draftName(), QStringLiteral("Order"));
    order->discard();
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Create a work order"));
    // And the buttons fade out.
    EXPECT_TRUE(test::waitUntil([&] { return !one(scene, "saveChanges")->isVisible(); }, 2000));

    // A step typed into and saved: the file holds it.
    QList<QQuickItem*> fields = named(scene, "stepField");
    ASSERT_EQ(fields.size(), 3);
    fields.at(0)->setProperty("text", QStringLiteral("Open the order form"));
    EXPECT_EQ(order->draft().steps.at(0).instruction, QStringLiteral("Open the order form"));
    ASSERT_TRUE(test::waitUntil([&] { return one(scene, "saveChanges")->isVisible(); }, 2000));
    scene.click(centre(one(scene, "saveChanges")));
    QFile file(QDir(store->directory()).filePath(QStringLiteral("work-order-7c1e.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Open the order form"));
    EXPECT_FALSE(order->dirty());
}

TEST_F(WorkflowsPageViewTest, DeleteConfirmsAndAFailureStaysOnTheRow) {
    saveThree();
    auto page = makePage();
    test::QmlScene scene(QSize(760, 1200));
    ASSERT_TRUE(load(scene, *page));
    WorkflowRowModel* invoice = page->row(QStringLiteral("file-invoice-1a2b"));
    invoice->toggle();
    settled(scene);

    scene.click(centre(one(scene, "deleteWorkflow")));
    EXPECT_TRUE(page->confirmingDelete());
    EXPECT_TRUE(test::waitUntil([&] { return one(scene, "deleteTitle") != nullptr; }, 2000));
    EXPECT_EQ(one(scene, "deleteTitle")->property("text").toString(),
              QStringLiteral("Delete \u201CFile an invoice\u201D?"));
    scene.click(centre(one(scene, "cancelDelete")));
    EXPECT_FALSE(page->confirmingDelete());
    EXPECT_EQ(page->rows().size(), 3);

    // A folder where the file is: the workflow stays, and the row says why.
    const QString path =
        QDir(store->directory()).filePath(QStringLiteral("file-invoice-1a2b.json"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    scene.click(centre(one(scene, "deleteWorkflow")));
    settled(scene);
    scene.click(centre(one(scene, "confirmDelete")));
    EXPECT_EQ(page->rows().size(), 3);
    settled(scene);
    QQuickItem* problem = one(scene, "problemText");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(
        problem->property("text").toString().contains(QStringLiteral("could not be deleted")));

    ASSERT_TRUE(QDir(path).removeRecursively());
    scene.click(centre(one(scene, "deleteWorkflow")));
    settled(scene);
    scene.click(centre(one(scene, "confirmDelete")));
    EXPECT_EQ(page->rows().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(WorkflowsPageViewTest, AConfirmedDeleteStaysOpenAndBusyUntilTheDiskHasAnswered) {
    saveThree();
    // With the disk worker, as the program runs.
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    store->writeOn(disk);
    auto page = makePage();
    test::QmlScene scene(QSize(760, 1200));
    ASSERT_TRUE(load(scene, *page));
    page->row(QStringLiteral("file-invoice-1a2b"))->toggle();
    settled(scene);
    scene.click(centre(one(scene, "deleteWorkflow")));
    ASSERT_TRUE(test::waitUntil([&] { return visibleCount(scene, "deleteTitle") == 1; }, 2000));
    {
        test::WorkerGate gate(*disk);
        scene.click(centre(one(scene, "confirmDelete")));
        EXPECT_TRUE(page->deleting());
        settled(scene);
        ASSERT_EQ(visibleCount(scene, "deleteTitle"), 1) << "the confirmation stays";
        EXPECT_TRUE(one(scene, "confirmDelete")->property("busy").toBool());
        EXPECT_FALSE(one(scene, "cancelDelete")->property("enabled").toBool());
        EXPECT_EQ(page->rows().size(), 3);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page->deleting(); }));
    EXPECT_TRUE(test::waitUntil([&] { return visibleCount(scene, "deleteTitle") == 0; }, 2000));
    EXPECT_EQ(page->rows().size(), 2);
}

} // namespace
} // namespace ixo

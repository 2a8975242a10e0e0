// The automation views rendered offscreen over the real automation centre on virtual time:
// the empty Automations page with its composer, the composer with a saved workflow chosen,
// the page with one row open and edited beside a running row, and the home page's up-next
// card, in both schemes against their golden pictures; a click on a row's header opens it, and
// Delete… asks before the automation goes.
#include "knowledge/FileWorkflowStore.h"
#include "pages/AutomationCentreFixture.h"
#include "pages/AutomationComposerModel.h"
#include "pages/AutomationsPageModel.h"
#include "pages/UpNextCardModel.h"
#include "qml/WindowTypes.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/Golden.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"
#include "support/WriteOutcome.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

#include <functional>

namespace ixo {
namespace {

using Outcome = AutomationRun::Outcome;
using Scheme = Appearance::Scheme;
using test::schemeName;
using test::utc;

class AutomationViewsTest : public test::AutomationCentreFixture {
protected:
    AutomationViewsTest() { qml::ThemeForeign::setInstance(&theme); }
    ~AutomationViewsTest() override {
        if (centre) {
            centre->stop();
            advance(1);
        }
        qml::ThemeForeign::setInstance(nullptr);
    }

    // Three automations: "Inbox zero" with a history, "Backup" about to run, "Rent" paused.
    void makeThree() {
        Automation inbox = automation(QStringLiteral("a1"), QStringLiteral("Inbox zero"), 17, 30,
                                      utc("2026-11-02T22:30:00Z"));
        inbox.instruction = QStringLiteral("Archive newsletters and flag anything from my bank.");
        inbox.runs = {
            run(QStringLiteral("r1"), "2026-11-01T22:31:00Z", 95, Outcome::Done,
                QStringLiteral("Archived 14 newsletters, flagged 1 message.")),
            run(QStringLiteral("r2"), "2026-10-31T22:30:00Z", 0, Outcome::Skipped,
                QStringLiteral("Skipped.")),
            run(QStringLiteral("r3"), "2026-10-30T22:32:00Z", 40, Outcome::Failed,
                QStringLiteral("The mail app did not open.")),
        };
        Automation backup = automation(QStringLiteral("b2"), QStringLiteral("Backup photos"), 9, 0,
                                       utc("2026-11-03T14:00:00Z"));
        Automation rent = automation(QStringLiteral("c3"), QStringLiteral("Pay the rent"), 9, 0);
        rent.schedule = test::schedule(AutomationSchedule::Kind::Monthly, 9, 0, {}, 1);
        rent.enabled = false;
        make({inbox, backup, rent});
    }

    // Lets fades and moves (on the scene's Clock) come to rest: two pictures in a row, a
    // tenth of a second apart, are the same.
    void settle(test::QmlScene& scene) {
        QImage last = scene.grab();
        for (int step = 0; step < 30; ++step) {
            advance(0.1);
            const QImage now = scene.grab();
            if (now == last) return;
            last = now;
        }
        ADD_FAILURE() << "the scene is still moving";
    }

    // Moves the scene's time on in small steps until `done`, at most two seconds.
    bool until(const std::function<bool()>& done) {
        for (int step = 0; step < 40 && !done(); ++step) {
            advance(0.05);
            QCoreApplication::processEvents();
        }
        return done();
    }

    // The page; `withEditor`: with a stand-in schedule editor that shows its picker's kind.
    bool loadPage(test::QmlScene& scene, AutomationsPageModel& page, bool withEditor = false) {
        const QByteArray qml = QByteArray(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property QtObject page
                color: Theme.panel
                Component {
                    id: editor
                    Text {
                        objectName: "scheduleEditor"
                        property QtObject picker
                        text: picker ? "kind " + picker.kind : ""
                    }
                }
                AutomationsPage {
                    x: 40; y: 24; width: parent.width - 80; page: parent.page; animate: false
                    scheduleEditor: )") +
                               (withEditor ? "editor" : "null") + R"(
                }
            }
        )";
        const bool loaded =
            scene.load(qml, {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)}});
        EXPECT_TRUE(loaded) << scene.errors().toStdString();
        if (loaded) scene.show();
        return loaded;
    }

    std::unique_ptr<AutomationsPageModel> pageModel() {
        return std::make_unique<AutomationsPageModel>(*centre, nullptr, test::newYork, clock, false,
                                                      std::nullopt,
                                                      [](const QString&) { return false; });
    }

    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
};

// No automation yet: the composer alone, with the examples and without Cancel. Choosing a
// saved workflow hides the examples and turns the box into the workflow's optional details.
TEST_F(AutomationViewsTest, TheEmptyPageAndTheComposerWithAWorkflowChosen) {
    make();
    FileWorkflowStore workflows(support());
    Workflow report;
    report.id = QStringLiteral("client-report-1a2b");
    report.name = QStringLiteral("Client report");
    report.summary = QStringLiteral("Sends a client the report of a period.");
    report.app = QStringLiteral("Thunderbird");
    report.inputs = {{QStringLiteral("start_date"), QStringLiteral("first day"), QString(), true},
                     {QStringLiteral("client"), QStringLiteral("who it goes to"), QString(), true}};
    ASSERT_TRUE(test::outcome(workflows.save(report)).ok);
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        AutomationsPageModel page(*centre, &workflows, test::newYork, clock);
        AutomationComposerModel composer(*centre, &workflows, test::newYork, clock);
        composer.setCanCancel(page.composerCanCancel());
        test::QmlScene scene(QSize(840, 900));
        ASSERT_TRUE(
            scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                id: root
                required property QtObject page
                required property QtObject composer
                color: Theme.panel
                AutomationsPage {
                    x: 40; y: 24; width: parent.width - 80; page: root.page; animate: false
                    composer: Component {
                        AutomationComposer { model: root.composer }
                    }
                }
            }
        )",
                       {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&page)},
                        {QStringLiteral("composer"), QVariant::fromValue<QObject*>(&composer)}}))
            << scene.errors().toStdString();
        scene.show();
        settle(scene);
        EXPECT_TRUE(scene.waitForStillPicture());
        EXPECT_FALSE(scene.find<QQuickItem>(QStringLiteral("listCard"))->isVisible());
        EXPECT_FALSE(scene.find<QQuickItem>(QStringLiteral("cancel"))->isVisible());
        EXPECT_TRUE(scene.find<QQuickItem>(QStringLiteral("examples"))->isVisible());
        EXPECT_TRUE(scene.find<QQuickItem>(QStringLiteral("workflowRow"))->isVisible());
        EXPECT_TRUE(test::matchesGolden(scene.grab(),
                                        QStringLiteral("automations-empty-") + schemeName(scheme)));

        // The chips fade out on Qt Quick's own animation, which runs on the scene's frames.
        composer.setWorkflowID(report.id);
        auto* examples = scene.find<QQuickItem>(QStringLiteral("examples"));
        EXPECT_TRUE(test::waitUntil([&] { return !examples->isVisible(); }, 5000));
        EXPECT_TRUE(scene.waitForStillPicture());
        EXPECT_EQ(scene.find<QQuickItem>(QStringLiteral("instructionLabel"))
                      ->property("text")
                      .toString()
                      .toLower(),
                  QStringLiteral("details for each run (optional)"));
        EXPECT_TRUE(test::matchesGolden(
            scene.grab(), QStringLiteral("automations-composer-workflow-") + schemeName(scheme)));
    }
}

TEST_F(AutomationViewsTest, TheListWithAnEditedRowOpenAndARunningRow) {
    makeThree();
    centre->runNow(QStringLiteral("b2"));
    ASSERT_EQ(centre->running(), QStringLiteral("b2"));
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        auto page = pageModel();
        page->toggle(QStringLiteral("a1"));
        page->row(QStringLiteral("a1"))->setDraftName(QStringLiteral("Inbox zero, evenings"));
        test::QmlScene scene(QSize(840, 1000));
        ASSERT_TRUE(loadPage(scene, *page));
        settle(scene);
        EXPECT_TRUE(test::matchesGolden(scene.grab(),
                                        QStringLiteral("automations-list-") + schemeName(scheme)));

        // The edited row offers Save changes and Discard; the running one Stop, the paused
        // one a Run now that waits for the running one.
        QQuickItem* open = scene.find<QQuickItem>(QStringLiteral("row.a1"));
        ASSERT_NE(open, nullptr);
        auto child = [](QQuickItem* in, const char* name) {
            return qobject_cast<QQuickItem*>(test::findInItems(in, QString::fromLatin1(name)));
        };
        EXPECT_TRUE(child(open, "saveButton")->isVisible());
        EXPECT_FALSE(child(open, "skipButton")->isVisible());
        QQuickItem* running = scene.find<QQuickItem>(QStringLiteral("row.b2"));
        EXPECT_TRUE(child(running, "stopButton")->isVisible());
        EXPECT_FALSE(child(running, "runNowButton")->isVisible());
        EXPECT_FALSE(child(running, "editor")->isVisible());
        QQuickItem* paused = scene.find<QQuickItem>(QStringLiteral("row.c3"));
        EXPECT_FALSE(child(paused, "runNowButton")->isEnabled());
    }
}

TEST_F(AutomationViewsTest, AHeaderClickOpensTheRowAndDeleteAsksFirst) {
    makeThree();
    auto page = pageModel();
    test::QmlScene scene(QSize(840, 900));
    ASSERT_TRUE(loadPage(scene, *page, true));
    QQuickItem* header = qobject_cast<QQuickItem*>(test::findInItems(
        scene.find<QQuickItem>(QStringLiteral("row.b2")), QStringLiteral("header")));
    ASSERT_NE(header, nullptr);
    // Beside the name, away from the buttons.
    scene.click(header->mapToScene(QPointF(300, header->height() / 2)));
    EXPECT_EQ(page->expanded(), QStringLiteral("b2"));
    // The editor's schedule part works on the row's own picker.
    EXPECT_TRUE(until([&] { return scene.find<QQuickItem>(QStringLiteral("scheduleEditor")); }));
    QQuickItem* editor = scene.find<QQuickItem>(QStringLiteral("scheduleEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->property("picker").value<QObject*>(),
              page->row(QStringLiteral("b2"))->schedule());
    EXPECT_EQ(editor->property("text").toString(), QStringLiteral("kind 1")) << "daily";

    page->requestDelete(QStringLiteral("b2"));
    auto* dialog = scene.find<QObject>(QStringLiteral("deleteDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(until([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(),
              QStringLiteral("Delete \u201CBackup photos\u201D?"));
    QQuickItem* confirm = scene.find<QQuickItem>(QStringLiteral("confirmDelete"));
    ASSERT_NE(confirm, nullptr);
    scene.click(confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)));
    EXPECT_EQ(centre->automation(QStringLiteral("b2")), std::nullopt);
    EXPECT_FALSE(page->deletePending());
    EXPECT_TRUE(until([&] { return scene.find<QQuickItem>(QStringLiteral("row.b2")) == nullptr; }));
}

// The keyboard reaches a row's header and opens and closes it with Return or Space; the header
// and the row's switch are read out by the automation's name.
TEST_F(AutomationViewsTest, TabReachesARowHeaderWhichReturnAndSpaceOpenAndClose) {
    makeThree();
    auto page = pageModel();
    test::QmlScene scene(QSize(840, 900));
    ASSERT_TRUE(loadPage(scene, *page, true));
    QQuickItem* row = scene.find<QQuickItem>(QStringLiteral("row.b2"));
    ASSERT_NE(row, nullptr);
    auto* header = qobject_cast<QQuickItem*>(test::findInItems(row, QStringLiteral("header")));
    auto* toggle =
        qobject_cast<QQuickItem*>(test::findInItems(row, QStringLiteral("enabledSwitch")));
    ASSERT_NE(header, nullptr);
    ASSERT_NE(toggle, nullptr);
    const auto nameOf = [](QQuickItem* item) {
        return QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item))
            .read()
            .toString();
    };
    EXPECT_EQ(nameOf(header), QStringLiteral("Backup photos"));
    EXPECT_EQ(nameOf(toggle), QStringLiteral("Backup photos"));

    for (int step = 0; step < 40 && !header->hasActiveFocus(); ++step)
        scene.key(Qt::Key_Tab);
    ASSERT_TRUE(header->hasActiveFocus());
    scene.key(Qt::Key_Return);
    EXPECT_EQ(page->expanded(), QStringLiteral("b2"));
    scene.key(Qt::Key_Space);
    EXPECT_TRUE(page->expanded().isEmpty());
}

TEST_F(AutomationViewsTest, TheUpNextCard) {
    makeThree();
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        UpNextCardModel card(*centre, test::newYork, clock);
        test::QmlScene scene(QSize(760, 120));
        ASSERT_TRUE(scene.load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property QtObject card
                color: Theme.panel
                UpNextCard { x: 20; y: 20; width: parent.width - 40; card: parent.card }
            }
        )",
                               {{QStringLiteral("card"), QVariant::fromValue<QObject*>(&card)}}))
            << scene.errors().toStdString();
        scene.show();
        settle(scene);
        EXPECT_TRUE(test::matchesGolden(scene.grab(), QStringLiteral("automations-up-next-") +
                                                          schemeName(scheme)));
    }
}

} // namespace
} // namespace ixo

// The home page rendered offscreen over real stores on virtual time (Monday 2 November 2026,
// 10:00 in New York), light and dark, against golden pictures: a new user's page, a set-up
// user's page, and the same in the narrower column of a 900-point window, where the header
// takes two lines. The header's arrangement is checked against the drawn widths, the buttons
// are clicked, and the page is found in the main window, where its links switch the page.
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/AutomationCentreFixture.h"
#include "pages/HomePageModel.h"
#include "qml/WindowTypes.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/RoutineCenter.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/FakePermissionProbes.h"
#include "support/Golden.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "support/SchemeName.h"

#include <QPointer>
#include <QQuickItem>
#include <QSettings>

#include <cmath>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;
using test::schemeName;
using test::utc;

Episode episode(const char* id, const char* date, const char* summary) {
    return Episode{QString::fromLatin1(id), utc(date), QString::fromUtf8(summary)};
}

Workflow workflow(const char* id, const char* name) {
    Workflow made;
    made.id = QString::fromLatin1(id);
    made.name = QString::fromLatin1(name);
    return made;
}

// The page column of a window `width` points wide with the sidebar open: the panel beside the
// 232-point sidebar, 8 from the edge, inside its border, less 48 on either side, at most 760.
qreal columnWidth(int width) {
    return std::min<qreal>(760, width - 232 - 8 - 2 - 96);
}

class HomePageViewTest : public test::AutomationCentreFixture {
protected:
    HomePageViewTest() {
        qml::ThemeForeign::setInstance(&theme);
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        settings->setUserName(QString());
    }
    ~HomePageViewTest() override {
        scene = nullptr;
        page = nullptr;
        qml::ThemeForeign::setInstance(nullptr);
    }

    void grant(bool all) {
        probes->set(all, all, all, all);
        QCoro::Task<void> refreshing = permissions.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return permissions.allGranted() == all; }));
    }

    // A user who has set everything up: the grants, conversations over three days (one of them
    // the day the clocks went back), facts, workflows and two automations to come.
    void setUpUser() {
        grant(true);
        settings->setUserName(QStringLiteral("Ada"));
        memory.setData(MemoryData{
            QString(),
            {MemoryFact{QStringLiteral("0000000a"), QStringLiteral("Prefers mornings."),
                        utc("2026-10-01T12:00:00Z")},
             MemoryFact{QStringLiteral("0000000b"), QStringLiteral("Works in Toronto."),
                        utc("2026-10-02T12:00:00Z")}},
            {episode("e1", "2026-10-29T18:05:00Z", "Found the boarding pass for Friday's flight."),
             episode("e2", "2026-11-01T04:40:00Z",
                     "Renamed the scanned receipts by their dates and moved them into the "
                     "“Taxes 2026” folder, then emptied the Downloads folder."),
             episode("e3", "2026-11-02T04:30:00Z", "Replied to Sam about Thursday's meeting."),
             episode("e4", "2026-11-02T14:12:00Z",
                     "Added the dentist appointment to the calendar."),
             episode("e5", "2026-11-02T14:48:00Z", "Turned on do-not-disturb until noon.")}});
        workflows = FileWorkflowStore::preview(
            {workflow("w1", "File receipts"), workflow("w2", "Send the weekly report")});
        make({automation(QStringLiteral("b2"), QStringLiteral("Backup photos"), 17, 0,
                         utc("2026-11-02T22:00:00Z")),
              automation(QStringLiteral("c3"), QStringLiteral("Pay the rent"), 9, 0,
                         utc("2026-11-03T14:00:00Z"))});
    }

    void makePage() {
        HomePageModel::Parts parts;
        parts.settings = settings.get();
        parts.memory = &memory;
        parts.permissions = &permissions;
        parts.workflows = workflows.get();
        if (!centre) make();
        parts.automations = centre.get();
        parts.routines = routines.get();
        parts.onTalk = [this] { calls << QStringLiteral("talk"); };
        parts.onTeach = [this] { calls << QStringLiteral("teach"); };
        parts.onOpenWorkflows = [this] { calls << QStringLiteral("workflows"); };
        parts.onOpenAutomations = [this] { calls << QStringLiteral("automations"); };
        parts.calendar = test::newYork;
        page = std::make_unique<HomePageModel>(std::move(parts), clock);
    }

    // The page in a column `width` wide on the panel, 20 from its edges.
    void show(qreal width) {
        scene = nullptr;
        makePage();
        scene = std::make_unique<test::QmlScene>(QSize(int(width) + 40, 1800));
        const bool loaded = scene->load(R"(
            import QtQuick
            import Ixo
            Rectangle {
                required property HomePageModel page
                required property real columnWidth
                color: Theme.panel
                HomePage { objectName: "home"; x: 20; y: 20; width: parent.columnWidth; page: parent.page }
            }
        )",
                                        {{QStringLiteral("page"), QVariant::fromValue(page.get())},
                                         {QStringLiteral("columnWidth"), width}});
        ASSERT_TRUE(loaded) << scene->errors().toStdString();
        scene->show();
    }

    QQuickItem* item(const char* name) const {
        auto* found = scene->find<QQuickItem>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool shown(const char* name) const {
        QQuickItem* found = scene->find<QQuickItem>(QString::fromLatin1(name));
        return found && found->isVisible() && found->height() > 0;
    }
    void clickOn(const char* name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        scene->click(found->mapToScene(QPointF(found->width() / 2, found->height() / 2)));
    }

    // The picture down to the page's end.
    void expectGolden(const QString& name) {
        QQuickItem* home = item("home");
        ASSERT_NE(home, nullptr);
        const QImage picture = scene->grab();
        EXPECT_TRUE(test::matchesGolden(
            picture.copy(0, 0, picture.width(), int(std::ceil(home->height())) + 40), name));
    }

    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
    std::unique_ptr<Settings> settings;
    FileMemoryStore memory{QString()};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    Permissions permissions{probes};
    std::unique_ptr<FileWorkflowStore> workflows = FileWorkflowStore::preview({});
    std::unique_ptr<RoutineCenter> routines =
        RoutineCenter::preview({}, {RoutineCenter::Status::Kind::Off, {}}, 0, 0, {}, {}, {});
    std::unique_ptr<HomePageModel> page;
    std::unique_ptr<test::QmlScene> scene;
    QStringList calls;
};

TEST_F(HomePageViewTest, PicturesOfANewAndASetUpUserInBothSchemes) {
    for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        appearance.setScheme(scheme);
        centre = nullptr;
        QFile::remove(filePath());
        workflows = FileWorkflowStore::preview({});
        grant(false);
        if (HasFatalFailure()) return;
        memory.setData({});
        settings->setUserName(QString());
        show(columnWidth(1060));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(page->headerOnOneLine());
        EXPECT_TRUE(shown("setupCard"));
        EXPECT_FALSE(shown("upNextSlot"));
        EXPECT_TRUE(shown("routinesSlot"));
        EXPECT_TRUE(shown("activityEmpty"));
        expectGolden("home-new-" + schemeName(scheme));
        scene = nullptr;
        centre = nullptr;
        QFile::remove(filePath());

        setUpUser();
        if (HasFatalFailure()) return;
        show(columnWidth(1060));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(page->headerOnOneLine());
        EXPECT_FALSE(shown("setupCard"));
        EXPECT_TRUE(shown("upNextSlot"));
        EXPECT_FALSE(shown("activityEmpty"));
        expectGolden("home-done-" + schemeName(scheme));

        show(columnWidth(900));
        if (HasFatalFailure()) return;
        EXPECT_FALSE(page->headerOnOneLine());
        expectGolden("home-narrow-" + schemeName(scheme));
        scene = nullptr;
    }
}

TEST_F(HomePageViewTest, TheHeaderArrangementMatchesTheDrawnWidths) {
    setUpUser();
    if (HasFatalFailure()) return;
    show(760);
    if (HasFatalFailure()) return;
    QQuickItem* home = item("home");
    QQuickItem* greeting = item("greeting");
    QQuickItem* stats = item("stats");
    ASSERT_TRUE(home && greeting && stats);
    EXPECT_NEAR(page->greetingWidth(), greeting->implicitWidth(), 1);
    // The model measures what the view draws, within a point for each text.
    EXPECT_NEAR(page->statsWidth(), stats->width(), 3);

    bool sawOne = false;
    bool sawTwo = false;
    for (int width = 420; width <= 760; width += 10) {
        SCOPED_TRACE(width);
        home->setWidth(width);
        const QRectF words(greeting->mapToItem(home, QPointF()), greeting->size());
        const QRectF pills(stats->mapToItem(home, QPointF()), stats->size());
        if (page->headerOnOneLine()) {
            sawOne = true;
            EXPECT_LE(words.right() + 44, pills.left() + 1);
            EXPECT_LE(pills.right(), width + 0.5);
            EXPECT_NEAR(words.center().y(), pills.center().y(), 1);
        } else {
            sawTwo = true;
            // Side by side they would not have fitted.
            EXPECT_GT(greeting->implicitWidth() + 44 + stats->width(), width - 1);
            EXPECT_EQ(pills.left(), 0);
            EXPECT_EQ(pills.top(), words.bottom() + 14);
        }
        // The greeting stays on one line.
        EXPECT_LT(greeting->height(), 2 * 36);
    }
    EXPECT_TRUE(sawOne);
    EXPECT_TRUE(sawTwo);
}

TEST_F(HomePageViewTest, ButtonsReachTheirActions) {
    grant(false);
    show(760);
    if (HasFatalFailure()) return;
    // The setup card's first button asks for the microphone; "Try it" starts a conversation.
    QQuickItem* mic = item("setupItem.mic");
    ASSERT_NE(mic, nullptr);
    QQuickItem* allow = qobject_cast<QQuickItem*>(test::findInItems(mic, "setupButton"));
    ASSERT_NE(allow, nullptr);
    scene->click(allow->mapToScene(QPointF(allow->width() / 2, allow->height() / 2)));
    ASSERT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("open Microphone")) == 1; }));
    QQuickItem* talkRow = item("setupItem.talk");
    ASSERT_NE(talkRow, nullptr);
    QQuickItem* tryIt = qobject_cast<QQuickItem*>(test::findInItems(talkRow, "setupButton"));
    ASSERT_NE(tryIt, nullptr);
    scene->click(tryIt->mapToScene(QPointF(tryIt->width() / 2, tryIt->height() / 2)));
    clickOn("talkButton");
    clickOn("teachButton");
    clickOn("learnMore");
    EXPECT_EQ(calls, (QStringList{"talk", "talk", "teach", "workflows"}));

    // A granted step shows "Done" in place of its button, and the card goes with the last one.
    grant(true);
    // The rows are made anew; the old ones go at the next turn of the event loop.
    EXPECT_TRUE(test::waitUntil([&] {
        auto* row = scene->find<QQuickItem>(QStringLiteral("setupItem.mic"));
        return row && test::findInItems(row, QStringLiteral("done")) &&
               !test::findInItems(row, QStringLiteral("setupButton"));
    }));
    memory.setData(MemoryData{QString(), {}, {episode("e1", "2026-11-02T14:00:00Z", "Hi.")}});
    EXPECT_FALSE(shown("setupCard"));
}

TEST_F(HomePageViewTest, TheMainWindowShowsTheHomePageAndItsLinksSwitchThePage) {
    test::MainWindowServices services;
    services.startSignedIn(QStringLiteral("view-access"));
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    // Everything set up, so the cards sit within the window's height.
    services.probes->set(true, true, true, true);
    QCoro::Task<void> refreshing = services.permissions.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return services.permissions.allGranted(); }));
    memory.setData(MemoryData{QString(), {}, {episode("e1", "2026-11-02T14:00:00Z", "Hi.")}});
    MainWindowParts parts = services.parts();
    parts.memory = &memory;
    parts.routines = routines.get();
    make({automation(QStringLiteral("b2"), QStringLiteral("Backup photos"), 17, 0,
                     utc("2026-11-02T22:00:00Z"))});
    parts.automations = centre.get();
    SettingsWindowController window(parts);
    ASSERT_TRUE(test::waitForContent(window)) << window.errors().toStdString();
    window.window().resize(QSize(1060, 720));
    window.present();
    ASSERT_TRUE(test::waitUntil([&] { return window.window().isExposed(); }));
    // The page is made between frames.
    ASSERT_TRUE(
        test::waitUntil([&] { return test::loadersSettled(window.window().contentItem()); }));

    auto press = [&](const char* name) {
        auto* found = qobject_cast<QQuickItem*>(test::findInItems(window.content(), name));
        ASSERT_NE(found, nullptr) << name;
        const QPointF at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        test::sendMouse(window.window(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                        Qt::LeftButton);
        test::sendMouse(window.window(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                        Qt::NoButton);
    };
    ASSERT_NE(test::findInItems(window.content(), QStringLiteral("heroCard")), nullptr);
    press("teachButton");
    EXPECT_EQ(services.calls, QStringList{"teach"});

    press("automationsButton");
    EXPECT_EQ(services.router->page(), MainPage::Automations);

    // Back home: the page is made anew once the old one has gone.
    const QPointer<QObject> before =
        test::findInItems(window.content(), QStringLiteral("learnMore"));
    services.router->setPage(MainPage::Home);
    ASSERT_TRUE(test::waitUntil([&] {
        QObject* found = test::findInItems(window.content(), QStringLiteral("learnMore"));
        return !before && found != nullptr && test::loadersSettled(window.window().contentItem());
    }));
    press("learnMore");
    EXPECT_EQ(services.router->page(), MainPage::Workflows);
}

} // namespace
} // namespace ixo

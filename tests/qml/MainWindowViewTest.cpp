// The main window's views on the offscreen platform: pictures of the window signed in with the
// sidebar wide and narrow and of the settings sheet with the Account pane, light and dark, at the
// default and the minimum size, compared with checked-in pictures; the sheet's panel and the
// page column measured by name; and what the sidebar's, the toolbar's and the sheet's controls
// write into the navigation when clicked.
#include "account/AuthSession.h"
#include "account/Keychain.h"
#include "qml/window/SettingsWindowController.h"
#include "support/EventLoop.h"
#include "support/Golden.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "support/TestOutput.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ixo {
namespace {

class MainWindowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        ASSERT_TRUE(services.folder.isValid());
    }

    // A session good for an hour, as a previous run left it; the account reads it at start.
    void signIn() {
        services.startSignedIn(QStringLiteral("view-access"));
        ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    }

    // The window made over the services as they are now (so nothing animates into place), at
    // `size`, shown.
    void open(QSize size) {
        window = std::make_unique<SettingsWindowController>(services.parts());
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->window().resize(size);
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
        settle();
    }
    // The pages, the sheet and its panes are made between frames: until every loader is done.
    void settle() {
        ASSERT_TRUE(
            test::waitUntil([&] { return test::loadersSettled(window->window().contentItem()); }));
    }

    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(test::findInItems(window->content(), name));
    }
    QRectF rectOf(const QString& name) const {
        QQuickItem* found = item(name);
        if (!found) return {};
        return QRectF(found->mapToScene(QPointF(0, 0)), found->size());
    }
    void click(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        const QPointF at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        test::sendMouse(window->window(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                        Qt::LeftButton);
        test::sendMouse(window->window(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                        Qt::NoButton);
    }
    void clickAt(QPointF at) {
        test::sendMouse(window->window(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                        Qt::LeftButton);
        test::sendMouse(window->window(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                        Qt::NoButton);
    }

    test::MainWindowServices services;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(MainWindowViewTest, PicturesOfTheWindowAndTheSheetMatchInBothAppearances) {
    signIn();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        QSize size;
        bool collapsed;
        std::optional<SettingsPane> pane;
    };
    const QList<Case> cases = {
        {"window-wide", QSize(1060, 720), false, std::nullopt},
        {"window-narrow", QSize(1060, 720), true, std::nullopt},
        {"sheet-account", QSize(1060, 720), false, SettingsPane::Account},
        {"sheet-account-minimum", QSize(900, 620), false, SettingsPane::Account},
    };
    for (const auto scheme : {Appearance::Scheme::Light, Appearance::Scheme::Dark}) {
        services.appearance.setScheme(scheme);
        for (const Case& c : cases) {
            const QString name = QStringLiteral("main-%1-%2")
                                     .arg(QLatin1String(c.name), scheme == Appearance::Scheme::Dark
                                                                     ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
            SCOPED_TRACE(name.toStdString());
            services.router->setSidebarCollapsed(c.collapsed);
            services.router->setPane(c.pane);
            open(c.size);
            if (HasFatalFailure()) return;
            const QImage picture = window->window().grabWindow();
            picture.save(test::outputPath(name + QStringLiteral(".png")));
            EXPECT_TRUE(test::matchesGolden(picture, name));
            window.reset();
        }
    }
}

// Panels whose size changes after their first frame keep their shadows where they belong: the
// pictures after a resize and after the sidebar opens are those of a window drawn that way
// from the start. The software renderer had drawn the shadow's new pieces in the window's
// coordinates, a grey band in its top-left corner.
TEST_F(MainWindowViewTest, ShadowsFollowPanelsThatChangeSizeAfterTheirFirstFrame) {
    signIn();
    if (HasFatalFailure()) return;
    services.appearance.setScheme(Appearance::Scheme::Light);
    // The picture once it stops changing: what eases into place has come to rest.
    const auto still = [&] {
        QImage last = window->window().grabWindow();
        EXPECT_TRUE(test::waitUntil([&] {
            QImage now = window->window().grabWindow();
            const bool same = now == last;
            last = std::move(now);
            return same;
        })) << "the picture never came to rest";
        return last;
    };

    // The sheet opened at the smallest size, then the window made larger.
    services.router->setSidebarCollapsed(false);
    services.router->setPane(SettingsPane::Account);
    open(QSize(900, 620));
    if (HasFatalFailure()) return;
    still();
    window->window().resize(QSize(1060, 720));
    ASSERT_TRUE(test::waitUntil([&] { return window->content()->width() == 1060; }));
    settle();
    QImage picture = still();
    picture.save(test::outputPath(QStringLiteral("main-sheet-account-resized.png")));
    EXPECT_TRUE(test::matchesGolden(picture, QStringLiteral("main-sheet-account-light")));
    window.reset();

    // The window with the sidebar collapsed, then opened out.
    services.router->setPane(std::nullopt);
    services.router->setSidebarCollapsed(true);
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;
    still();
    services.router->setSidebarCollapsed(false);
    ASSERT_TRUE(test::waitUntil(
        [&] { return rectOf(QStringLiteral("ixo.sidebarColumn")).width() == 232; }));
    picture = still();
    picture.save(test::outputPath(QStringLiteral("main-window-wide-opened.png")));
    EXPECT_TRUE(test::matchesGolden(picture, QStringLiteral("main-window-wide-light")));

    // The content panel's shadow is too faint (black at 3 %) for the picture's tolerance to
    // see it out of place, so it is measured against the canvas: just below and just left of
    // the panel it darkens the canvas, and where it does not reach (the sidebar's empty
    // middle) the canvas is untouched.
    const QRect panel = rectOf(QStringLiteral("ixo.contentPanel")).toRect();
    ASSERT_FALSE(panel.isEmpty());
    const QColor canvas = services.theme.canvas();
    // How much darker than the canvas a part of the picture is, on average, in levels.
    const auto darkening = [&](QRect area) {
        double sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                sum += qGray(canvas.rgb()) - qGray(picture.pixel(x, y));
        return sum / (area.width() * area.height());
    };
    const QRect below(panel.left() + panel.width() / 4, panel.bottom() + 1, panel.width() / 2, 2);
    const QRect left(panel.left() - 2, panel.top() + panel.height() / 4, 2, panel.height() / 2);
    const QRect clear(16, panel.center().y() - 100, panel.left() - 40, 200);
    EXPECT_GT(darkening(below), 2) << "the shadow below the panel";
    EXPECT_GT(darkening(left), 1) << "the shadow left of the panel";
    EXPECT_LT(darkening(left), 4) << "the shadow left of the panel, no darker than its edge";
    EXPECT_LT(std::abs(darkening(clear)), 1) << "no shadow away from the panel";
}

TEST_F(MainWindowViewTest, TheSheetPanelFollowsTheWindowSizeWithItsMargins) {
    signIn();
    if (HasFatalFailure()) return;
    services.router->setPane(SettingsPane::Account);
    struct Case {
        QSize window;
        QRectF panel;
    };
    const QList<Case> cases = {
        {QSize(1060, 720), QRectF(70, 30, 920, 660)},
        {QSize(900, 620), QRectF(32, 24, 836, 572)},
        {QSize(1400, 900), QRectF(240, 120, 920, 660)},
    };
    open(cases[0].window);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        window->window().resize(c.window);
        ASSERT_TRUE(
            test::waitUntil([&] { return window->content()->width() == c.window.width(); }));
        EXPECT_EQ(rectOf(QStringLiteral("ixo.sheet.panel")), c.panel);
    }
}

TEST_F(MainWindowViewTest, ThePageColumnKeepsItsPaddingAndStopsAt760) {
    signIn();
    if (HasFatalFailure()) return;
    services.router->showPage(MainPage::Memory);
    struct Case {
        int windowWidth;
        bool collapsed;
        double columnWidth;
    };
    // The panel spans from the sidebar to 8 from the window's edge; its column has 48 on
    // either side, up to 760 wide.
    const QList<Case> cases = {
        {900, false, 900 - 232 - 8 - 2 - 96},
        {900, true, 900 - 64 - 8 - 2 - 96},
        {1600, false, 760},
    };
    open(QSize(900, 620));
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        services.router->setSidebarCollapsed(c.collapsed);
        window->window().resize(c.windowWidth, 700);
        ASSERT_TRUE(test::waitUntil([&] {
            return window->content()->width() == c.windowWidth &&
                   rectOf(QStringLiteral("ixo.sidebarColumn")).width() == (c.collapsed ? 64 : 232);
        }));
        const QRectF panel = rectOf(QStringLiteral("ixo.contentPanel"));
        const QRectF column = rectOf(QStringLiteral("ixo.pageColumn"));
        EXPECT_DOUBLE_EQ(column.width(), c.columnWidth);
        EXPECT_DOUBLE_EQ(column.center().x(), panel.center().x());
        EXPECT_GE(column.left() - panel.left(), 48);
        EXPECT_DOUBLE_EQ(column.top() - panel.top(), 41);
    }
}

TEST_F(MainWindowViewTest, SidebarEntriesWriteTheNavigationAndHelpOpensTheSite) {
    signIn();
    if (HasFatalFailure()) return;
    services.probes->set(true, true, true, false);
    services.permissions.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return services.permissions.hasRefreshed(); }));
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;

    // A grant is missing: Settings opens the Permissions pane and shows the dot.
    click(QStringLiteral("ixo.settings"));
    EXPECT_EQ(services.router->pane(), SettingsPane::Permissions);
    settle();
    // Choosing a page closes the sheet first.
    click(QStringLiteral("ixo.sheet.close"));
    EXPECT_EQ(services.router->pane(), std::nullopt);
    services.router->setPane(SettingsPane::Models);
    services.router->setPane(std::nullopt);
    click(QStringLiteral("ixo.page.workflows"));
    EXPECT_EQ(services.router->page(), MainPage::Workflows);
    EXPECT_TRUE(item(QStringLiteral("ixo.pageHeader"))->isVisible());
    click(QStringLiteral("ixo.page.home"));
    EXPECT_EQ(services.router->page(), MainPage::Home);
    EXPECT_FALSE(item(QStringLiteral("ixo.pageHeader"))->isVisible()) << "home has no header";

    click(QStringLiteral("ixo.help"));
    EXPECT_EQ(services.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://ixo.example/"))});

    // All granted: Settings opens General.
    services.probes->set(true, true, true, true);
    services.permissions.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return services.permissions.allGranted(); }));
    click(QStringLiteral("ixo.settings"));
    EXPECT_EQ(services.router->pane(), SettingsPane::General);
}

TEST_F(MainWindowViewTest, ThePageHighlightGlidesAndTheNewPageRisesIntoPlace) {
    signIn();
    if (HasFatalFailure()) return;
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;
    QQuickItem* highlight = item(QStringLiteral("ixo.sidebarSelection"));
    QQuickItem* column = item(QStringLiteral("ixo.pageColumn"));
    ASSERT_NE(highlight, nullptr);
    ASSERT_NE(column, nullptr);
    const auto entryTop = [&](const QString& name) { return rectOf(name).top(); };
    EXPECT_EQ(rectOf(QStringLiteral("ixo.sidebarSelection")).top(),
              entryTop(QStringLiteral("ixo.page.home")));

    click(QStringLiteral("ixo.page.memory"));
    ASSERT_EQ(services.router->page(), MainPage::Memory);
    // On its way: not at the new entry yet, the page still faint and low.
    EXPECT_LT(rectOf(QStringLiteral("ixo.sidebarSelection")).top(),
              entryTop(QStringLiteral("ixo.page.memory")));
    EXPECT_LT(column->opacity(), 0.5);
    EXPECT_GT(column->y(), 40);
    EXPECT_TRUE(test::waitUntil([&] {
        return rectOf(QStringLiteral("ixo.sidebarSelection")).top() ==
               entryTop(QStringLiteral("ixo.page.memory"));
    }));
    EXPECT_TRUE(test::waitUntil([&] { return column->opacity() == 1 && column->y() == 40; }));
    // One highlight: the entries draw no selection of their own.
    EXPECT_EQ(rectOf(QStringLiteral("ixo.sidebarSelection")).height(), 36);
}

TEST_F(MainWindowViewTest, APanelClickKeepsTheSheetAndTheBackdropClosesIt) {
    signIn();
    if (HasFatalFailure()) return;
    services.router->setPane(SettingsPane::Account);
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;
    const QRectF panel = rectOf(QStringLiteral("ixo.sheet.panel"));
    // The panel's empty background below the navigation's entries.
    clickAt(QPointF(panel.left() + 112, panel.top() + 400));
    EXPECT_EQ(services.router->pane(), SettingsPane::Account);
    click(QStringLiteral("ixo.pane.privacy"));
    EXPECT_EQ(services.router->pane(), SettingsPane::Privacy);
    // The dimmed margin.
    clickAt(QPointF(panel.left() - 10, panel.center().y()));
    EXPECT_EQ(services.router->pane(), std::nullopt);
}

// A page is made between frames, a few ms at a time, and shows only once whole: a loader hands over
// its item before the item's children and bindings are done. Right after the switch the new one is
// still being made and its slot shows nothing; at no time does a slot show while it is still making
// its item.
TEST_F(MainWindowViewTest, PagesAreMadeBetweenFramesAndShowOnlyWhenWhole) {
    signIn();
    if (HasFatalFailure()) return;
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;
    // Loader.Status.
    constexpr int ready = 1;
    constexpr int loading = 2;
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* slot;
    };
    const QList<Case> cases = {
        {"the Workflows page", [&] { services.router->setPage(MainPage::Workflows); },
         "ixo.pageSlot.workflows"},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        step.show();
        QQuickItem* slot = item(QString::fromLatin1(step.slot));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->property("status").toInt(), loading);
        EXPECT_FALSE(slot->isVisible());
        QStringList shownHalfMade;
        const QMetaObject::Connection watch =
            QObject::connect(slot, &QQuickItem::visibleChanged, slot, [&, slot] {
                if (slot->isVisible() && slot->property("status").toInt() != ready)
                    shownHalfMade << QString::number(slot->property("status").toInt());
            });
        settle();
        QObject::disconnect(watch);
        EXPECT_EQ(slot->property("status").toInt(), ready);
        EXPECT_TRUE(slot->isVisible());
        EXPECT_EQ(shownHalfMade, QStringList());
    }
}

TEST_F(MainWindowViewTest, TheToolbarFollowsTheAccountAndTheSheet) {
    open(QSize(1060, 720));
    if (HasFatalFailure()) return;
    QQuickItem* sidebar = item(QStringLiteral("ixo.sidebar"));
    QQuickItem* talk = item(QStringLiteral("ixo.talk"));
    ASSERT_TRUE(sidebar && talk);
    struct Case {
        const char* name;
        std::optional<SettingsPane> pane;
        bool sidebarShown;
        bool talkShown;
    };
    // Signed out: neither shows, with or without a pane.
    for (const auto& pane : {std::optional<SettingsPane>(), std::optional(SettingsPane::General)}) {
        services.router->setPane(pane);
        EXPECT_EQ(sidebar->opacity(), 0);
        EXPECT_FALSE(sidebar->isEnabled());
        EXPECT_EQ(talk->opacity(), 0);
        EXPECT_FALSE(talk->isEnabled());
    }
    signIn();
    if (HasFatalFailure()) return;
    services.router->setPane(std::nullopt);
    EXPECT_EQ(sidebar->opacity(), 1);
    EXPECT_TRUE(sidebar->isEnabled());
    EXPECT_EQ(talk->opacity(), 1);
    services.router->setPane(SettingsPane::General);
    EXPECT_EQ(sidebar->opacity(), 0) << "hidden while the sheet is open";
    EXPECT_FALSE(sidebar->isEnabled());
    EXPECT_TRUE(talk->isEnabled()) << "talking stays possible over the sheet";
    click(QStringLiteral("ixo.talk"));
    EXPECT_EQ(services.calls, QStringList{QStringLiteral("talk")});
}

} // namespace
} // namespace ixo

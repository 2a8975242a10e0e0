// The main window on the offscreen platform: its title, sizes and frame, what present() and
// the window manager's close do to the grants' poll and the navigation, and that closing keeps
// the same window and page.
#include "qml/window/SettingsWindowController.h"
#include "base/AppPaths.h"
#include "qml/WindowTypes.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAppearance.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFile.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "window/SettingsRouter.h"
#include "window/Theme.h"
#include "window/WindowFrame.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

class SettingsWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(services.folder.isValid());
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    void TearDown() override { window.reset(); }

    void store(const QVariant& frame) {
        QSettings(services.settingsFile(), QSettings::IniFormat)
            .setValue(WindowFrame::key(), frame);
    }

    void make() {
        window = std::make_unique<SettingsWindowController>(services.parts());
        ASSERT_NE(window->content(), nullptr) << window->errors().toStdString();
    }

    test::MainWindowServices services;
    Theme& theme = services.theme;
    test::FakeAppearance& appearance = services.appearance;
    Permissions& permissions = services.permissions;
    std::shared_ptr<test::FakePermissionProbes>& probes = services.probes;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(SettingsWindowControllerTest, OneWindowTitledIxoAtTheDefaultFrameWithItsMinimum) {
    make();
    QQuickWindow& view = window->window();
    EXPECT_EQ(view.title(), QStringLiteral("Ixo"));
    EXPECT_EQ(view.minimumSize(), QSize(900, 620));
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(view.geometry(), WindowFrame::centred(QSize(1060, 720), primary));
    EXPECT_EQ(view.color(), theme.windowCanvas());
    EXPECT_EQ(window->content()->size(), QSizeF(1060, 720)) << "the content fills the window";
    EXPECT_FALSE(window->isShown()) << "shown only by present()";

    appearance.setScheme(Appearance::Scheme::Dark);
    EXPECT_EQ(view.color(), theme.windowCanvas()) << "the background follows the theme";
}

TEST_F(SettingsWindowControllerTest, AStoredFrameIsRestoredAndAnUnusableOneIgnored) {
    store(QStringLiteral("20 10 950 640"));
    make();
    EXPECT_EQ(window->window().geometry(), QRect(20, 10, 950, 640));
    window.reset();

    store(QStringLiteral("20 10 640 480"));
    make();
    EXPECT_EQ(window->window().size(), QSize(1060, 720));
    EXPECT_EQ(services.settings->storedValue(WindowFrame::key()),
              QVariant(QStringLiteral("20 10 640 480")))
        << "left stored while the window was not shown";
}

TEST_F(SettingsWindowControllerTest, PresentPollsTheGrantsAndTheCloseHidesStopsAndClearsThePane) {
    make();
    QQuickWindow& view = window->window();
    services.router->setPage(MainPage::Memory);
    services.router->setPane(SettingsPane::Account);

    window->present();
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(permissions.isPolling());
    // present() asks for a round of the probes at once.
    ASSERT_TRUE(test::waitUntil([&] { return probes->count(QStringLiteral("microphone")) == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return view.isExposed(); }));

    view.setGeometry(QRect(30, 40, 1000, 700));
    // As the window manager's close button: the same window is only hidden.
    view.close();
    EXPECT_FALSE(window->isShown());
    EXPECT_FALSE(permissions.isPolling());
    EXPECT_EQ(services.router->pane(), std::nullopt);
    EXPECT_EQ(services.router->page(), MainPage::Memory) << "the page stays";
    EXPECT_EQ(services.settings->storedValue(WindowFrame::key()),
              QVariant(QStringLiteral("30 40 1000 700")));

    QQuickItem* content = window->content();
    window->present();
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(permissions.isPolling());
    EXPECT_EQ(window->content(), content) << "the same view, not a new one";
    EXPECT_EQ(services.router->page(), MainPage::Memory);
}

// What the window makes before its first frame: signed out, the sign-in view comes a few
// frames later and no page is made under it; signed in, the open page alone.
TEST_F(SettingsWindowControllerTest, TheSignInViewIsMadeBetweenFramesAndOnlyTheShownPageExists) {
    constexpr int loading = 2;
    const auto loader = [&](const QString& name) {
        return qobject_cast<QQuickItem*>(test::findInItems(window->content(), name));
    };
    const auto made = [&](const QString& name) {
        QQuickItem* slot = loader(name);
        return slot && slot->property("item").value<QObject*>() != nullptr;
    };
    const QString signInSlot = QStringLiteral("ixo.signInSlot");
    const QString homeSlot = QStringLiteral("ixo.pageSlot.home");

    make();
    if (HasFatalFailure()) return;
    ASSERT_NE(loader(signInSlot), nullptr);
    EXPECT_EQ(loader(signInSlot)->property("status").toInt(), loading)
        << "the sign-in view is not made before the window's first frame";
    EXPECT_FALSE(made(homeSlot)) << "no page under the sign-in view";
    window->present();
    ASSERT_TRUE(
        test::waitUntil([&] { return test::loadersSettled(window->window().contentItem()); }));
    EXPECT_TRUE(made(signInSlot));
    EXPECT_FALSE(made(homeSlot));
    window.reset();

    services.startSignedIn(QStringLiteral("controller-access"));
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    services.router->setPage(MainPage::Workflows);
    make();
    if (HasFatalFailure()) return;
    // The page too is made between frames.
    EXPECT_FALSE(made(QStringLiteral("ixo.pageSlot.workflows")));
    window->present();
    ASSERT_TRUE(
        test::waitUntil([&] { return test::loadersSettled(window->window().contentItem()); }));
    EXPECT_FALSE(made(signInSlot));
    EXPECT_TRUE(made(QStringLiteral("ixo.pageSlot.workflows")));
    // One page slot, holding the open page; the other pages are made when first shown.
    EXPECT_EQ(test::itemsNamed(window->content(), homeSlot).size(), 0);
    EXPECT_EQ(test::itemsNamed(window->content(), QStringLiteral("ixo.pageSlot.workflows")).size(),
              1);
}

TEST_F(SettingsWindowControllerTest, TheFirstAndALaterPresentAreTimedInTheLog) {
    make();
    window->present();
    ASSERT_TRUE(test::waitUntil([] {
        // With where the time went, for whoever reads why a window opened slowly.
        return test::logText().contains(QStringLiteral("Main window loaded and shown in")) &&
               test::logText().contains(QStringLiteral(" ms, compile "));
    }));
    window->hide();
    window->present();
    ASSERT_TRUE(test::waitUntil(
        [] { return test::logText().contains(QStringLiteral("Main window shown again in")); }));
}

} // namespace
} // namespace ixo

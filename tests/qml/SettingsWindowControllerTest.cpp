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
        ASSERT_TRUE(dir.isValid());
        AppPaths::overrideSupport(dir.filePath(QStringLiteral("support")));
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    void TearDown() override {
        window.reset();
        qml::ThemeForeign::setInstance(nullptr);
    }

    QString file() const { return dir.filePath(QStringLiteral("Ixo.conf")); }

    void store(const QVariant& frame) {
        QSettings(file(), QSettings::IniFormat).setValue(WindowFrame::key(), frame);
    }

    void make() {
        Settings::Environment environment{[] { return QString(); },
                                          LoginItem(dir.filePath(QStringLiteral("autostart")))};
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(file(), QSettings::IniFormat), std::move(environment));
        router = std::make_unique<SettingsRouter>(*settings);
        MainWindowParts parts;
        parts.settings = settings.get();
        parts.permissions = &permissions;
        parts.router = router.get();
        parts.theme = &theme;
        window = std::make_unique<SettingsWindowController>(std::move(parts));
        ASSERT_NE(window->content(), nullptr) << window->errors().toStdString();
    }

    QTemporaryDir dir;
    test::FakeAppearance appearance;
    Theme theme{appearance};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    Permissions permissions{probes};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsRouter> router;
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
    EXPECT_EQ(settings->storedValue(WindowFrame::key()), QVariant(QStringLiteral("20 10 640 480")))
        << "left stored while the window was not shown";
}

TEST_F(SettingsWindowControllerTest, PresentPollsTheGrantsAndTheCloseHidesStopsAndClearsThePane) {
    make();
    QQuickWindow& view = window->window();
    router->setPage(MainPage::Memory);
    router->setPane(SettingsPane::Account);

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
    EXPECT_EQ(router->pane(), std::nullopt);
    EXPECT_EQ(router->page(), MainPage::Memory) << "the page stays";
    EXPECT_EQ(settings->storedValue(WindowFrame::key()),
              QVariant(QStringLiteral("30 40 1000 700")));

    QQuickItem* content = window->content();
    window->present();
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(permissions.isPolling());
    EXPECT_EQ(window->content(), content) << "the same view, not a new one";
    EXPECT_EQ(router->page(), MainPage::Memory);
}

TEST_F(SettingsWindowControllerTest, TheFirstAndALaterPresentAreTimedInTheLog) {
    make();
    window->present();
    ASSERT_TRUE(test::waitUntil([] {
        return test::logText().contains(QStringLiteral("Main window loaded and shown in"));
    }));
    window->hide();
    window->present();
    ASSERT_TRUE(test::waitUntil(
        [] { return test::logText().contains(QStringLiteral("Main window shown again in")); }));
}

} // namespace
} // namespace ixo

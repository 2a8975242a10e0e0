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
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "window/SettingsRouter.h"
#include "window/Theme.h"
#include "window/WindowFrame.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

#include <optional>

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
        services.settings->setStoredValue(WindowFrame::key(), frame);
    }

    void make() {
        window = std::make_unique<SettingsWindowController>(services.parts());
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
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

    // The grants' own first round, started with them, is over.
    ASSERT_TRUE(test::waitUntil([&] { return permissions.hasRefreshed(); }));
    const int rounds = probes->count(QStringLiteral("microphone"));
    window->present();
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(permissions.isPolling());
    // present() asks for a round of the probes at once.
    ASSERT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("microphone")) == rounds + 1; }));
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

// What the window makes before its first frame: signed out, the sign-in view and no page under
// it; signed in, the open page alone, the others when first shown.
TEST_F(SettingsWindowControllerTest, BeforeItsFirstFrameTheWindowMakesTheSignInViewOrTheOpenPage) {
    const auto made = [&](const QString& name) {
        auto* slot = qobject_cast<QQuickItem*>(test::findInItems(window->content(), name));
        return slot && slot->property("item").value<QObject*>() != nullptr;
    };
    const QString signInSlot = QStringLiteral("ixo.signInSlot");
    const QString homeSlot = QStringLiteral("ixo.pageSlot.home");

    make();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(made(signInSlot));
    EXPECT_FALSE(made(homeSlot)) << "no page under the sign-in view";
    window.reset();

    services.startSignedIn(QStringLiteral("controller-access"));
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    services.router->setPage(MainPage::Workflows);
    make();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(made(signInSlot));
    EXPECT_TRUE(made(QStringLiteral("ixo.pageSlot.workflows")));
    // One page slot, holding the open page; the other pages are made when first shown.
    EXPECT_EQ(test::itemsNamed(window->content(), homeSlot).size(), 0);
    EXPECT_EQ(test::itemsNamed(window->content(), QStringLiteral("ixo.pageSlot.workflows")).size(),
              1);
}

// The content is compiled and made while the event loop runs: a present() that comes first shows
// the window only once the content, with the view its loader makes at once, is whole.
TEST_F(SettingsWindowControllerTest, APresentBeforeTheContentIsWholeShowsTheWindowWhenItIs) {
    window = std::make_unique<SettingsWindowController>(services.parts());
    QQuickWindow& view = window->window();
    int loadedSignals = 0;
    QObject::connect(window.get(), &SettingsWindowController::loaded, [&] { ++loadedSignals; });
    // Whether the content was whole, sign-in view included, the moment the window showed.
    std::optional<bool> wholeWhenShown;
    QObject::connect(&view, &QWindow::visibleChanged, [&](bool visible) {
        if (!visible || wholeWhenShown) return;
        QObject* slot = window->content()
                            ? test::findInItems(window->content(), QStringLiteral("ixo.signInSlot"))
                            : nullptr;
        wholeWhenShown = slot && slot->property("item").value<QObject*>() != nullptr;
    });

    window->present();
    EXPECT_TRUE(window->isLoading());
    EXPECT_EQ(window->content(), nullptr);
    EXPECT_FALSE(view.isVisible()) << "not shown empty";
    EXPECT_TRUE(window->isShown()) << "on its way";
    EXPECT_FALSE(permissions.isPolling()) << "the grants are polled while it shows";

    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible(); }));
    EXPECT_EQ(wholeWhenShown, std::optional<bool>(true)) << "never shown half made";
    EXPECT_TRUE(window->isLoaded());
    EXPECT_NE(window->content(), nullptr);
    EXPECT_EQ(window->content()->size(), QSizeF(view.size()));
    EXPECT_TRUE(permissions.isPolling());
    EXPECT_EQ(loadedSignals, 1);
}

TEST_F(SettingsWindowControllerTest, AHideBeforeTheContentIsWholeCancelsTheShow) {
    window = std::make_unique<SettingsWindowController>(services.parts());
    QQuickWindow& view = window->window();
    bool everShown = false;
    QObject::connect(&view, &QWindow::visibleChanged, [&](bool visible) { everShown |= visible; });

    window->present();
    window->hide();
    EXPECT_FALSE(window->isShown());
    ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
    EXPECT_FALSE(everShown);
    EXPECT_FALSE(window->isShown());
    EXPECT_FALSE(permissions.isPolling());

    // A present() once it is whole shows it at once.
    window->present();
    EXPECT_TRUE(view.isVisible());
}

// A view that does not compile, or whose root object cannot be made: the reason is logged and
// kept, and present() shows no empty window.
TEST_F(SettingsWindowControllerTest, AContentThatFailsToLoadIsLoggedAndNeverShown) {
    struct Case {
        const char* name;
        QByteArray qml;
        QString reason;
    };
    // What the window hands every content.
    const QByteArray properties = "property QtObject host; property QtObject toolbar; "
                                  "property QtObject mainView; property QtObject router; ";
    const Case cases[] = {
        {"does not compile", "import QtQuick\nItem { width: }\n", QStringLiteral("Expected token")},
        {"cannot be made",
         "import QtQuick\nItem { " + properties + "required property int unknownToTheWindow }\n",
         QStringLiteral("unknownToTheWindow")},
        {"is not an item", "import QtQml\nQtObject { " + properties + "}\n",
         QStringLiteral("not an Item")},
    };
    const QString logged = QStringLiteral("The main window's view did not load: ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = test::logText().count(logged);
        const QString file = services.folder.filePath(QString::fromLatin1(c.name) + ".qml");
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(c.qml);
        broken.close();

        window =
            std::make_unique<SettingsWindowController>(services.parts(), QUrl::fromLocalFile(file));
        window->present();
        EXPECT_FALSE(test::waitForContent(*window));
        EXPECT_TRUE(window->errors().contains(c.reason)) << window->errors().toStdString();
        EXPECT_EQ(window->content(), nullptr);
        EXPECT_FALSE(window->isShown());
        window->present();
        EXPECT_FALSE(window->window().isVisible());
        EXPECT_TRUE(test::waitUntil([&] { return test::logText().count(logged) == before + 1; }))
            << "logged once";
        window.reset();
    }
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

// Presents the window beside `other`, an open window, does `beforeTheFrame` straight after,
// and returns once the first frame is drawn, what it queued has run and the activation it would
// ask for has arrived (the platform's events are delivered in the turn after).
template <typename Controller>
void presentUntilAfterTheFirstFrame(Controller& window, QWindow& other,
                                    const std::function<void()>& beforeTheFrame) {
    QQuickWindow& view = window.window();
    bool drawn = false;
    const QMetaObject::Connection watch =
        QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    other.resize(200, 100);
    other.show();
    window.present();
    beforeTheFrame();
    ASSERT_TRUE(test::waitUntil([&] { return drawn; }));
    QObject::disconnect(watch);
    for (int turn = 0; turn < 2; ++turn) {
        bool turned = false;
        QMetaObject::invokeMethod(
            &view, [&] { turned = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    }
}

// A window shown anew is activated once its first frame is drawn; minimized before that frame (by
// the user, or a test straight after present()), it stays where the user put it: a late
// activation would bring it back. On the offscreen platform every window goes on drawing and an
// activation takes effect, so another window that took the focus meanwhile keeps it.
TEST_F(SettingsWindowControllerTest, AWindowMinimizedBeforeItsFirstFrameIsNotActivatedByIt) {
    make();
    if (HasFatalFailure()) return;
    QQuickWindow& view = window->window();
    QWindow other;
    presentUntilAfterTheFirstFrame(*window, other, [&] {
        view.showMinimized();
        other.requestActivate();
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(QGuiApplication::focusWindow(), &other);
    EXPECT_TRUE(view.windowStates() & Qt::WindowMinimized);

    // Brought back by the next present(), active.
    window->present();
    EXPECT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == &view; }));
}

// A window manager focuses a new window when it maps it; the user may go to another window
// before the first frame is drawn on a busy machine. The activation after that frame would
// take the focus back from where the user went.
TEST_F(SettingsWindowControllerTest,
       AWindowActiveBeforeItsFirstFrameLeavesTheFocusWhereTheUserWent) {
    make();
    if (HasFatalFailure()) return;
    QQuickWindow& view = window->window();
    QWindow other;
    presentUntilAfterTheFirstFrame(*window, other, [&] {
        view.requestActivate();
        other.requestActivate();
        ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(QGuiApplication::focusWindow(), &other);

    // The next present() of the window on screen brings it forward.
    window->present();
    EXPECT_TRUE(test::waitUntil([&] { return QGuiApplication::focusWindow() == &view; }));
}

} // namespace
} // namespace ixo

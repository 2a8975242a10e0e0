// The main window on a real X server, driven by real input: our own XTEST poster clicks and
// presses keys in it as a user would. The account holds a session the fake backend on loopback
// would refresh, the grants come from fake probes, the settings live in a file of the test. Runs
// only inside tests/support/with-xvfb with QT_QPA_PLATFORM=xcb (CTest: MainWindowOnXvfb).
#include "account/AuthSession.h"
#include "account/Keychain.h"
#include "base/Worker.h"
#include "platform/Appearance.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "qml/window/SettingsWindowController.h"
#include "routines/AutomationCenter.h"
#include "support/EventLoop.h"
#include "support/FakePortalSettings.h"
#include "support/MainWindowContent.h"
#include "support/MainWindowServices.h"
#include "support/QmlScene.h"
#include "support/SettingsOnDisk.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"
#include "support/XWindows.h"
#include "window/WindowFrame.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Held = InputPoster::Modifier;
class MainWindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = test::whyNoXvfbWindows(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(services.folder.isValid());
        // Microphone and accessibility granted, screen recording missing.
        services.probes->set(true, true, true, false);
    }

    void TearDown() override { window.reset(); }

    void signInBefore() {
        services.startSignedIn(QStringLiteral("xvfb-access"));
        ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    }

    void open(MainWindowParts parts) {
        window = std::make_unique<SettingsWindowController>(std::move(parts));
        ASSERT_TRUE(test::waitForContent(*window)) << window->errors().toStdString();
        window->present();
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
        ASSERT_TRUE(test::waitUntil([&] { return window->window().isActive(); }));
    }
    void open() { open(services.parts()); }

    // From the window's own content item: a dialog's items live in the window's overlay, not
    // under the view's root.
    QQuickItem* item(const QString& name) const {
        return qobject_cast<QQuickItem*>(test::findInItems(window->window().contentItem(), name));
    }
    // Shown where the user sees it: pages are made between frames and laid out before the next.
    bool shows(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->opacity() > 0.99 &&
               test::loadersSettled(window->window().contentItem());
    }
    QPointF centreOf(const QString& name) const {
        QQuickItem* found = item(name);
        if (!found) return {};
        return found->mapToGlobal(QPointF(found->width() / 2, found->height() / 2));
    }
    void clickAt(QPointF at) {
        poster.button(InputPoster::leftButton, true, at, {});
        poster.button(InputPoster::leftButton, false, at, {});
    }
    void click(const QString& name) {
        ASSERT_NE(item(name), nullptr) << name.toStdString();
        clickAt(centreOf(name));
    }
    void press(std::uint32_t keysym, InputPoster::Modifiers held = {}) {
        poster.key(keysym, true, held);
        poster.key(keysym, false, held);
    }
    // The sidebar's state as the next launch reads it from the file.
    QVariant collapsedOnDisk() {
        return test::settingOnDisk(services.settingsFile(), QStringLiteral("sidebarCollapsed"));
    }

    test::MainWindowServices services;
    X11InputPoster poster{std::make_shared<PostedEventLedger>(), qgetenv("IXO_XVFB_DISPLAY")};
    // A case's own automation centre; the window's pages read it, so it goes after the window.
    std::unique_ptr<AutomationCenter> automations;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(MainWindowOnXvfb, ControlSuperSNarrowsTheSidebarAndTheFileFollows) {
    signInBefore();
    if (HasFatalFailure()) return;
    open();
    if (HasFatalFailure()) return;
    press('s', Held::control | Held::super);
    ASSERT_TRUE(test::waitUntil([&] { return services.router->sidebarCollapsed(); }));
    EXPECT_EQ(collapsedOnDisk(), QVariant(true));
    ASSERT_TRUE(
        test::waitUntil([&] { return item(QStringLiteral("ixo.sidebarColumn"))->width() == 64; }));
    press('s', Held::control | Held::super);
    ASSERT_TRUE(test::waitUntil([&] { return !services.router->sidebarCollapsed(); }));
    EXPECT_EQ(collapsedOnDisk(), QVariant(false));

    // Not while the sheet is open: the shortcut is off with the button.
    services.router->setPane(SettingsPane::General);
    // The sheet is made between frames; the user presses once it shows.
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("ixo.sheet.panel")); }));
    press('s', Held::control | Held::super);
    press(Keysym::escape);
    ASSERT_TRUE(test::waitUntil([&] { return !services.router->pane(); }));
    EXPECT_FALSE(services.router->sidebarCollapsed());
}

TEST_F(MainWindowOnXvfb, SettingsOpensAtPermissionsAndOnlyTheBackdropOrEscapeCloseIt) {
    signInBefore();
    if (HasFatalFailure()) return;
    services.permissions.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return services.permissions.hasRefreshed(); }));
    open();
    if (HasFatalFailure()) return;

    click(QStringLiteral("ixo.settings"));
    ASSERT_TRUE(test::waitUntil([&] { return services.router->pane().has_value(); }));
    EXPECT_EQ(services.router->pane(), SettingsPane::Permissions) << "a grant is missing";
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("ixo.sheet.panel")); }));

    // On the panel's own background: it stays.
    QQuickItem* panel = item(QStringLiteral("ixo.sheet.panel"));
    clickAt(panel->mapToGlobal(QPointF(112, panel->height() - 60)));
    // The backdrop's dimmed margin: it closes.
    const QPointF margin = panel->mapToGlobal(QPointF(-12, panel->height() / 2));
    // Delivered in order: once the margin's click closed the sheet, the panel's was handled.
    clickAt(margin);
    ASSERT_TRUE(test::waitUntil([&] { return !services.router->pane(); }));

    click(QStringLiteral("ixo.settings"));
    ASSERT_TRUE(test::waitUntil([&] { return services.router->pane().has_value(); }));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("ixo.sheet.panel")); }));
    click(QStringLiteral("ixo.pane.account"));
    ASSERT_TRUE(test::waitUntil([&] { return services.router->pane() == SettingsPane::Account; }));
    press(Keysym::escape);
    ASSERT_TRUE(test::waitUntil([&] { return !services.router->pane(); }));
}

TEST_F(MainWindowOnXvfb, TheWindowManagersCloseHidesStopsThePollAndClearsThePane) {
    signInBefore();
    if (HasFatalFailure()) return;
    services.router->showPage(MainPage::Memory);
    services.router->setPane(SettingsPane::Models);
    open();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(services.permissions.isPolling());
    const auto id = std::uint32_t(window->window().winId());
    const QList<test::XTopLevel> mapped =
        test::xViewableNamed(QStringLiteral("Ixo"), QCoreApplication::applicationPid());
    ASSERT_EQ(mapped.size(), 1);
    EXPECT_EQ(mapped[0].id, id);
    EXPECT_EQ(mapped[0].minimumSize, QSize(900, 620));

    ASSERT_TRUE(test::xSendDelete(id));
    ASSERT_TRUE(test::waitUntil([&] { return !window->isShown(); }));
    EXPECT_FALSE(services.permissions.isPolling());
    EXPECT_EQ(services.router->pane(), std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] {
        return test::xViewableNamed(QStringLiteral("Ixo"), QCoreApplication::applicationPid())
            .isEmpty();
    }));
    EXPECT_TRUE(WindowFrame::decode(services.settings->storedValue(WindowFrame::key())))
        << "the frame is kept";

    window->present();
    ASSERT_TRUE(test::waitUntil([&] { return window->window().isExposed(); }));
    EXPECT_TRUE(services.permissions.isPolling());
    EXPECT_EQ(services.router->page(), MainPage::Memory) << "the same page";
    EXPECT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("ixo.sheet.panel")); }))
        << "the sheet stays closed";
    ASSERT_TRUE(test::waitUntil([&] {
        return test::xViewableNamed(QStringLiteral("Ixo"), QCoreApplication::applicationPid())
                   .size() == 1;
    }));
}

TEST_F(MainWindowOnXvfb, SigningInFromTheKeyboardShowsTheSidebar) {
    open();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("switchMode")); }));
    click(QStringLiteral("switchMode"));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* title = item(QStringLiteral("title"));
        return title && title->property("text").toString() == u"Welcome back";
    }));

    // Spaces around the address; Return in the address moves on, Return in the password sends.
    click(QStringLiteral("emailField"));
    poster.text(QStringLiteral("  ada@example.com "), {});
    // Tab and Shift+Tab move between the two fields, as in any form.
    const auto focused = [&](const char* name) {
        return test::waitUntil([&] {
            QQuickItem* field = item(QString::fromLatin1(name));
            return field && field->property("focused").toBool();
        });
    };
    press(Keysym::tab);
    EXPECT_TRUE(focused("passwordField"));
    press(Keysym::tab, InputPoster::Modifier::shift);
    EXPECT_TRUE(focused("emailField"));
    press(Keysym::returnKey);
    poster.text(QStringLiteral("not-my-password"), {});
    const QString route = QStringLiteral("auth/v1/token?grant_type=password");
    services.backend.enqueue(
        "POST", route,
        test::FakeBackend::Reply::json(400, QJsonObject{{"error_code", "invalid_credentials"}}));
    press(Keysym::returnKey);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* error = item(QStringLiteral("error"));
        return error &&
               error->property("text").toString() == u"That email and password don't match.";
    }));
    ASSERT_EQ(services.backend.requestsTo(route).size(), 1);
    const auto sent = services.backend.requestsTo(route).first().json;
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(sent->value(QStringLiteral("password")).toString(),
              QStringLiteral("not-my-password"));
    EXPECT_FALSE(services.account->signedIn());

    services.backend.enqueue(
        "POST", route,
        test::FakeBackend::Reply::json(
            200,
            QJsonObject{{"access_token", "access-1"},
                        {"refresh_token", "refresh-1"},
                        {"expires_in", 3600},
                        {"user", QJsonObject{{"id", "user-1"}, {"email", "ada@example.com"}}}}));
    press(Keysym::returnKey);
    ASSERT_TRUE(test::waitUntil([&] { return services.account->signedIn(); }));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("ixo.sidebarColumn")); }));
}

TEST_F(MainWindowOnXvfb, SignOutAsksFirstThenPostsTheLogoutAndShowsTheSignInView) {
    signInBefore();
    if (HasFatalFailure()) return;
    services.router->setPane(SettingsPane::Account);
    open();
    if (HasFatalFailure()) return;
    const QString route = QStringLiteral("auth/v1/logout");

    // Cancel keeps the session.
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("signOutButton")); }));
    click(QStringLiteral("signOutButton"));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("cancelSignOut")); }));
    click(QStringLiteral("cancelSignOut"));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("cancelSignOut")); }));
    EXPECT_TRUE(services.account->signedIn());
    EXPECT_TRUE(services.backend.requestsTo(route).isEmpty());

    services.backend.enqueue("POST", route, test::FakeBackend::Reply::empty(204));
    click(QStringLiteral("signOutButton"));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("confirmSignOut")); }));
    click(QStringLiteral("confirmSignOut"));
    ASSERT_TRUE(test::waitUntil([&] { return !services.account->signedIn(); }));
    ASSERT_TRUE(test::waitUntil([&] { return services.backend.requestsTo(route).size() == 1; }));
    EXPECT_EQ(services.backend.requestsTo(route).first().header("authorization"),
              QByteArray("Bearer xvfb-access"));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("switchMode")); }))
        << "the sign-in view";
    EXPECT_TRUE(test::waitUntil([&] {
        return !item(QStringLiteral("ixo.sidebarColumn"))->isVisible();
    })) << "the pages fade out";
}

// The desktop's own colour scheme, from a portal of ours on the launcher's private session bus:
// turning it dark recolours the items already on screen, without building them again.
TEST_F(MainWindowOnXvfb, TheDesktopTurningDarkRecoloursTheItemsOnScreen) {
    if (qEnvironmentVariableIsEmpty("IXO_SECRET_SERVICE_SANDBOX"))
        GTEST_SKIP() << "needs the launcher's private session bus";
    test::FakePortalSettings portal;
    portal.setScheme(QVariant::fromValue(2u)); // prefers light
    ASSERT_TRUE(portal.start());
    PortalAppearance appearance(QDBusConnection::sessionBus());
    ASSERT_TRUE(test::waitUntil([&] { return portal.reads > 0; }));
    Theme theme(appearance);
    signInBefore();
    if (HasFatalFailure()) return;
    MainWindowParts parts = services.parts();
    parts.theme = &theme;
    open(std::move(parts));
    if (HasFatalFailure()) return;

    QQuickItem* panel = item(QStringLiteral("ixo.contentPanel"));
    ASSERT_NE(panel, nullptr);
    const QColor light = theme.panel();
    ASSERT_FALSE(theme.dark());
    // A point of the content panel inside the window, in device pixels of the grab.
    const QPoint inside =
        panel->mapToScene(QPointF(panel->width() - 20, panel->height() - 20)).toPoint();
    ASSERT_TRUE(test::waitUntil(
        [&] { return QColor(window->window().grabWindow().pixel(inside)) == light; }));

    portal.change(QVariant::fromValue(1u)); // prefers dark
    ASSERT_TRUE(test::waitUntil([&] { return theme.dark(); }));
    const QColor dark = theme.panel();
    ASSERT_NE(dark, light);
    EXPECT_EQ(item(QStringLiteral("ixo.contentPanel")), panel) << "the same item";
    EXPECT_EQ(panel->property("color").value<QColor>(), dark);
    EXPECT_TRUE(test::waitUntil([&] {
        return QColor(window->window().grabWindow().pixel(inside)) == dark;
    })) << "on screen";

    portal.change(QVariant::fromValue(0u)); // no preference: light again
    ASSERT_TRUE(test::waitUntil([&] { return !theme.dark(); }));
    EXPECT_EQ(panel->property("color").value<QColor>(), light);
}

TEST_F(MainWindowOnXvfb, AWorkflowIsEditedByHandSavedToItsFileAndScheduled) {
    Workflow invoice;
    invoice.id = QStringLiteral("file-invoice-1a2b");
    invoice.name = QStringLiteral("File an invoice");
    invoice.app = QStringLiteral("Qzx Mail");
    for (const char* text : {"Open the invoice", "Type the amount"}) {
        WorkflowStep step;
        step.id = QStringLiteral("s") + QString::number(invoice.steps.size() + 1);
        step.instruction = QString::fromLatin1(text);
        invoice.steps << step;
    }
    ASSERT_TRUE(test::outcome(services.workflows->save(invoice)));
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    services.workflows->writeOn(disk);
    // An automation centre of the test's own (not started), handed the draft as the
    // application hands it.
    AutomationCenter::Parts centreParts;
    centreParts.support = services.folder.filePath(QStringLiteral("support"));
    automations = std::make_unique<AutomationCenter>(std::move(centreParts));
    MainWindowParts parts = services.parts();
    parts.automations = automations.get();
    parts.draftAutomation = [this](const QString& id) {
        services.calls << QStringLiteral("draft ") + id;
        automations->setDraft(AutomationCenter::Draft{QString(), id});
    };
    signInBefore();
    if (HasFatalFailure()) return;
    services.router->setPage(MainPage::Workflows);
    open(std::move(parts));
    if (HasFatalFailure()) return;

    // A click on the row's line opens its editor.
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("meta")); }));
    click(QStringLiteral("meta"));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("stepField")); }));
    // The row's column places the new editor below the header only when the window lays out
    // its next frame; until then the step sits over the header. Once the editor has faded in,
    // frames have been drawn and the step is where the user sees it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto* editor =
            item(QStringLiteral("editorSlot"))->property("item").value<QQuickItem*>();
        return editor && editor->opacity() > 0.99;
    }));

    // The pointer over the first step shows its remove button.
    QQuickItem* field = item(QStringLiteral("stepField"));
    const QPointF inField = field->mapToGlobal(QPointF(field->width() - 4, field->height() / 2));
    poster.move(inField, {});
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("removeStep")); }));

    // Typed at the end of the step, then saved: the button is busy until the file, written on
    // the disk worker as the program writes it, holds it.
    clickAt(inField);
    press(Keysym::end);
    poster.text(QStringLiteral(" from the inbox"), {});
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("saveChanges")); }));
    const QString file =
        QDir(services.workflows->directory()).filePath(QStringLiteral("file-invoice-1a2b.json"));
    const auto written = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) &&
               f.readAll().contains("Open the invoice from the inbox");
    };
    {
        test::WorkerGate gate(*disk);
        click(QStringLiteral("saveChanges"));
        ASSERT_TRUE(test::waitUntil(
            [&] { return item(QStringLiteral("saveChanges"))->property("busy").toBool(); }));
        EXPECT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("saveChanges")); }));
        EXPECT_TRUE(item(QStringLiteral("saveChanges"))->property("busy").toBool());
        EXPECT_FALSE(written());
    }
    ASSERT_TRUE(test::waitUntil(written));
    ASSERT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("saveChanges")); }));
    EXPECT_EQ(services.workflows->find(invoice.id)->version, 2);

    // "Schedule…" shows the Automations page with the composer holding the workflow.
    click(QStringLiteral("schedule"));
    ASSERT_TRUE(test::waitUntil([&] { return services.router->page() == MainPage::Automations; }));
    EXPECT_TRUE(services.calls.contains(QStringLiteral("draft file-invoice-1a2b")));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("workflow")); }));
    EXPECT_EQ(item(QStringLiteral("workflow"))->property("selection").toString(), invoice.id);
    EXPECT_FALSE(automations->draft().has_value());
}

// The same window under a window manager (CTest: MainWindowManagedOnXvfb).
class MainWindowManagedOnXvfb : public MainWindowOnXvfb {};

// "Open Ixo" brings back the window the user minimized, active; a window shown anew is active
// once it is on screen.
TEST_F(MainWindowManagedOnXvfb, OpeningAgainBringsBackAMinimizedWindow) {
    if (qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
        GTEST_SKIP() << "needs tests/support/with-window-manager";
    open();
    if (HasFatalFailure()) return;
    QQuickWindow& view = window->window();
    // Which of the conditions a wait that ran out was missing.
    const auto seen = [&] {
        return std::string(view.isExposed() ? "exposed" : "not exposed") +
               (view.isActive() ? ", active" : ", not active") +
               (view.isVisible() ? ", visible" : ", hidden") +
               (view.windowStates() & Qt::WindowMinimized ? ", minimized" : ", not minimized");
    };
    view.showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return !view.isExposed() && !view.isActive(); })) << seen();
    ASSERT_TRUE(view.isVisible());

    window->present();
    EXPECT_TRUE(test::waitUntil([&] { return view.isExposed() && view.isActive(); })) << seen();

    window->hide();
    ASSERT_TRUE(test::waitUntil([&] { return !view.isExposed(); })) << seen();
    window->present();
    EXPECT_TRUE(test::waitUntil([&] { return view.isExposed() && view.isActive(); })) << seen();
}

} // namespace
} // namespace ixo

// The AT-SPI backend: its role and action tables, its behaviour without an accessibility bus,
// and (suite AtspiOnPrivateBus, CTest: AccessibilityAtspiTest) the real service on a private
// accessibility bus and X server from tests/support/with-atspi, driving a Qt window that a
// child process shows.
#include "platform/AtspiBackend.h"
#include "accessibility/AX.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/Sandboxes.h"
#include "support/Settle.h"
#include "support/VirtualClock.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace ixo;

namespace {

using test::settle;

// Real time that the test can stop and move on. The backend measures its calls against it as
// against the system clock (a call to a stopped process really runs out), and once held, how
// much time passes after that is up to the test, however slow the machine. Timers stay on
// real time: they are only the safety net of each look-up.
class HoldableClock final : public Clock {
public:
    HoldableClock() : real(Clock::system()) { Clock::install(this); }
    ~HoldableClock() override { Clock::uninstall(this); }

    QDateTime wallNow() const override { return real.wallNow(); }
    Duration monotonicNow() const override {
        const Duration::rep at = heldAt.load();
        return at >= 0 ? Duration(at) : real.monotonicNow();
    }
    TimerId schedule(Duration delay, std::function<void()> fn) override {
        return real.schedule(delay, std::move(fn));
    }
    void cancel(TimerId id) override { real.cancel(id); }
    TimerId scheduleOn(SerialQueue& queue, Duration delay, std::function<void()> fn) override {
        return real.scheduleOn(queue, delay, std::move(fn));
    }
    void cancelOn(TimerId id) override { real.cancelOn(id); }

    void hold() { heldAt = real.monotonicNow().count(); }
    // Only while held.
    void advance(Duration step) { heldAt += step.count(); }

private:
    Clock& real;
    std::atomic<Duration::rep> heldAt{-1};
};

} // namespace

TEST(AtspiBackendTest, MapsAtspiRolesToOurs) {
    using Roles = AtspiBackend::Roles;
    struct Case {
        const char* atspi;
        bool editable;
        bool multiLine;
        Roles ours;
    };
    const std::vector<Case> cases = {
        {"push button", false, false, {"AXButton", {}}},
        {"check box", false, false, {"AXCheckBox", {}}},
        {"toggle button", false, false, {"AXCheckBox", "AXToggle"}},
        {"radio button", false, false, {"AXRadioButton", {}}},
        {"link", false, false, {"AXLink", {}}},
        {"menu item", false, false, {"AXMenuItem", {}}},
        {"check menu item", false, false, {"AXMenuItem", {}}},
        {"page tab", false, false, {"AXTab", {}}},
        {"list item", false, false, {"AXRow", {}}},
        {"table cell", false, false, {"AXCell", {}}},
        {"label", false, false, {"AXStaticText", {}}},
        {"password text", true, false, {"AXTextField", "AXSecureTextField"}},
        // Text reads by its states: an editable one is a field, a read-only one a text.
        {"text", true, false, {"AXTextField", {}}},
        {"text", true, true, {"AXTextArea", {}}},
        {"text", false, false, {"AXStaticText", {}}},
        {"entry", false, false, {"AXTextField", {}}},
        {"combo box", false, false, {"AXPopUpButton", {}}},
        {"combo box", true, false, {"AXComboBox", {}}},
        {"spin button", false, false, {"AXIncrementor", {}}},
        {"dialog", false, false, {"AXWindow", "AXDialog"}},
        {"layered pane", false, false, {"AXLayeredPane", {}}},
        {"", false, false, {"AXUnknown", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atspi);
        const Roles roles =
            AtspiBackend::rolesFor(QString::fromLatin1(c.atspi), c.editable, c.multiLine);
        EXPECT_EQ(roles.role, c.ours.role);
        EXPECT_EQ(roles.subrole, c.ours.subrole);
    }
    // Every role the press tools act on but a few web-only ones has an AT-SPI counterpart.
    for (const char* atspi : {"push button", "link", "menu item", "check box", "radio button",
                              "page tab", "table cell", "list item", "slider", "spin button"}) {
        EXPECT_TRUE(AX::actionable().contains(
            AtspiBackend::rolesFor(QString::fromLatin1(atspi), false, false).role))
            << atspi;
    }
}

TEST(AtspiBackendTest, ActionsThatPressAreOurPress) {
    for (const char* press : {"Press", "click", "activate", "Toggle", "jump", "check", "uncheck"})
        EXPECT_EQ(AtspiBackend::actionFor(QString::fromLatin1(press)), QStringLiteral("AXPress"))
            << press;
    for (const char* other : {"SetFocus", "showMenu", "expand or contract"})
        EXPECT_EQ(AtspiBackend::actionFor(QString::fromLatin1(other)), QString::fromLatin1(other))
            << other;
}

// libatspi names the default main context, which the main thread's event loop runs, for every
// connection it opens; the program's own setup function must be the one the library reaches, so
// that each goes to the accessibility thread's context instead. A link that bound the library's
// call past it (a version script, hidden symbols, a linker that does not export it) would open
// the main thread to libatspi's connections again.
TEST(AtspiBackendTest, TheLibrarysConnectionsAreSetUpByTheProgramsOwnFunction) {
    EXPECT_TRUE(AtspiBackend::keepsConnectionsOnItsThread());
}

// No session bus to ask for the accessibility bus: every helper answers empty at once and the
// log says why. The bus address names a socket that does not exist, so this runs anywhere.
TEST(AtspiBackendTest, WithoutABusEverythingIsEmptyAndLogged) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    AppPaths::overrideSupport(folder.path());
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.path().toUtf8() + "/no-bus");
    qunsetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    auto worker = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    auto ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
    // Time stands still: every answer below comes from the backend giving up by itself, not
    // from a time-out of ours running out, and the bus is not looked for again in between.
    test::VirtualClock clock;

    AX::Application nowhere;
    nowhere.pid = 1;
    nowhere.name = QStringLiteral("Nowhere");
    const auto matches =
        settle(ax->findAsync(QStringLiteral("Send"), QStringLiteral("button"), nowhere, 0.5));
    ASSERT_TRUE(matches);
    EXPECT_TRUE(matches->empty());
    const auto under = settle(ax->infoAtAsync(QPointF(10, 10)));
    ASSERT_TRUE(under);
    EXPECT_FALSE(under->has_value());
    const auto focused = settle(ax->focusedInfoAsync());
    ASSERT_TRUE(focused);
    EXPECT_FALSE(focused->has_value());
    const auto target = settle(ax->targetAppAsync(QStringLiteral("Nowhere")));
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->has_value());
    EXPECT_EQ(settle(ax->pressAsync(nullptr)), false);

    // The application's name between the log's marks.
    const QString searched =
        QStringLiteral("Accessibility: searching ") + Log::userWords(QStringLiteral("Nowhere")) +
        QStringLiteral(" (pid 1) skipped 1 of 1 elements that could not be read: no session bus");
    QString log = test::logText();
    // The session bus was asked once; the look-ups after it were turned away at once.
    EXPECT_EQ(log.count(searched), 1) << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Accessibility: no focused element: no accessibility bus")))
        << log.toStdString();

    // Ten seconds later it is asked again.
    clock.advance(seconds(10));
    const auto again =
        settle(ax->findAsync(QStringLiteral("Send"), QStringLiteral("button"), nowhere, 0.5));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    log = test::logText();
    EXPECT_EQ(log.count(searched), 2) << log.toStdString();

    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv("DISPLAY", display);
}

// ---- On a private accessibility bus ------------------------------------------------------------

namespace {

const QString windowApp = QStringLiteral("ixo-atspi-window");
const QString windowTitle = QStringLiteral("Ixo test window");
const QByteArray windowSwitch = "IXO_ATSPI_TEST_WINDOW";

} // namespace

// Not a test: the window AtspiOnPrivateBus drives, shown by a child process of the test binary
// so that the service's calls into it never wait on the test's own event loop. It prints
// "ready" once shown and "pressed" for each press of Send, and ends when its input closes.
TEST(AtspiTestWindowOnPrivateBus, Show) {
    if (qgetenv(windowSwitch) != "1") GTEST_SKIP() << "the window for AtspiOnPrivateBus";
    QCoreApplication::setApplicationName(windowApp);
    QWidget window;
    window.setWindowTitle(windowTitle);
    auto* layout = new QVBoxLayout(&window);
    auto* send = new QPushButton(QStringLiteral("Send"));
    auto* message = new QLineEdit;
    message->setAccessibleName(QStringLiteral("Message"));
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QStringLiteral("Password"));
    password->setText(QStringLiteral("hunter2"));
    auto* remember = new QCheckBox(QStringLiteral("Remember me"));
    for (QWidget* w : std::initializer_list<QWidget*>{send, message, password, remember})
        layout->addWidget(w);
    QObject::connect(send, &QPushButton::clicked, [] {
        std::fputs("pressed\n", stdout);
        std::fflush(stdout);
    });
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(test::waitUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20000));
    window.activateWindow();
    message->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return message->hasFocus(); }, 20000));

    bool inputClosed = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            inputClosed = true;
            input.setEnabled(false);
        }
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Never outlives a test run that lost track of it.
    test::waitUntil([&] { return inputClosed; }, 180000);
}

class AtspiOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Never the desktop of whoever runs the tests: only the launcher's sandbox will do.
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
    }

    void TearDown() override {
        if (window.state() == QProcess::NotRunning) return;
        ::kill(pid_t(window.processId()), SIGCONT);
        window.closeWriteChannel();
        if (!window.waitForFinished(10000)) {
            window.kill();
            window.waitForFinished(5000);
        }
    }

    // Starts the window and waits until the service lists it as an application.
    void startWindow() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(windowSwitch), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        window.setProcessEnvironment(environment);
        window.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=AtspiTestWindowOnPrivateBus.Show")});
        ASSERT_TRUE(window.waitForStarted(10000));
        ASSERT_TRUE(
            test::waitUntil([&] { return output().contains(QStringLiteral("ready\n")); }, 30000))
            << output().toStdString() << window.readAllStandardError().toStdString();
        // The window's toolkit registers with the bus on its own time.
        QElapsedTimer waited;
        waited.start();
        while (!app && waited.elapsed() < 30000) {
            const auto found = settle(ax->targetAppAsync(windowApp));
            if (found && *found && (*found)->pid == window.processId())
                app = **found;
            else
                test::waitUntil([] { return false; }, 200);
        }
        ASSERT_TRUE(app) << "the window never showed up on the accessibility bus";
    }

    QString output() {
        seen += QString::fromUtf8(window.readAllStandardOutput());
        return seen;
    }

    bool switchIsOn() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        if (reply.arguments().isEmpty()) return false;
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    }

    void setSwitch(bool on) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(on));
        ASSERT_EQ(QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type(),
                  QDBusMessage::ReplyMessage);
    }

    std::vector<AX::Match> find(const QString& label, const QString& role, double budget = 3) {
        auto matches = settle(ax->findAsync(label, role, *app, budget));
        return matches.value_or(std::vector<AX::Match>{});
    }

    test::LogFolder folder;
    // Outlives the reader, as the composition root's does.
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    QProcess window;
    QString seen;
    std::optional<AX::Application> app;
};

TEST_F(AtspiOnPrivateBus, FindsPressesAndDescribesTheControlsOfARealWindow) {
    startWindow();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, windowApp);

    const auto send = find(QStringLiteral("Send"), QStringLiteral("button"));
    // One match: the focused window is also the first window, and is walked once.
    ASSERT_EQ(send.size(), 1u);
    const AXInfo& info = send[0].info;
    EXPECT_EQ(send[0].score, 110);
    EXPECT_EQ(info.role, QStringLiteral("AXButton"));
    EXPECT_EQ(info.label, QStringLiteral("Send"));
    EXPECT_EQ(info.window, windowTitle);
    EXPECT_EQ(info.app, windowApp);
    EXPECT_EQ(info.bundleID, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_FALSE(info.secure);
    ASSERT_TRUE(info.x && info.y && info.width && info.height);
    EXPECT_GT(*info.width, 0);

    const auto focused = settle(ax->focusedInfoAsync());
    ASSERT_TRUE(focused && *focused);
    EXPECT_EQ((*focused)->role, QStringLiteral("AXTextField"));
    EXPECT_EQ((*focused)->label, QStringLiteral("Message"));
    EXPECT_EQ((*focused)->window, windowTitle);

    const auto password = find(QStringLiteral("password"), QStringLiteral("field"));
    ASSERT_EQ(password.size(), 1u);
    EXPECT_TRUE(password[0].info.secure);
    EXPECT_EQ(password[0].info.subrole, QStringLiteral("AXSecureTextField"));
    EXPECT_EQ(password[0].info.toJson().value(QStringLiteral("secure")), QJsonValue(true));

    const auto remember = find(QStringLiteral("remember"), QStringLiteral("checkbox"));
    ASSERT_EQ(remember.size(), 1u);
    EXPECT_EQ(remember[0].info.role, QStringLiteral("AXCheckBox"));
    EXPECT_EQ(remember[0].score, 80);

    const QPointF middle(*info.x + *info.width / 2, *info.y + *info.height / 2);
    const auto under = settle(ax->infoAtAsync(middle));
    ASSERT_TRUE(under && *under);
    EXPECT_EQ((*under)->role, QStringLiteral("AXButton"));
    EXPECT_EQ((*under)->label, QStringLiteral("Send"));

    EXPECT_EQ(settle(ax->pressAsync(send[0].element)), true);
    EXPECT_TRUE(
        test::waitUntil([&] { return output().contains(QStringLiteral("pressed\n")); }, 10000))
        << output().toStdString();

    const QString log = test::logText();
    EXPECT_FALSE(log.contains(QStringLiteral("Accessibility:"))) << log.toStdString();
    // The password field's text never leaves the window, not even into the log.
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
}

// A stopped application costs the search one call's time-out; after it, the application is
// not asked again for five seconds, so the rest of the search and the look-ups after it give
// nothing at once instead of waiting out a time-out each.
TEST_F(AtspiOnPrivateBus, AnApplicationThatStopsAnsweringCostsOneTimeOutAndGivesNothing) {
    HoldableClock clock;
    startWindow();
    ASSERT_TRUE(app);
    const auto send = find(QStringLiteral("Send"), QStringLiteral("button"));
    ASSERT_EQ(send.size(), 1u);

    ASSERT_EQ(::kill(pid_t(window.processId()), SIGSTOP), 0);
    EXPECT_TRUE(find(QStringLiteral("Send"), QStringLiteral("button"), 0.5).empty());
    clock.hold();
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("did not answer"))) << log.toStdString();

    // The window answers again, but within the pause nothing is asked of it: a press that
    // reached it would be carried out, a look-up would find its focused field.
    ASSERT_EQ(::kill(pid_t(window.processId()), SIGCONT), 0);
    EXPECT_TRUE(find(QStringLiteral("Send"), QStringLiteral("button"), 0.5).empty());
    EXPECT_EQ(settle(ax->pressAsync(send[0].element)), false);
    const auto focused = settle(ax->focusedInfoAsync());
    ASSERT_TRUE(focused);
    EXPECT_FALSE(focused->has_value());
    EXPECT_FALSE(output().contains(QStringLiteral("pressed\n")));

    // Once the pause is over it is asked again.
    clock.advance(seconds(5));
    EXPECT_EQ(settle(ax->pressAsync(send[0].element)), true);
    EXPECT_TRUE(
        test::waitUntil([&] { return output().contains(QStringLiteral("pressed\n")); }, 10000))
        << output().toStdString();
}

TEST_F(AtspiOnPrivateBus, AnApplicationThatQuitGivesNothing) {
    startWindow();
    ASSERT_TRUE(app);
    const auto send = find(QStringLiteral("Send"), QStringLiteral("button"));
    ASSERT_EQ(send.size(), 1u);

    window.kill();
    ASSERT_TRUE(window.waitForFinished(10000));
    EXPECT_TRUE(find(QStringLiteral("Send"), QStringLiteral("button"), 0.5).empty());
    EXPECT_EQ(settle(ax->pressAsync(send[0].element)), false);
    const QString log = test::logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Accessibility: searching ") + Log::userWords(windowApp)))
        << log.toStdString();
}

TEST_F(AtspiOnPrivateBus, WebAccessibilitySwitchesOnTheSessionsAssistiveTechnologies) {
    setSwitch(false);
    AX::Application browser;
    browser.pid = 990001;
    browser.name = QStringLiteral("Chromium");
    browser.executable = QStringLiteral("/usr/lib/chromium/chromium");
    EXPECT_EQ(settle(ax->enableWebAccessibilityAsync(browser)), true);
    EXPECT_TRUE(switchIsOn());
    // Once per process; and another browser finds the switch already on.
    setSwitch(false);
    EXPECT_EQ(settle(ax->enableWebAccessibilityAsync(browser)), false);
    EXPECT_FALSE(switchIsOn());
    setSwitch(true);
    browser.pid = 990002;
    EXPECT_EQ(settle(ax->enableWebAccessibilityAsync(browser)), false);
    EXPECT_TRUE(switchIsOn());
}

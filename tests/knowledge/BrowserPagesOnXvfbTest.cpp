// Debian's Chromium and Firefox ESR read as Ixo reads them, through the accessibility bus: the
// front tab (its address and title) and the front page of a window showing a page served on
// loopback, and a private window started before the session's accessibility switch is on, as
// most users start their browser (CTest: BrowserPagesOnXvfb). A private X server with a window
// manager, session bus and accessibility bus; each case starts its own browser.
#include "knowledge/BrowserPage.h"

#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/AtspiBackend.h"
#include "platform/KnownBrowsers.h"
#include "platform/PrivateBrowsing.h"
#include "platform/ShownWindows.h"
#include "routines/BrowserTabs.h"
#include "support/Browser.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/LogFolder.h"
#include "support/Sandboxes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ixo;
using Kind = test::Browser::Kind;
using BrowserTabs::FrontTab;
using BrowserTabs::TabCheck;

namespace {

// The page's title as its source writes it, and as a reader gets it: the browsers collapse its
// blanks and line breaks.
constexpr const char* openingHours = "<!doctype html><html><head><title>\n  Opening   hours\n"
                                     "</title></head><body><h1>Open</h1><p>Mondays to Fridays, "
                                     "nine to five.</p><input autofocus></body></html>";
constexpr const char* parking = "<!doctype html><html><head><title>Parking</title></head>"
                                "<body><h1>Parking</h1><input autofocus></body></html>";

QCoro::Task<void> storeTab(QCoro::Task<TabCheck> task,
                           std::shared_ptr<std::optional<TabCheck>> out) {
    *out = co_await std::move(task);
}

QCoro::Task<void> storePage(QCoro::Task<std::optional<BrowserPage::Page>> task,
                            std::shared_ptr<std::optional<std::optional<BrowserPage::Page>>> out) {
    *out = co_await std::move(task);
}

// Sets the session's switch for assistive technologies; false when the bus refused.
bool setSwitch(bool on) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type() ==
           QDBusMessage::ReplyMessage;
}

std::string describe(const TabCheck& check) {
    const char* kinds[] = {"tab", "needsPermission", "unknown"};
    return std::string(kinds[int(check.kind)]) + (check.tab.isPrivate ? " private " : " ") +
           check.tab.url.toStdString() + " \"" + check.tab.title.toStdString() + "\"";
}

class BrowserPagesOnXvfb : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        if (!test::Browser::installed(kind))
            GTEST_SKIP() << program.toStdString()
                         << " is not installed (scripts/setup installs it)";
        if (!shownWindows()) GTEST_SKIP() << "needs tests/support/with-window-manager";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(accessibility));
        wasOn = ax->backend().assistiveTechnologiesEnabled();
        ASSERT_TRUE(wasOn.has_value()) << "the accessibility switch can't be read";
        server.on("GET", QStringLiteral("opening-hours"),
                  test::FakeBackend::Reply::text(200, openingHours, "text/html; charset=utf-8"));
        server.on("GET", QStringLiteral("parking"),
                  test::FakeBackend::Reply::text(200, parking, "text/html; charset=utf-8"));
    }

    void TearDown() override {
        browser.reset();
        // Later cases in this session start as they expect.
        if (wasOn) {
            EXPECT_TRUE(setSwitch(*wasOn));
        }
    }

    // Starts the browser with `addresses` (private: in a private window) and waits for its
    // window. The switch is as the case left it.
    void start(const QStringList& addresses, bool privately) {
        QStringList arguments;
        if (kind == Kind::chromium) {
            // Chromium's own sandbox refuses to run as root; no keyring prompt, no first-run
            // page, nothing fetched in the background.
            if (::geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
            arguments << QStringLiteral("--no-first-run")
                      << QStringLiteral("--password-store=basic")
                      << QStringLiteral("--disable-background-networking")
                      << QStringLiteral("--disable-component-update")
                      << QStringLiteral("--disable-sync")
                      << QStringLiteral("--disable-gpu")
                      // How its pages come onto the bus (unreadableSentence tells users so).
                      << QStringLiteral("--force-renderer-accessibility");
            if (privately) arguments << QStringLiteral("--incognito");
            arguments << addresses;
        } else {
            for (const QString& address : addresses) {
                if (privately) arguments << QStringLiteral("--private-window");
                arguments << address;
            }
        }
        browser = std::make_unique<test::Browser>(kind, arguments);
        const qint64 pid = browser->pid();
        ASSERT_TRUE(test::pollUntil(
            [&] {
                const auto windows = shownWindows();
                if (!windows) return false;
                for (const ShownWindow& shown : *windows)
                    if (shown.pid == pid && shown.bounds.width() > 100) window = shown;
                return window.has_value();
            },
            90000, 50))
            << "no window of the browser came up";
    }

    TabCheck frontTab() {
        auto out = std::make_shared<std::optional<TabCheck>>();
        auto running = storeTab(BrowserTabs::frontTab(ax, program, 0), out);
        EXPECT_TRUE(test::waitUntil([&] { return out->has_value(); }, 20000));
        return out->value_or(TabCheck{});
    }

    std::optional<BrowserPage::Page> frontPage() {
        auto out = std::make_shared<std::optional<std::optional<BrowserPage::Page>>>();
        auto running = storePage(BrowserPage::front(ax), out);
        EXPECT_TRUE(test::waitUntil([&] { return out->has_value(); }, 20000));
        return out->value_or(std::nullopt);
    }

    // Reads the front tab until it is `expected`, as a browser fills its tree while it loads;
    // the last reading when it never is.
    TabCheck frontTabOnceItIs(const TabCheck& expected) {
        TabCheck seen;
        test::waitUntil(
            [&] {
                seen = frontTab();
                return seen == expected;
            },
            90000);
        return seen;
    }

    // The accessible name of the browser's focused window; none when it isn't on the bus.
    std::optional<QString> accessibleName() const {
        const auto app = ax->backend().applicationWithPid(browser->pid());
        if (!app || !app->element) return std::nullopt;
        return ax->string(ax->element(app->element, AX::Attribute::FocusedWindow),
                          AX::Attribute::Title);
    }

    // The X title of the browser's window now.
    QString windowTitle() const {
        if (const auto windows = shownWindows()) {
            for (const ShownWindow& shown : *windows) {
                if (shown.id == window->id) return shown.title;
            }
        }
        return {};
    }

    const Kind kind = GetParam();
    const QString program = test::Browser::programName(kind);
    test::LogFolder folder;
    std::shared_ptr<Worker> accessibility =
        std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    std::optional<bool> wasOn;
    test::FakeBackend server;
    std::unique_ptr<test::Browser> browser;
    std::optional<ShownWindow> window;
};

} // namespace

TEST_P(BrowserPagesOnXvfb, TheFrontTabIsReadWithItsAddressAndTitle) {
    const QString address = server.url(QStringLiteral("opening-hours")).toString();
    if (kind == Kind::chromium) {
        // Chromium comes onto the bus only when the switch was on as it started.
        ASSERT_TRUE(setSwitch(true));
        start({address}, false);
    } else {
        // Firefox is started before the switch, as users do, and follows it once Ixo turns it
        // on.
        ASSERT_TRUE(setSwitch(false));
        start({address}, false);
        EXPECT_EQ(frontTab().kind, TabCheck::Kind::needsPermission);
        EXPECT_EQ(BrowserTabs::automationStatus(*ax, program, true), BrowserTabs::allowed);
    }
    const TabCheck expected =
        TabCheck::of(FrontTab{false, address, QStringLiteral("Opening hours")});
    const TabCheck seen = frontTabOnceItIs(expected);
    EXPECT_EQ(seen, expected) << describe(seen);
    EXPECT_EQ(BrowserTabs::cleanAddress(seen.tab.url), QStringLiteral("127.0.0.1/opening-hours"));
    EXPECT_EQ(frontPage(), (BrowserPage::Page{address, QStringLiteral("Opening hours")}));
    const std::optional<QString> name = accessibleName();
    EXPECT_TRUE(name.has_value());
    EXPECT_EQ(PrivateBrowsing::judge(windowTitle(), name, browser->pid(), program),
              PrivateBrowsing::Verdict::ordinary)
        << windowTitle().toStdString() << " | " << name.value_or(QString()).toStdString();
}

TEST_P(BrowserPagesOnXvfb, TheTabInFrontIsReadNotOneBehindIt) {
    // Two tabs, the first in front; then the second is brought to the front. Firefox keeps the
    // first tab's page in the window's tree before the second's.
    const QString first = server.url(QStringLiteral("opening-hours")).toString();
    const QString second = server.url(QStringLiteral("parking")).toString();
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    ASSERT_TRUE(setSwitch(true));
    start({first, second}, false);
    const TabCheck front = TabCheck::of(FrontTab{false, first, QStringLiteral("Opening hours")});
    ASSERT_EQ(frontTabOnceItIs(front), front);

    // Firefox picks a tab by Alt and its number, Chromium by Control and its number.
    const QString secondTab =
        kind == Kind::firefox ? QStringLiteral("alt+2") : QStringLiteral("ctrl+2");
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), secondTab}), 0);
    ASSERT_TRUE(test::pollUntil([&] { return windowTitle().startsWith(QStringLiteral("Parking")); },
                                60000, 50))
        << "the second tab did not come to the front: " << windowTitle().toStdString();
    const TabCheck behind = TabCheck::of(FrontTab{false, second, QStringLiteral("Parking")});
    const TabCheck seen = frontTabOnceItIs(behind);
    EXPECT_EQ(frontPage(), (BrowserPage::Page{second, QStringLiteral("Parking")}));

    // Nor is the tab behind found from the window when no page holds the focus (the keyboard in
    // the address bar or a toolbar).
    const auto app = ax->backend().applicationWithPid(browser->pid());
    ASSERT_TRUE(app && app->element);
    const AX::Element area = BrowserPage::webArea(
        *ax, ax->element(app->element, AX::Attribute::FocusedWindow), BrowserPage::searchBudget);
    EXPECT_EQ(ax->string(area, AX::Attribute::URL), std::optional<QString>(second));
}

TEST_P(BrowserPagesOnXvfb, APrivateWindowStartedBeforeTheSwitchIsNeverRead) {
    ASSERT_TRUE(setSwitch(false));
    start({server.url(QStringLiteral("opening-hours")).toString()}, true);
    const qint64 pid = browser->pid();
    // Ixo turns the switch on for the browser, as its first read of a page does.
    EXPECT_EQ(BrowserTabs::automationStatus(*ax, program, true), BrowserTabs::allowed);
    ASSERT_EQ(ax->backend().assistiveTechnologiesEnabled(), std::optional<bool>(true));

    if (kind == Kind::firefox) {
        // Firefox comes onto the bus; its window's title says private.
        const TabCheck privately = TabCheck::of(FrontTab{true, {}, {}});
        const TabCheck seen = frontTabOnceItIs(privately);
        EXPECT_EQ(seen, privately) << describe(seen);
        // Its X title is the bare brand ("Mozilla Firefox") until the page's title comes.
        EXPECT_TRUE(test::pollUntil(
            [&] { return windowTitle().startsWith(QStringLiteral("Opening hours")); }, 60000, 50))
            << windowTitle().toStdString();
        EXPECT_EQ(PrivateBrowsing::judge(windowTitle(), std::nullopt, pid, program),
                  PrivateBrowsing::Verdict::privateWindow)
            << windowTitle().toStdString();
    } else {
        // Chromium stays off the bus, and its X title carries no mark: it can't be checked.
        EXPECT_EQ(PrivateBrowsing::judge(windowTitle(), std::nullopt, pid, program),
                  PrivateBrowsing::Verdict::unchecked)
            << windowTitle().toStdString();
        const TabCheck seen = frontTab();
        EXPECT_NE(seen.kind, TabCheck::Kind::tab) << describe(seen);
    }
    EXPECT_EQ(BrowserPage::read(*ax, pid, KnownBrowsers::displayName(program)), std::nullopt);
    EXPECT_EQ(frontPage(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Debian, BrowserPagesOnXvfb,
                         ::testing::Values(Kind::chromium, Kind::firefox),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::chromium ? "Chromium" : "FirefoxEsr";
                         });

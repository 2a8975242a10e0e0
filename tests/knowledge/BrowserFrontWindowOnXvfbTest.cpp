// The browser window in front as the unreadable-pages notice sees it, with Debian's Chromium and
// Firefox ESR on a private X server under a window manager: a window of pages counts as one,
// the Open File dialog does not. Runs only inside tests/support/with-xvfb and
// with-window-manager (CTest: BrowserFrontWindowOnXvfb).
#include "knowledge/BrowserPage.h"

#include "platform/ProgramProcesses.h"
#include "support/Browser.h"
#include "support/EventLoop.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace ixo;
using Kind = test::Browser::Kind;

namespace {

class BrowserFrontWindowOnXvfb : public ::testing::TestWithParam<Kind> {};

} // namespace

TEST_P(BrowserFrontWindowOnXvfb, ItsWindowShowsPagesAndItsFileDialogDoesNot) {
    const Kind kind = GetParam();
    if (qgetenv("IXO_XVFB_DISPLAY").isEmpty())
        GTEST_SKIP() << "runs only inside tests/support/with-xvfb and with-window-manager";
    if (!test::Browser::installed(kind))
        GTEST_SKIP() << test::Browser::programName(kind).toStdString()
                     << " is not installed (scripts/setup installs it)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QStringList arguments;
    // Chromium: its own profile, no first-run page; without its sandbox, which needs
    // privileges a test run may lack.
    if (kind == Kind::chromium) {
        arguments << QStringLiteral("--no-sandbox") << QStringLiteral("--no-first-run")
                  << QStringLiteral("--password-store=basic");
    }
    arguments << QStringLiteral("about:blank");
    test::Browser browser(kind, arguments);

    const BrowserPage::FrontWindowReader front = BrowserPage::desktopFrontWindow();
    std::optional<BrowserPage::FrontWindow> seen;
    // The browser's own process makes the window.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            seen = front();
            return seen && seen->pid == browser.pid();
        },
        90000))
        << "no window of the browser came to the front";
    EXPECT_EQ(ProgramProcesses::programName(seen->executable), test::Browser::programName(kind));
    EXPECT_TRUE(seen->pageWindow);

    // Its Open File dialog (role "GtkFileChooserDialog", a dialog transient for the window).
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+o")}), 0);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            seen = front();
            return seen && seen->pid == browser.pid() && !seen->pageWindow;
        },
        60000))
        << "the file dialog in front still counted as a window of pages";
}

INSTANTIATE_TEST_SUITE_P(Debian, BrowserFrontWindowOnXvfb,
                         ::testing::Values(Kind::chromium, Kind::firefox),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::chromium ? "Chromium" : "FirefoxEsr";
                         });

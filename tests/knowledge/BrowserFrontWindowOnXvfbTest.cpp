// The browser window in front as the unreadable-pages notice sees it, with Debian's Chromium on
// a private X server under a window manager: its window of pages counts as one, its file
// dialog does not. Runs only inside tests/support/with-xvfb and with-window-manager (CTest:
// BrowserFrontWindowOnXvfb).
#include "knowledge/BrowserPage.h"

#include "platform/ProgramProcesses.h"
#include "support/Chromium.h"
#include "support/EventLoop.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace ixo;

TEST(BrowserFrontWindowOnXvfb, ChromiumsWindowShowsPagesAndItsFileDialogDoesNot) {
    if (qgetenv("IXO_XVFB_DISPLAY").isEmpty())
        GTEST_SKIP() << "runs only inside tests/support/with-xvfb and with-window-manager";
    if (!QFileInfo(test::Chromium::program()).isExecutable())
        GTEST_SKIP() << "Debian's chromium is not installed (scripts/setup installs it)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    // Its own profile, no first-run page; without its sandbox, which needs privileges a test
    // run may lack.
    test::Chromium browser({QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                            QStringLiteral("--password-store=basic"),
                            QStringLiteral("about:blank")});

    const BrowserPage::FrontWindowReader front = BrowserPage::desktopFrontWindow();
    std::optional<BrowserPage::FrontWindow> seen;
    // Debian's launcher script execs the browser, whose process makes the window.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            seen = front();
            return seen && seen->pid == browser.pid();
        },
        90000))
        << "no window of Chromium came to the front";
    EXPECT_EQ(ProgramProcesses::programName(seen->executable), QStringLiteral("chromium"));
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

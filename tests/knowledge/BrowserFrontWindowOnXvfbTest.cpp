// The browser window in front as the unreadable-pages notice sees it, with Debian's Chromium on
// a private X server under a window manager: its window of pages counts as one, its file
// dialog does not. Runs only inside tests/support/with-xvfb and with-window-manager (CTest:
// BrowserFrontWindowOnXvfb).
#include "knowledge/BrowserPage.h"

#include "platform/ProgramProcesses.h"
#include "support/EventLoop.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;

TEST(BrowserFrontWindowOnXvfb, ChromiumsWindowShowsPagesAndItsFileDialogDoesNot) {
    if (qgetenv("IXO_XVFB_DISPLAY").isEmpty())
        GTEST_SKIP() << "runs only inside tests/support/with-xvfb and with-window-manager";
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcess browser;
    // Its own profile, no first-run page; without its sandbox, which needs privileges a test
    // run may lack.
    browser.start(chromium, {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                             QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir=") + profile.path(),
                             QStringLiteral("about:blank")});
    ASSERT_TRUE(browser.waitForStarted());
    struct Stop {
        QProcess& process;
        ~Stop() {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } stop{browser};

    const BrowserPage::FrontWindowReader front = BrowserPage::desktopFrontWindow();
    std::optional<BrowserPage::FrontWindow> seen;
    // Debian's launcher script execs the browser, whose process makes the window.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            seen = front();
            return seen && seen->pid == browser.processId();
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
            return seen && seen->pid == browser.processId() && !seen->pageWindow;
        },
        60000))
        << "the file dialog in front still counted as a window of pages";
}

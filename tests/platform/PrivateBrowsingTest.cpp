// Telling a private browser window: the marks the browsers write into its title (or its
// accessible name) in many languages, ordinary titles that merely mention private browsing,
// and the command line of a browser process whose every window is private.
#include "platform/PrivateBrowsing.h"

#include "support/NamedProcess.h"

#include <gtest/gtest.h>

using namespace ixo;

TEST(PrivateBrowsing, WindowTitlesOfManyBrowsersAndLanguages) {
    const struct {
        const char* title;
        bool isPrivate;
    } cases[] = {
        // Firefox: "<page> — <brand> <mark>", the brand alone on an empty page, the mark in
        // parentheses in older versions; French puts the mark before the brand.
        {"Mozilla Firefox Private Browsing", true},
        {"Docs \u2014 Mozilla Firefox Private Browsing", true},
        {"News - Mozilla Firefox Private Browsing", true},
        {"Mozilla Firefox \u2014 Private Browsing", true},
        {"Start \u2014 PRIVATE BROWSING", true},
        {"Konto \u2014 Mozilla Firefox (Privater Modus)", true},
        {"Konto \u2014 Mozilla Firefox Privater Modus", true},
        {"Compte \u2014 Navigation priv\u00e9e de Mozilla Firefox", true},
        {"Cuenta \u2014 Mozilla Firefox Navegaci\u00f3n privada", true},
        {"Conto \u2014 Mozilla Firefox Navigazione anonima", true},
        {"Conta \u2014 Mozilla Firefox Navega\u00e7\u00e3o privativa", true},
        {"Konto \u2014 Mozilla Firefox Tryb prywatny", true},
        {"Почта \u2014 Mozilla Firefox Приватный просмотр", true},
        {"メール \u2014 Mozilla Firefox プライベートブラウジング", true},
        {"邮件 \u2014 Mozilla Firefox 隐私浏览", true},
        // Chromium's accessible name, and Brave's and Edge's marks.
        {"New Tab - Google Chrome (Incognito)", true},
        {"New Tab - Chromium (incognito)", true},
        {"Neuer Tab - Chromium (anonym)", true},
        {"Nouvel onglet - Google Chrome (Navigation priv\u00e9e)", true},
        {"Nueva pesta\u00f1a - Google Chrome (inc\u00f3gnito)", true},
        {"Nuova scheda - Google Chrome (In incognito)", true},
        {"Новая вкладка - Google Chrome (Инкогнито)", true},
        {"新的无痕式标签页 - Google Chrome\uff08无痕\uff09", true},
        {"新しいタブ - Google Chrome\uff08シークレット モード\uff09", true},
        {"Search - Brave (Private)", true},
        {"Suche - Brave (Privat)", true},
        {"Bing - Microsoft Edge InPrivate", true},
        {"Docs - Microsoft Edge - InPrivate", true},
        {"Notes (incognito)", true},
        // A title without a browser's part is taken whole, as an empty private page's would be.
        {"private browsing tips", true},
        // Ordinary windows, and pages that only talk about private browsing.
        {"Private equity news \u2014 Mozilla Firefox", false},
        {"Private Browsing explained - Chromium", false},
        {"Incognito mode: a guide \u2014 Mozilla Firefox", false},
        {"Privater Modus erkl\u00e4rt \u2014 Mozilla Firefox", false},
        {"something INCOGNITO something", false},
        {"Privacy settings - Chromium", false},
        {"Quarterly sales - Chromium", false},
        {"Payouts \u2013 Stripe", false},
        {"Inbox - Mail", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivateBrowsing::titleMarksPrivate(QString::fromUtf8(c.title)), c.isPrivate)
            << c.title;
}

TEST(PrivateBrowsing, AnEpiphanyProcessStartedIncognitoHasOnlyPrivateWindows) {
    const struct {
        QStringList arguments;
        bool isPrivate;
    } cases[] = {
        {{"epiphany", "--incognito-mode", "--profile", "/tmp/x"}, true},
        {{"/usr/bin/epiphany", "-i"}, true},
        {{"/usr/bin/epiphany-browser", "--incognito-mode", "https://example.com/"}, true},
        {{"epiphany", "--new-window"}, false},
        {{"epiphany"}, false},
        // The same words on another program's command line say nothing.
        {{"/usr/bin/grep", "-i", "--incognito-mode"}, false},
        {{"firefox", "--private-window"}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivateBrowsing::argumentsMarkPrivate(c.arguments), c.isPrivate)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(PrivateBrowsing, AWindowIsToldByItsProcessWhenItsTitleSaysNothing) {
    test::NamedProcess incognito(QStringLiteral("epiphany"), {QStringLiteral("--incognito-mode")});
    test::NamedProcess ordinary(QStringLiteral("epiphany"), {QStringLiteral("--new-window")});

    const QStringList read = PrivateBrowsing::processArguments(incognito.pid());
    ASSERT_FALSE(read.isEmpty());
    EXPECT_TRUE(read.first().endsWith(QLatin1String("/epiphany")));
    EXPECT_EQ(read.last(), QStringLiteral("--incognito-mode"));

    EXPECT_TRUE(
        PrivateBrowsing::isPrivateWindow(QStringLiteral("Bank statement"), incognito.pid()));
    EXPECT_FALSE(
        PrivateBrowsing::isPrivateWindow(QStringLiteral("Bank statement"), ordinary.pid()));
    EXPECT_TRUE(PrivateBrowsing::isPrivateWindow(
        QStringLiteral("Bank \u2014 Mozilla Firefox Private Browsing"), ordinary.pid()));
    EXPECT_FALSE(PrivateBrowsing::isPrivateWindow(QStringLiteral("Bank statement"), 0));
    EXPECT_TRUE(PrivateBrowsing::processArguments(0).isEmpty());
    EXPECT_TRUE(PrivateBrowsing::processArguments(-4).isEmpty());
}

// A browser process names itself on its command line as it likes: Chromium's browser process
// writes its whole command line into argv[0], its words joined by spaces. The program it runs
// says what it is, also once an upgrade has replaced its file; where the program doesn't say,
// the first word of the command line still counts.
TEST(PrivateBrowsing, ABrowsersFamilyIsToldByTheProgramItRuns) {
    using PrivateBrowsing::Verdict;
    const QString rewritten = QStringLiteral(
        "/usr/lib/chromium/chromium --show-component-extension-options --no-first-run "
        "--incognito about:blank");
    const struct {
        const char* program; // the executable's file name; empty: bash
        QString commandLine;
        bool chromium;
    } cases[] = {
        // The browser as Debian runs it.
        {"chromium", rewritten, true},
        // Its executable alone tells it.
        {"chromium", QStringLiteral("/opt/browser/wrapper --type=browser --flag"), true},
        {"chrome", QStringLiteral("/opt/google/chrome/chrome --incognito"), true},
        // Its command line alone tells it.
        {"", rewritten, true},
        // Neither does.
        {"", QStringLiteral("/usr/bin/gedit --new-window notes.txt"), false},
        {"gedit", QStringLiteral("/usr/lib/chromium/chromium-notes --help"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        test::RewrittenProcess process(QString::fromLatin1(c.program), c.commandLine);
        EXPECT_EQ(PrivateBrowsing::processMarksInNameOnly(process.pid()), c.chromium);
        // An X title without a mark and no accessible name: a Chromium window can't be checked.
        EXPECT_EQ(
            PrivateBrowsing::judge(QStringLiteral("Konto - Chromium"), std::nullopt, process.pid()),
            c.chromium ? Verdict::unchecked : Verdict::ordinary);
        EXPECT_EQ(PrivateBrowsing::judge(QStringLiteral("Konto - Chromium"),
                                         QStringLiteral("Konto - Chromium"), process.pid()),
                  Verdict::ordinary);
        EXPECT_EQ(PrivateBrowsing::judge(QStringLiteral("Konto - Chromium"),
                                         QStringLiteral("Konto - Chromium (Incognito)"),
                                         process.pid()),
                  Verdict::privateWindow);
        const QString program = *c.program ? QString::fromLatin1(c.program) : "bash";
        EXPECT_EQ(PrivateBrowsing::processProgram(process.pid()), program);
    }

    // After an upgrade the kernel names the executable "… (deleted)".
    test::RewrittenProcess upgraded(QStringLiteral("chromium"),
                                    QStringLiteral("/opt/browser/wrapper --type=browser"));
    ASSERT_TRUE(upgraded.removeExecutable());
    EXPECT_EQ(PrivateBrowsing::processProgram(upgraded.pid()), QStringLiteral("chromium"));
    EXPECT_TRUE(PrivateBrowsing::processMarksInNameOnly(upgraded.pid()));

    EXPECT_EQ(PrivateBrowsing::processProgram(0), QString());
    EXPECT_FALSE(PrivateBrowsing::processMarksInNameOnly(-3));
    // An Epiphany that rewrote its command line is still told by its words.
    test::RewrittenProcess epiphany(QStringLiteral("epiphany"),
                                    QStringLiteral("epiphany --incognito-mode --profile /tmp/p"));
    EXPECT_TRUE(PrivateBrowsing::isPrivateWindow(QStringLiteral("Bank"), epiphany.pid()));
    EXPECT_EQ(PrivateBrowsing::judge(QStringLiteral("Bank"), std::nullopt, epiphany.pid()),
              Verdict::privateWindow);
}

// Firefox writes its private mark after the page's title: a window still loading its first page
// is titled with the browser's name alone, private or not. Without an accessible name to say
// more, such a window can't be checked.
TEST(PrivateBrowsing, AFirefoxWindowTitledWithTheBrowsersNameAloneCannotBeChecked) {
    using PrivateBrowsing::Verdict;
    test::RewrittenProcess firefox(QStringLiteral("firefox-esr"),
                                   QStringLiteral("/usr/lib/firefox-esr/firefox-esr"));
    test::RewrittenProcess editor(QStringLiteral("gedit"), QStringLiteral("/usr/bin/gedit"));
    const std::optional<QString> none;
    const struct {
        const char* why;
        QString title;
        std::optional<QString> accessibleName;
        qint64 pid;
        QString program;
        Verdict expected;
    } cases[] = {
        {"loading, told by its process",
         QStringLiteral("Mozilla Firefox"),
         none,
         firefox.pid(),
         {},
         Verdict::unchecked},
        {"loading, blanks around",
         QStringLiteral("  Mozilla Firefox "),
         none,
         firefox.pid(),
         {},
         Verdict::unchecked},
        {"no title known", QString(), none, firefox.pid(), {}, Verdict::unchecked},
        {"told by its program's name", QStringLiteral("Mozilla Firefox"), none, 0,
         QStringLiteral("firefox"), Verdict::unchecked},
        {"nothing says it is Firefox",
         QStringLiteral("Mozilla Firefox"),
         none,
         0,
         {},
         Verdict::ordinary},
        {"another program", QStringLiteral("Notes"), none, editor.pid(), {}, Verdict::ordinary},
        {"a page's title",
         QStringLiteral("Bank \u2014 Mozilla Firefox"),
         none,
         firefox.pid(),
         {},
         Verdict::ordinary},
        {"a private page's title",
         QStringLiteral("Bank \u2014 Mozilla Firefox Private Browsing"),
         none,
         firefox.pid(),
         {},
         Verdict::privateWindow},
        {"its accessible name says more",
         QStringLiteral("Mozilla Firefox"),
         QStringLiteral("Bank \u2014 Mozilla Firefox"),
         firefox.pid(),
         {},
         Verdict::ordinary},
        {"its accessible name marks it",
         QStringLiteral("Mozilla Firefox"),
         QStringLiteral("Mozilla Firefox Private Browsing"),
         firefox.pid(),
         {},
         Verdict::privateWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PrivateBrowsing::judge(c.title, c.accessibleName, c.pid, c.program), c.expected);
    }
}

// A check for private windows is promised only for the browsers that have one.
TEST(PrivateBrowsing, OnlySomeBrowsersTellTheirPrivateWindows) {
    for (const char* program : {"firefox", "firefox-esr", "/usr/lib/firefox-esr/firefox-esr",
                                "chromium", "chrome", "brave", "msedge", "vivaldi-bin", "epiphany"})
        EXPECT_TRUE(PrivateBrowsing::tellsPrivateWindows(QString::fromLatin1(program))) << program;
    for (const char* program : {"falkon", "com.apple.Safari", "qutebrowser", "gedit", ""})
        EXPECT_FALSE(PrivateBrowsing::tellsPrivateWindows(QString::fromLatin1(program))) << program;
}

// The command that opens an address in a new browser window, built from the browser's desktop
// entry, and the addresses that open nothing at all.
#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>

using namespace ixo;

namespace {

DesktopEntries::Entry entry(const char* id, const char* exec) {
    DesktopEntries::Entry made;
    made.id = QString::fromUtf8(id);
    made.name = QStringLiteral("Browser");
    made.type = QStringLiteral("Application");
    made.exec = QString::fromUtf8(exec);
    return made;
}

} // namespace

TEST(DesktopOpenerTest, NewWindowCommandOfKnownBrowsersOnly) {
    struct Case {
        const char* what;
        DesktopEntries::Entry browser;
        QUrl url;
        QStringList command;
    };
    const QUrl page(QStringLiteral("https://example.com/a?b=c"));
    const QString flatpak = QStringLiteral("/usr/bin/flatpak");
    const Case cases[] = {
        {"Chrome, its %U left out",
         entry("google-chrome.desktop", "/usr/bin/google-chrome-stable %U"),
         page,
         {QStringLiteral("/usr/bin/google-chrome-stable"), QStringLiteral("--new-window"),
          QStringLiteral("https://example.com/a?b=c")}},
        {"Firefox ESR",
         entry("firefox-esr.desktop", "/usr/lib/firefox-esr/firefox-esr %u"),
         page,
         {QStringLiteral("/usr/lib/firefox-esr/firefox-esr"), QStringLiteral("--new-window"),
          QStringLiteral("https://example.com/a?b=c")}},
        {"a field code amid other arguments",
         entry("chromium.desktop", "chromium --password-store=basic %U --enable-features=X"),
         page,
         {QStringLiteral("chromium"), QStringLiteral("--password-store=basic"),
          QStringLiteral("--enable-features=X"), QStringLiteral("--new-window"),
          QStringLiteral("https://example.com/a?b=c")}},
        {"Flatpak: the arguments go after its own",
         entry("org.mozilla.firefox.desktop",
               "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox "
               "--file-forwarding org.mozilla.firefox @@u %u @@"),
         page,
         {flatpak, QStringLiteral("run"), QStringLiteral("--branch=stable"),
          QStringLiteral("--arch=x86_64"), QStringLiteral("--command=firefox"),
          QStringLiteral("--file-forwarding"), QStringLiteral("org.mozilla.firefox"),
          QStringLiteral("@@u"), QStringLiteral("@@"), QStringLiteral("--new-window"),
          QStringLiteral("https://example.com/a?b=c")}},
        {"a quoted program path",
         entry("brave-browser.desktop", "\"/opt/brave browser/brave\" %U"),
         page,
         {QStringLiteral("/opt/brave browser/brave"), QStringLiteral("--new-window"),
          QStringLiteral("https://example.com/a?b=c")}},
        {"quotes and spaces of the address arrive percent-encoded",
         entry("vivaldi-stable.desktop", "/usr/bin/vivaldi-stable %U"),
         QUrl(QStringLiteral("https://example.com/find?q=a \"b\" c")),
         {QStringLiteral("/usr/bin/vivaldi-stable"), QStringLiteral("--new-window"),
          QStringLiteral("https://example.com/find?q=a%20%22b%22%20c")}},
        {"a mail program",
         entry("thunderbird.desktop", "/usr/bin/thunderbird %u"),
         QUrl(QStringLiteral("mailto:someone@example.com")),
         {}},
        {"GNOME's browser, which has no such option",
         entry("org.gnome.Epiphany.desktop", "epiphany %U"),
         page,
         {}},
        {"a browser's name in another id",
         entry("my-firefox-launcher.desktop", "firefox %u"),
         page,
         {}},
        {"no command line", entry("firefox.desktop", ""), page, {}},
        {"a badly quoted command line", entry("firefox.desktop", "\"firefox %u"), page, {}},
        {"an address that would read as an option",
         entry("firefox.desktop", "firefox %u"),
         QUrl(QStringLiteral("--remote-debugging-port=9222")),
         {}},
        {"no address", entry("firefox.desktop", "firefox %u"), QUrl(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopOpener::newWindowCommand(c.browser, c.url), c.command) << c.what;
}

TEST(DesktopOpenerTest, AddressesWithoutASchemeOpenNothing) {
    const std::shared_ptr<DesktopOpener> opener = makeDesktopOpener();
    for (const QString& address :
         {QString(), QStringLiteral("example.com/page"), QStringLiteral("http://[::1")})
        EXPECT_FALSE(opener->openInNewWindow(QUrl(address))) << address.toStdString();
}

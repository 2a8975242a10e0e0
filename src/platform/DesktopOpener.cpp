#include "platform/DesktopOpener.h"

#include "platform/DefaultApplications.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSet>

namespace ixo {

namespace {

// The desktop file ids of the browsers that open an address in a window of its own when given
// "--new-window" before it: the Chromium family and the Firefox family, as distributions,
// vendors' packages, Flatpak and Snap install them.
const QSet<QString>& newWindowBrowsers() {
    static const QSet<QString> ids{
        // Chromium and the browsers built on it
        QStringLiteral("google-chrome.desktop"),
        QStringLiteral("google-chrome-beta.desktop"),
        QStringLiteral("google-chrome-unstable.desktop"),
        QStringLiteral("com.google.Chrome.desktop"),
        QStringLiteral("chromium.desktop"),
        QStringLiteral("chromium-browser.desktop"),
        QStringLiteral("chromium_chromium.desktop"),
        QStringLiteral("org.chromium.Chromium.desktop"),
        QStringLiteral("brave-browser.desktop"),
        QStringLiteral("brave-browser-beta.desktop"),
        QStringLiteral("com.brave.Browser.desktop"),
        QStringLiteral("microsoft-edge.desktop"),
        QStringLiteral("microsoft-edge-beta.desktop"),
        QStringLiteral("microsoft-edge-dev.desktop"),
        QStringLiteral("com.microsoft.Edge.desktop"),
        QStringLiteral("vivaldi-stable.desktop"),
        QStringLiteral("vivaldi-snapshot.desktop"),
        QStringLiteral("com.vivaldi.Vivaldi.desktop"),
        QStringLiteral("io.github.ungoogled_software.ungoogled_chromium.desktop"),
        // Firefox and the browsers built on it
        QStringLiteral("firefox.desktop"),
        QStringLiteral("firefox-esr.desktop"),
        QStringLiteral("firefox_firefox.desktop"),
        QStringLiteral("firefox-developer-edition.desktop"),
        QStringLiteral("org.mozilla.firefox.desktop"),
        QStringLiteral("librewolf.desktop"),
        QStringLiteral("io.gitlab.librewolf-community.desktop"),
    };
    return ids;
}

class DesktopServicesOpener : public DesktopOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool openInNewWindow(const QUrl& url) override {
        if (!url.isValid() || url.scheme().isEmpty()) return false;
        if (const std::optional<DesktopEntries::Entry> browser =
                DefaultApplications::forScheme(url.scheme())) {
            const QStringList command = newWindowCommand(*browser, url);
            // Detached: a browser that was not running yet goes on running after us, and is
            // nobody's child to wait for.
            if (!command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1)))
                return true;
        }
        return open(url);
    }
};

} // namespace

QStringList DesktopOpener::newWindowCommand(const DesktopEntries::Entry& browser, const QUrl& url) {
    // Without a scheme the address could read as one of the browser's options ("-foo").
    if (!newWindowBrowsers().contains(browser.id) || !url.isValid() || url.scheme().isEmpty())
        return {};
    QStringList command = DesktopEntries::commandLine(browser);
    if (command.isEmpty()) return {};
    command << QStringLiteral("--new-window") << url.toString(QUrl::FullyEncoded);
    return command;
}

std::shared_ptr<DesktopOpener> makeDesktopOpener() {
    return std::make_shared<DesktopServicesOpener>();
}

} // namespace ixo

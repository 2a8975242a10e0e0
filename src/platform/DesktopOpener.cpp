#include "platform/DesktopOpener.h"

#include "platform/DefaultApplications.h"
#include "platform/KnownBrowsers.h"

#include <QDesktopServices>
#include <QProcess>

namespace ixo {

namespace {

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
    if (!KnownBrowsers::takesNewWindow(browser.id) || !url.isValid() || url.scheme().isEmpty())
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

#include "platform/DesktopOpener.h"

#include <QDesktopServices>

namespace ixo {

namespace {

class DesktopServicesOpener : public DesktopOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool openInNewWindow(const QUrl& url) override { return open(url); }
};

} // namespace

QStringList DesktopOpener::newWindowCommand(const DesktopEntries::Entry&, const QUrl&) {
    return {};
}

std::shared_ptr<DesktopOpener> makeDesktopOpener() {
    return std::make_shared<DesktopServicesOpener>();
}

} // namespace ixo

#include "platform/DesktopOpener.h"

#include <QDesktopServices>

namespace ixo {

namespace {

class DesktopServicesOpener : public DesktopOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

std::shared_ptr<DesktopOpener> makeDesktopOpener() {
    return std::make_shared<DesktopServicesOpener>();
}

} // namespace ixo

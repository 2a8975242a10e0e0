#include "service/IdleUpdater.h"

#include "platform/DesktopOpener.h"

namespace ixo {

IdleUpdater::IdleUpdater(std::shared_ptr<DesktopOpener> opener, QUrl site, QObject* parent)
    : Updater(parent), opener(std::move(opener)), site(std::move(site)) {}

void IdleUpdater::install(QStringList arguments, bool trashOld) {
    // Nothing is ever ready.
    Q_UNUSED(arguments);
    Q_UNUSED(trashOld);
}

void IdleUpdater::openDownload() {
    if (opener) opener->open(site);
}

} // namespace ixo

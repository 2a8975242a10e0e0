#include "service/IdleUpdater.h"

#include "platform/DesktopOpener.h"

#include <QCoreApplication>

namespace ixo {

const QString IdleUpdater::cannotUpdateSummary =
    QStringLiteral("This copy of Ixo doesn't update itself.");

IdleUpdater::IdleUpdater(std::shared_ptr<DesktopOpener> opener, QUrl site, QString version,
                         QObject* parent)
    : Updater(parent), opener(std::move(opener)), site(std::move(site)),
      running(version.isEmpty() ? QCoreApplication::applicationVersion() : std::move(version)) {}

void IdleUpdater::check(bool userInitiated) {
    // There is no feed to look at; the pane keeps "Check now" disabled anyway.
    Q_UNUSED(userInitiated);
}

void IdleUpdater::install(QStringList arguments, bool trashOld) {
    // Nothing is ever ready.
    Q_UNUSED(arguments);
    Q_UNUSED(trashOld);
}

void IdleUpdater::openDownload() {
    if (opener) opener->open(site);
}

} // namespace ixo

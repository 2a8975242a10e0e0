#include "window/ToolbarModel.h"

#include "account/IxoAccount.h"
#include "service/Updater.h"
#include "window/SettingsRouter.h"

namespace ixo {

ToolbarModel::ToolbarModel(SettingsRouter& router, IxoAccount& account, Updater& updater,
                           QObject* parent)
    : QObject(parent), router(router), account(account), updater(updater) {
    shown = now();
    connect(&account, &IxoAccount::sessionChanged, this, &ToolbarModel::follow);
    connect(&router, &SettingsRouter::paneChanged, this, &ToolbarModel::follow);
    connect(&router, &SettingsRouter::sidebarCollapsedChanged, this, &ToolbarModel::follow);
    connect(&updater, &Updater::stateChanged, this, &ToolbarModel::follow);
}

ToolbarModel::Shown ToolbarModel::now() const {
    Shown next;
    next.sidebarShown = account.signedIn() && !router.pane();
    next.sidebarTooltip = router.sidebarCollapsed() ? QStringLiteral("Show sidebar (Ctrl+Super+S)")
                                                    : QStringLiteral("Hide sidebar (Ctrl+Super+S)");
    next.talkShown = account.signedIn();
    const QString version = updater.version();
    next.updateKind = QStringLiteral("none");
    switch (updater.state()) {
    case Updater::State::downloading:
        next.updateKind = QStringLiteral("progress");
        next.updateText = QStringLiteral("Updating…");
        next.updateTooltip = QStringLiteral("Downloading Ixo ") + version;
        break;
    case Updater::State::installing:
        next.updateKind = QStringLiteral("progress");
        next.updateText = QStringLiteral("Restarting…");
        next.updateTooltip = QStringLiteral("Installing Ixo ") + version;
        break;
    case Updater::State::ready:
        next.updateKind = QStringLiteral("button");
        next.updateText = QStringLiteral("Restart to update");
        next.updateTooltip =
            QStringLiteral("Ixo %1 is ready. Ixo restarts into it in a second or two.")
                .arg(version);
        break;
    case Updater::State::manual:
        next.updateKind = QStringLiteral("button");
        next.updateText = QStringLiteral("Update available");
        next.updateTooltip = QStringLiteral("Ixo %1 is available on Ixo's website").arg(version);
        break;
    case Updater::State::idle:
    case Updater::State::checking:
    case Updater::State::upToDate:
    case Updater::State::failed:
        break;
    }
    return next;
}

void ToolbarModel::follow() {
    Shown next = now();
    if (next == shown) return;
    shown = std::move(next);
    Q_EMIT changed();
}

void ToolbarModel::toggleSidebar() {
    if (!account.signedIn() || router.pane()) return;
    router.toggleSidebar();
}

void ToolbarModel::updateClicked() {
    switch (updater.state()) {
    case Updater::State::ready:
        updater.install({}, true);
        break;
    case Updater::State::manual:
        updater.openDownload();
        break;
    default:
        break;
    }
}

} // namespace ixo

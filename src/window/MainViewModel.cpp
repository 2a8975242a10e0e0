#include "window/MainViewModel.h"

#include "account/IxoAccount.h"
#include "platform/DesktopOpener.h"
#include "settings/Permissions.h"
#include "window/SettingsRouter.h"

#include <QCoreApplication>

#include <algorithm>

namespace ixo {

MainViewModel::MainViewModel(SettingsRouter& router, Permissions& permissions, IxoAccount& account,
                             DesktopOpener& opener, QUrl site, QObject* parent)
    : QObject(parent), router(router), permissions(permissions), account(account), opener(opener),
      site(std::move(site)) {
    const QString given = QCoreApplication::applicationVersion().trimmed();
    version = QStringLiteral("Ixo ") + (given.isEmpty() ? QStringLiteral("1.0.0") : given);
    shown = now();
    connect(&account, &IxoAccount::sessionChanged, this, &MainViewModel::follow);
    connect(&router, &SettingsRouter::paneChanged, this, &MainViewModel::follow);
    connect(&permissions, &Permissions::allGrantedChanged, this, &MainViewModel::follow);
}

MainViewModel::Shown MainViewModel::now() const {
    return Shown{account.signedIn(), account.signedIn() && router.pane().has_value(),
                 !permissions.allGranted()};
}

void MainViewModel::follow() {
    const Shown next = now();
    if (next == shown) return;
    shown = next;
    Q_EMIT changed();
}

bool MainViewModel::signedIn() const {
    return shown.signedIn;
}

bool MainViewModel::sheetShown() const {
    return shown.sheetShown;
}

bool MainViewModel::settingsBadge() const {
    return shown.settingsBadge;
}

void MainViewModel::openSettings() {
    router.setPane(permissions.allGranted() ? SettingsPane::General : SettingsPane::Permissions);
}

void MainViewModel::openHelp() {
    opener.open(site);
}

void MainViewModel::showPage(MainPage page) {
    router.showPage(page);
}

void MainViewModel::showPane(SettingsPane pane) {
    router.setPane(pane);
}

void MainViewModel::closeSheet() {
    router.setPane(std::nullopt);
}

QSizeF MainViewModel::sheetPanelSize(qreal width, qreal height) const {
    return QSizeF(std::clamp(width - 64, 0.0, 920.0), std::clamp(height - 48, 0.0, 660.0));
}

} // namespace ixo

#include "window/SettingsRouter.h"

#include "settings/Settings.h"

namespace ixo {

SettingsRouter::SettingsRouter(Settings& settings, QObject* parent)
    : QObject(parent), settings(settings) {
    connect(&settings, &Settings::sidebarCollapsedChanged, this,
            &SettingsRouter::sidebarCollapsedChanged);
}

void SettingsRouter::setPage(MainPage page) {
    if (current == page) return;
    current = page;
    Q_EMIT pageChanged();
}

void SettingsRouter::setPane(std::optional<SettingsPane> pane) {
    if (open == pane) return;
    open = pane;
    Q_EMIT paneChanged();
}

void SettingsRouter::showPage(MainPage page) {
    setPane(std::nullopt);
    setPage(page);
}

bool SettingsRouter::sidebarCollapsed() const {
    return settings.sidebarCollapsed();
}

void SettingsRouter::setSidebarCollapsed(bool collapsed) {
    settings.setSidebarCollapsed(collapsed);
}

void SettingsRouter::toggleSidebar() {
    setSidebarCollapsed(!sidebarCollapsed());
}

} // namespace ixo

#pragma once

#include "window/Navigation.h"

#include <QObject>

#include <optional>

namespace ixo {

class Settings;

// Where the main window is: its page, the settings pane open over it (none: the sheet is
// closed) and whether the sidebar is narrowed to its icons. One per process, made by the
// application delegate; the window's views read and write it. Every launch starts at home
// with the sheet closed; only the sidebar's state is kept, as "sidebarCollapsed" in the user
// settings file. Main thread only.
class SettingsRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(ixo::Navigation::MainPage page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed WRITE setSidebarCollapsed NOTIFY
                   sidebarCollapsedChanged)

public:
    // Reads the sidebar's state from `settings`, which must outlive the router; writes nothing.
    explicit SettingsRouter(Settings& settings, QObject* parent = nullptr);

    MainPage page() const { return current; }
    void setPage(MainPage page);
    std::optional<SettingsPane> pane() const { return open; }
    void setPane(std::optional<SettingsPane> pane);

    // Choosing a page closes the settings sheet first, so no view shows the new page under
    // the old sheet.
    void showPage(MainPage page);

    bool sidebarCollapsed() const;
    // Stores the value at once, also when it is unchanged.
    void setSidebarCollapsed(bool collapsed);
    void toggleSidebar();

Q_SIGNALS:
    void pageChanged();
    void paneChanged();
    void sidebarCollapsedChanged();

private:
    Settings& settings;
    MainPage current = MainPage::Home;
    std::optional<SettingsPane> open;
};

} // namespace ixo

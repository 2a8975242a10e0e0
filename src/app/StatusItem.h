#pragma once

#include "app/StatusMenu.h"
#include "assistant/Phase.h"

#include <QIcon>
#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace ixo {

// The one status-area item (a StatusNotifierItem / tray icon) and its menu. The menu is
// rebuilt from `inputs()` every time it is about to open; a chosen entry goes to `onAction`.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    std::function<StatusMenu::Inputs()> inputs;
    std::function<void(StatusMenu::Action)> onAction;

    // Shows the item; false when this desktop has no status area (then nothing is shown).
    bool show();
    // Follows the conversation: the bird at rest, a waveform while the island is open,
    // sparkles while it thinks or acts.
    void update(bool visible, const Phase& phase);
    StatusIcon currentIcon() const { return icon; }

    // Rebuilds the menu now, as just before it opens.
    void rebuildMenu();
    QMenu* menu() const { return menuWidget.get(); }

    static StatusIcon iconFor(bool visible, const Phase& phase);
    // The icon drawn at `size` pixels: a light glyph with a dark rim, legible on light and
    // dark panels alike.
    static QImage render(StatusIcon icon, int size);

private:
    std::unique_ptr<QMenu> menuWidget;
    std::unique_ptr<QSystemTrayIcon> tray;
    StatusIcon icon = StatusIcon::Bird;
};

} // namespace ixo

#pragma once

#include "overlay/IslandWindows.h"

#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickItem;

namespace ixo {

// One of the island's Qt Quick windows: frameless, outside the window manager's care
// (override-redirect on X11), on top, with an alpha channel over a transparent background.
// Its whole content is one QML item of the module, made with initial properties and sized
// with the window. Main thread only.
class IslandQuickWindow : public QQuickWindow {
    Q_OBJECT
public:
    enum class Clicks { taken, takenWithoutKeyboard, passed };

    // `type` names the QML root ("IslandView"); `clicks` passed: the window takes no input
    // and never the keyboard; takenWithoutKeyboard: it takes clicks but never the keyboard.
    IslandQuickWindow(std::shared_ptr<QQmlEngine> engine, const QString& title, const QString& type,
                      const QVariantMap& properties, Clicks clicks);
    ~IslandQuickWindow() override;

    // The root item, none when it failed to load (errors() says why).
    QQuickItem* content() const { return root.get(); }
    QString errors() const { return errorText; }

private:
    std::shared_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
    QString errorText;
};

// The island's real windows: the panel shows IslandView.qml for the island's view model, the
// overlay EdgeGlowOverlay.qml for the edge glow. Both share one QML engine, which loads the
// panel's view (at islandViewUrl) in the background from its first window on.
IslandWindowFactory islandWindowFactory();
extern const QUrl islandViewUrl;
extern const QUrl edgeGlowUrl;

} // namespace ixo

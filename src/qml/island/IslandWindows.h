#pragma once

#include "overlay/IslandWindows.h"

#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace ixo {

class RootIncubator;

// One of the island's Qt Quick windows: frameless, outside the window manager's care
// (override-redirect on X11), on top, with an alpha channel over a transparent background.
// Its whole content is one QML item of the module, made with initial properties and sized
// with the window. Main thread only.
class IslandQuickWindow : public QQuickWindow {
    Q_OBJECT
public:
    enum class Clicks { taken, takenWithoutKeyboard, passed };

    // `type` names the QML root ("IslandView"), made at once; `clicks` passed: the window takes
    // no input and never the keyboard; takenWithoutKeyboard: it takes clicks but never the
    // keyboard.
    IslandQuickWindow(std::shared_ptr<QQmlEngine> engine, const QString& title, const QString& type,
                      const QVariantMap& properties, Clicks clicks);
    // The root is the view at `view`, compiled on the engine's loader thread where it is not yet
    // and made between frames by the engine's incubation controller: the window comes at once,
    // its content when whole (contentReady()). Until then it draws nothing.
    IslandQuickWindow(std::shared_ptr<QQmlEngine> engine, const QString& title, const QUrl& view,
                      const QVariantMap& properties, Clicks clicks);
    ~IslandQuickWindow() override;

    // The root item, none while it is being made and when it failed to load (errors() says
    // why).
    QQuickItem* content() const { return root.get(); }
    QString errors() const { return errorText; }

Q_SIGNALS:
    // The root item is there, or failed (errors()).
    void contentReady();

private:
    void setUp(const QString& title, Clicks clicks);
    // Takes `made` as the root; without an item, `what` names what was made, or says why
    // nothing was.
    void place(QObject* made, const QString& what);
    void incubate(QQmlComponent* component, const QVariantMap& properties);

    std::shared_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<RootIncubator> incubator;
    QString errorText;
};

// The island's real windows: the panel shows IslandView.qml for the island's view model, the
// overlay EdgeGlowOverlay.qml for the edge glow. Both share one QML engine, which loads the
// panel's view (at islandViewUrl) in the background from its first window on.
IslandWindowFactory islandWindowFactory();
extern const QUrl islandViewUrl;
extern const QUrl edgeGlowUrl;

} // namespace ixo

#pragma once

#include "assistant/AppState.h"
#include "overlay/DisplayLink.h"
#include "overlay/Drawing.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

// The Qt Quick item that shows one of the overlay's drawings. It tells the drawing its size
// (points, the item's width and height), its pixels per point (the window's, else the primary
// screen's, else 2) and whether it is on screen: visible itself and in a window that is
// visible. While it is on screen a DisplayLink repaints it 60 times a second (unless the
// subclass repaints on request, see Repaint); paint() draws
// the drawing's picture for Clock's monotonic time into the item's bounds and nothing else.
// Everything the picture shows is decided by the drawing, in the core library.
//
// Not a QML type of its own (it has no drawing to show). Adding one takes a few lines:
//
//     class BirdItem : public DrawingItem {
//         Q_OBJECT
//         QML_NAMED_ELEMENT(IxoBird)
//         Q_PROPERTY(...)                       // what QML may set, forwarded to the drawing
//     public:
//         explicit BirdItem(QQuickItem* parent = nullptr)
//             : DrawingItem([](AppState& s) { return std::make_unique<Bird>(s); }, parent) {}
//     private:
//         Bird& bird() const { return static_cast<Bird&>(drawing()); }
//     };
//
// in a .h/.cpp pair in src/qml/ (the module picks new files up by itself). A property setter
// writes the drawing and calls update(); QML then writes `IxoBird { appState: ... }`.
//
// Main thread only, like the drawings.
class DrawingItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    // What the conversation and its overlays are doing; the drawings read their phase and
    // levels from it. Named appState, not state: QQuickItem's own `state` names the item's
    // QML state and must keep doing so.
    Q_PROPERTY(ixo::AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)

public:
    ~DrawingItem() override;

    AppState* appState() const { return state; }
    void setAppState(AppState* appState);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void appStateChanged();

protected:
    // Makes the item's drawing. The drawings take the state they read when they are made,
    // before QML sets `appState`; so each reads `levels`, a copy the item keeps of what it
    // reads (phase, mute, the two audio levels), brought up to date from `appState` before
    // every frame (silence and idle without one). Must not return null.
    using DrawingFactory = std::function<std::unique_ptr<Drawing>(AppState& levels)>;
    // When the item repaints: on every tick of its own display link while it is on screen, or
    // only when asked (update()), for a drawing that says itself when it has a new frame.
    enum class Repaint { everyFrame, onRequest };
    explicit DrawingItem(const DrawingFactory& makeDrawing, QQuickItem* parent = nullptr,
                         Repaint repaint = Repaint::everyFrame);

    Drawing& drawing() const { return *shown; }

    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // Follows the window the item is in (its visibility) and brings the drawing's scale and
    // on-screen state up to date.
    void followWindow(QQuickWindow* window);
    void updateScale();
    void updateOnScreen();

    void copyState();

    // Before the drawing, which reads it until it is destroyed.
    AppState levels;
    std::unique_ptr<Drawing> shown;
    DisplayLink frames;
    Repaint repaint;
    QPointer<AppState> state;
    QPointer<QQuickWindow> followed;
    QMetaObject::Connection windowVisibility;
    // What the drawing was told last; nothing is repeated to it.
    std::optional<qreal> scale;
    bool onScreen = false;
};

} // namespace ixo

#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace ixo::test {

// The object named `objectName` at or under `item`, through the items' children too (a
// Repeater's delegates, a Loader's item), for windows a test did not load itself.
QObject* findInItems(QQuickItem* item, const QString& objectName);
// Whether every Loader at or under `item` (through the items that loaders made too) has
// finished making its item, none is still loading, and the window has laid out what they made.
// Views whose loaders are asynchronous show their parts a few frames after the window opens; a test
// waits for this before reading them: `test::waitUntil([&] { return test::loadersSettled(root);
// })`.
bool loadersSettled(QQuickItem* item);
// The items at or under `item` whose objectName is `objectName`.
QList<QQuickItem*> itemsNamed(QQuickItem* item, const QString& objectName);
// A mouse event at a point of `window`, delivered as the platform would.
void sendMouse(QQuickWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons);

// A QML scene for view tests, rendered offscreen with Qt Quick's software renderer (tests run
// on the offscreen platform; no display, no GPU). The scene is a window of a given size in
// points whose root Item, from QML text or a file, fills it; the module "Ixo" is importable.
// The picture comes from grabWindow(), at the window's pixels per point (the platform's: 1 on
// offscreen). Time in the scene is Clock's: a test that animates holds a VirtualClock and
// advances it between grabs.
class QmlScene {
public:
    explicit QmlScene(QSize size);
    ~QmlScene();

    QmlScene(const QmlScene&) = delete;
    QmlScene& operator=(const QmlScene&) = delete;

    // A name every object of the scene sees (set before loading), e.g. "appState".
    void setContextProperty(const QString& name, QObject* value);
    // Asynchronous loaders make their items between the window's frames, a few ms at a time,
    // as in the program's windows (set before loading); by default they load at once.
    void incubateBetweenFrames();

    // Loads the scene; `initialProperties` are set on the root as it is created. Returns
    // whether the root Item was made; errors() says why not.
    bool load(const QByteArray& qml, const QVariantMap& initialProperties = {});
    bool loadFile(const QString& path, const QVariantMap& initialProperties = {});
    QString errors() const { return errorText; }

    QQuickWindow& window() { return *view; }
    QQuickItem* root() const { return rootItem.get(); }
    // The object of that name in the scene: among the root's children, else anywhere in the
    // window's items (a Repeater's delegates, a popup's contents).
    template <typename T> T* find(const QString& objectName) const {
        return qobject_cast<T*>(findObject(objectName));
    }
    QObject* findObject(const QString& objectName) const;

    // Shows the window and waits until the platform has exposed it; close() hides it.
    void show();
    void close();

    // Pointer input at a point of the scene, delivered to the window as the platform would:
    // a move without buttons (hover), a left press, release or both.
    void moveMouse(QPointF at);
    void press(QPointF at);
    void release(QPointF at);
    void click(QPointF at);
    // A key pressed and released, sent to the window as the platform would.
    void key(int key);

    // Renders the scene now (items whose picture changed repaint) and returns the picture.
    QImage grab();
    // Renders the scene until two pictures in a row are the same: Qt Quick's own animations
    // (fades, a sliding marker), which run on the scene's frames, have come to rest. False when
    // the picture still changes after `timeoutMs`.
    bool waitForStillPicture(int timeoutMs = 5000);
    // grab(), also written as a PNG to outputPath(fileName).
    QImage writePng(const QString& fileName);

private:
    bool create(QQmlComponent& component, const QVariantMap& initialProperties);

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> view;
    std::unique_ptr<QQuickItem> rootItem;
    QString errorText;
};

} // namespace ixo::test

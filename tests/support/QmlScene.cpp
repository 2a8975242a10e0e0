#include "QmlScene.h"

#include "EventLoop.h"
#include "TestOutput.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// The UI library's module, linked in statically as in the program.
Q_IMPORT_QML_PLUGIN(IxoPlugin)

namespace ixo::test {

QmlScene::QmlScene(QSize size) {
    // Must come before the process's first Quick window, which is then made with it.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    engine = std::make_unique<QQmlEngine>();
    view = std::make_unique<QQuickWindow>();
    view->resize(size);
}

QmlScene::~QmlScene() {
    // The scene's items go before the window they are in, the window before the engine.
    rootItem.reset();
    view.reset();
    engine.reset();
}

void QmlScene::setContextProperty(const QString& name, QObject* value) {
    engine->rootContext()->setContextProperty(name, value);
}

void QmlScene::incubateBetweenFrames() {
    engine->setIncubationController(view->incubationController());
}

bool QmlScene::load(const QByteArray& qml, const QVariantMap& initialProperties) {
    QQmlComponent component(engine.get());
    component.setData(qml, QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/Scene.qml")));
    return create(component, initialProperties);
}

bool QmlScene::loadFile(const QString& path, const QVariantMap& initialProperties) {
    QQmlComponent component(engine.get(), QUrl::fromLocalFile(path));
    return create(component, initialProperties);
}

bool QmlScene::create(QQmlComponent& component, const QVariantMap& initialProperties) {
    rootItem.reset();
    errorText.clear();
    // Qt 6.4 crashes creating from a component that failed to compile; report its errors.
    if (!component.isReady()) {
        errorText = component.errorString();
        return false;
    }
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties(initialProperties, engine->rootContext()));
    if (!made) {
        errorText = component.errorString();
        return false;
    }
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        errorText = QStringLiteral("the root of the scene is not an Item");
        return false;
    }
    made.release();
    rootItem.reset(item);
    rootItem->setSize(view->size());
    rootItem->setParentItem(view->contentItem());
    return true;
}

void QmlScene::show() {
    view->show();
    // Exposure comes from the platform as an event of its own, not within show().
    waitUntil([this] { return view->isExposed(); });
}

void QmlScene::close() {
    view->close();
}

QObject* findInItems(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) return item;
    if (QObject* found = item->findChild<QObject*>(objectName)) return found;
    for (QQuickItem* child : item->childItems())
        if (QObject* found = findInItems(child, objectName)) return found;
    return nullptr;
}

namespace {

bool loadersDone(QQuickItem* item) {
    // Loader.Loading; the type is private to Qt Quick, so it is known by its class name.
    constexpr int loading = 2;
    if (item->inherits("QQuickLoader") && item->property("status").toInt() == loading) return false;
    const QList<QQuickItem*> children = item->childItems();
    return std::all_of(children.begin(), children.end(), loadersDone);
}

} // namespace

bool loadersSettled(QQuickItem* item) {
    // A loader that just finished hands over items its rows and columns have not laid out yet:
    // they are placed before the window's next frame.
    return loadersDone(item) && !(item->window() && QQuickTest::qIsPolishScheduled(item->window()));
}

QList<QQuickItem*> itemsNamed(QQuickItem* item, const QString& objectName) {
    QList<QQuickItem*> found;
    if (item->objectName() == objectName) found << item;
    for (QQuickItem* child : item->childItems())
        found << itemsNamed(child, objectName);
    return found;
}

void sendMouse(QQuickWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

QObject* QmlScene::findObject(const QString& objectName) const {
    if (!rootItem) return nullptr;
    if (QObject* found = rootItem->findChild<QObject*>(objectName)) return found;
    return findInItems(view->contentItem(), objectName);
}

void QmlScene::moveMouse(QPointF at) {
    sendMouse(*view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void QmlScene::press(QPointF at) {
    sendMouse(*view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

void QmlScene::release(QPointF at) {
    sendMouse(*view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void QmlScene::click(QPointF at) {
    press(at);
    release(at);
}

void QmlScene::key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &release);
}

QImage QmlScene::grab() {
    return view->grabWindow();
}

bool QmlScene::waitForStillPicture(int timeoutMs) {
    QImage last = grab();
    return waitUntil(
        [&] {
            QImage now = grab();
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        timeoutMs);
}

QImage QmlScene::writePng(const QString& fileName) {
    QImage picture = grab();
    picture.save(outputPath(fileName), "PNG");
    return picture;
}

} // namespace ixo::test

#include "QmlScene.h"

#include "EventLoop.h"
#include "TestOutput.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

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
    // Qt 6.4 crashes creating a component that failed to compile.
    if (component.isError()) {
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

QImage QmlScene::grab() {
    return view->grabWindow();
}

QImage QmlScene::writePng(const QString& fileName) {
    QImage picture = grab();
    picture.save(outputPath(fileName), "PNG");
    return picture;
}

} // namespace ixo::test

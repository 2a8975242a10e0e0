#include "qml/island/IslandWindows.h"

#include "base/Log.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandViewModel.h"
#include "qml/RootIncubator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSurfaceFormat>

namespace ixo {

IslandQuickWindow::IslandQuickWindow(std::shared_ptr<QQmlEngine> shared, const QString& title,
                                     const QString& type, const QVariantMap& properties,
                                     Clicks clicks)
    : engine(std::move(shared)) {
    setUp(title, clicks);
    QQmlComponent component(engine.get());
    component.setData(QByteArrayLiteral("import Ixo\n") + type.toUtf8() +
                          QByteArrayLiteral(" {}\n"),
                      QUrl(QStringLiteral("qrc:/ixo/") + type + QStringLiteral("Host.qml")));
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties(properties, engine->rootContext()));
    const QString what = made ? type : component.errorString();
    place(made.release(), what);
}

IslandQuickWindow::IslandQuickWindow(std::shared_ptr<QQmlEngine> shared, const QString& title,
                                     const QUrl& view, const QVariantMap& properties, Clicks clicks)
    : engine(std::move(shared)) {
    setUp(title, clicks);
    // The engine keeps what it compiled: a view compiled before is ready at once.
    auto* component = new QQmlComponent(engine.get(), view, QQmlComponent::Asynchronous, this);
    if (!component->isLoading()) {
        incubate(component, properties);
        return;
    }
    connect(component, &QQmlComponent::statusChanged, this, [this, component, properties] {
        if (!component->isLoading()) incubate(component, properties);
    });
}

void IslandQuickWindow::setUp(const QString& title, Clicks clicks) {
    setTitle(title);
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                            Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (clicks == Clicks::passed)
        flags |= Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
    else if (clicks == Clicks::takenWithoutKeyboard)
        flags |= Qt::WindowDoesNotAcceptFocus;
    setFlags(flags);
    // Translucent where a compositor blends; where none does, the controller cuts each window
    // to what it draws.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    // The views' asynchronous loaders (the tour's pages) make their items between frames, a
    // few ms at a time. One controller per engine: the first of its windows drives it, and
    // when that window goes Qt hands the engine back to loading at once until the next.
    if (!engine->incubationController()) engine->setIncubationController(incubationController());
}

void IslandQuickWindow::incubate(QQmlComponent* component, const QVariantMap& properties) {
    if (!component->isReady()) {
        place(nullptr, component->errorString());
        return;
    }
    incubator = std::make_unique<RootIncubator>(
        [this](QObject* made) { place(made, QStringLiteral("The view")); },
        [this](const QString& errors) { place(nullptr, errors); });
    incubator->setInitialProperties(properties);
    component->create(*incubator, engine->rootContext());
}

void IslandQuickWindow::place(QObject* made, const QString& what) {
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        errorText = made ? what + QStringLiteral(" is not an Item") : what;
        Log::error(QStringLiteral("The island's window did not load: ") + errorText);
        delete made;
        Q_EMIT contentReady();
        return;
    }
    root.reset(item);
    root->setParentItem(contentItem());
    root->setSize(size());
    connect(this, &QWindow::widthChanged, root.get(), [this](int width) { root->setWidth(width); });
    connect(this, &QWindow::heightChanged, root.get(),
            [this](int height) { root->setHeight(height); });
    Q_EMIT contentReady();
}

IslandQuickWindow::~IslandQuickWindow() {
    // The content goes before the window it is in.
    root.reset();
}

const QUrl islandViewUrl(QStringLiteral("qrc:/qt-project.org/imports/Ixo/island/IslandView.qml"));
const QUrl
    edgeGlowUrl(QStringLiteral("qrc:/qt-project.org/imports/Ixo/island/EdgeGlowOverlay.qml"));

IslandWindowFactory islandWindowFactory() {
    // The factory is made before the application: the engine comes when the island starts
    // (prepare) or with the first window. The panel is made when the island first shows, the
    // glow's window when the glow first does; their views' types are loaded and compiled
    // meanwhile on the engine's loader thread, so that making them only makes their items. The
    // components stay with the engine, which keeps what it loaded.
    auto shared = std::make_shared<std::shared_ptr<QQmlEngine>>();
    auto engine = [shared] {
        if (!*shared) {
            *shared = std::make_shared<QQmlEngine>();
            for (const QUrl& view : {islandViewUrl, edgeGlowUrl})
                new QQmlComponent(shared->get(), view, QQmlComponent::Asynchronous, shared->get());
        }
        return *shared;
    };
    IslandWindowFactory factory;
    factory.prepare = [engine] { engine(); };
    factory.panel = [engine](IslandViewModel& view) -> std::unique_ptr<QWindow> {
        return std::make_unique<IslandQuickWindow>(
            engine(), QStringLiteral("Ixo island"), islandViewUrl,
            QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&view)}},
            IslandQuickWindow::Clicks::taken);
    };
    factory.edgeGlow = [engine](EdgeGlowView& glow) -> std::unique_ptr<QWindow> {
        return std::make_unique<IslandQuickWindow>(
            engine(), QStringLiteral("Ixo edge glow"), edgeGlowUrl,
            QVariantMap{{QStringLiteral("glow"), QVariant::fromValue(&glow)}},
            IslandQuickWindow::Clicks::passed);
    };
    return factory;
}

} // namespace ixo

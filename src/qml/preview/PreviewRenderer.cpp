#include "qml/preview/PreviewRenderer.h"

#include "base/Clock.h"
#include "base/ClockAnimationDriver.h"
#include "base/FileIO.h"
#include "base/SteppedClock.h"
#include "platform/Appearance.h"
#include "qml/WindowTypes.h"
#include "window/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cmath>

namespace ixo {

namespace {

// The scheme a picture asks for, told to the palette as the desktop's would be.
class ChosenAppearance : public Appearance {
public:
    Scheme scheme() const override { return current; }
    void set(Scheme scheme) {
        if (current == scheme) return;
        current = scheme;
        Q_EMIT schemeChanged();
    }

private:
    Scheme current = Scheme::Light;
};

// The images the views show as "image://preview/<name>".
QDateTime wholeMinute(QDateTime at) {
    const QTime time = at.time();
    at.setTime(QTime(time.hour(), time.minute()));
    return at;
}

class PreviewImages : public QQuickImageProvider {
public:
    PreviewImages() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
        QImage image = images.value(id);
        if (size) *size = image.size();
        if (!image.isNull() && requested.isValid() && requested != image.size())
            image = image.scaled(requested, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }

    QHash<QString, QImage> images;
};

constexpr double frameSeconds = 1.0 / PreviewRenderer::framesPerSecond;
// Frames between two renders of the window while time moves on, as a screen would draw them.
constexpr int framesPerRender = 10;

void showOffscreen(QQuickWindow& window) {
    window.show();
    // The offscreen platform exposes a window through an event of its own.
    for (int round = 0; round < 100 && !window.isExposed(); ++round)
        QCoreApplication::processEvents();
}

// Finishes what the window's views make between frames (pages, panes): a picture shows the
// window as a user sees it once it has settled, and the renderer's frames are not the event
// loop's that would otherwise make them.
void finishIncubating(QQuickWindow& window) {
    const QList<QQuickItem*> items = window.contentItem()->childItems();
    QQmlEngine* engine = items.isEmpty() ? nullptr : qmlEngine(items.first());
    QQmlIncubationController* controller = engine ? engine->incubationController() : nullptr;
    // A made view may start loaders of its own; a bounded number of rounds.
    for (int round = 0; controller && controller->incubatingObjectCount() > 0 && round < 100;
         ++round)
        controller->incubateFor(1000);
}

} // namespace

class PreviewRenderer::Private {
public:
    Private() {
        // Before the process's first Qt Quick window, which is then made with it.
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qml::ThemeForeign::setInstance(&theme);
        driver.install();
        engine = std::make_unique<QQmlEngine>();
        images = new PreviewImages();
        engine->addImageProvider(QStringLiteral("preview"), images);
    }
    ~Private() {
        engine.reset();
        driver.uninstall();
        qml::ThemeForeign::setInstance(nullptr);
    }

    ChosenAppearance appearance;
    Theme theme{appearance};
    // The views' time from now on, starting at the real time of day on its whole minute: what
    // moves on its own beat (the settings guide's demonstration switch) then draws alike in
    // every run.
    SteppedClock clock{wholeMinute(Clock::now())};
    ClockAnimationDriver driver;
    std::unique_ptr<QQmlEngine> engine;
    PreviewImages* images = nullptr; // owned by the engine
};

PreviewRenderer::PreviewRenderer(QString folder, std::function<void(const QString&)> print)
    : d(std::make_unique<Private>()), outFolder(std::move(folder)), print(std::move(print)) {}

PreviewRenderer::~PreviewRenderer() = default;

void PreviewRenderer::prepareFolder() {
    QDir().mkpath(outFolder);
}

QString PreviewRenderer::pathOf(const QString& file) const {
    return QDir(outFolder).filePath(file);
}

QQmlEngine& PreviewRenderer::engine() {
    return *d->engine;
}

Theme& PreviewRenderer::theme() {
    return d->theme;
}

void PreviewRenderer::addImage(const QString& name, const QImage& image) {
    d->images->images.insert(name, image);
}

void PreviewRenderer::wait(double seconds, QQuickWindow* window) {
    if (!(seconds > 0)) {
        d->clock.advance(Clock::Duration::zero());
        return;
    }
    const int frames = int(std::floor(seconds / frameSeconds + 1e-9));
    for (int frame = 1; frame <= frames; ++frame) {
        d->clock.advance(ixo::seconds(frameSeconds));
        d->driver.step();
        if (window && frame % framesPerRender == 0) window->grabWindow();
    }
    const double rest = seconds - frames * frameSeconds;
    if (rest > 1e-9) {
        d->clock.advance(ixo::seconds(rest));
        d->driver.step();
    }
}

void PreviewRenderer::setLook(Look look) {
    d->appearance.set(look == Look::dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light);
}

bool PreviewRenderer::render(const Picture& picture) {
    setLook(picture.look);
    QQmlComponent component(d->engine.get());
    component.setData(picture.qml, QUrl(QStringLiteral("qrc:/ixo/preview/Picture.qml")));
    // Qt 6.4 crashes creating from a component that failed to compile.
    if (!component.isReady()) {
        fail(picture.file, QStringLiteral("the view did not load: ") + component.errorString());
        return false;
    }
    QQuickWindow window;
    window.setColor(Qt::transparent);
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties(picture.properties, d->engine->rootContext()));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        fail(picture.file,
             made ? QStringLiteral("the view is not an item")
                  : QStringLiteral("the view did not load: ") + component.errorString());
        return false;
    }
    const bool ownHeight = picture.size.height() <= 0;
    const auto fit = [&] {
        const int height =
            ownHeight ? int(std::ceil(item->implicitHeight())) : picture.size.height();
        window.resize(picture.size.width(), std::max(height, 1));
        item->setSize(window.size());
    };
    item->setParentItem(window.contentItem());
    fit();
    showOffscreen(window);
    wait(settleSeconds, &window);
    if (picture.change) {
        picture.change();
        wait(picture.changeWait, &window);
    }
    if (ownHeight) {
        fit();
        wait(0, &window);
    }
    const QImage image = window.grabWindow();
    // The view goes before the window it is in.
    made.reset();
    if (image.isNull()) {
        fail(picture.file, QStringLiteral("the view could not be drawn"));
        return false;
    }
    return write(image, picture.file);
}

bool PreviewRenderer::renderWindow(QQuickWindow& window, const QString& file, Look look,
                                   double seconds) {
    setLook(look);
    if (!window.isVisible()) showOffscreen(window);
    finishIncubating(window);
    wait(seconds, &window);
    finishIncubating(window);
    const QImage image = window.grabWindow();
    if (image.isNull()) {
        fail(file, QStringLiteral("the window could not be drawn"));
        return false;
    }
    return write(image, file);
}

bool PreviewRenderer::write(const QImage& image, const QString& file) {
    const QString path = pathOf(file);
    const FileIO::WriteResult written =
        FileIO::writeImageAtomically(path, image, "png", FileIO::SharedFile);
    if (!written) {
        fail(file, written.reason);
        return false;
    }
    return true;
}

void PreviewRenderer::fail(const QString& file, const QString& reason) {
    ++failed;
    if (print)
        print(QStringLiteral("Couldn't write ") + pathOf(file) + QStringLiteral(": ") + reason);
}

QByteArray PreviewRenderer::islandStage(const QByteArray& front) {
    return QByteArrayLiteral(
               "import QtQuick\n"
               "import Ixo\n"
               "Item {\n"
               "    id: stage\n"
               "    required property IslandViewModel island\n"
               "    clip: true\n"
               "    PreviewDesktop { anchors.fill: parent }\n"
               "    IslandView { model: stage.island; x: (stage.width - width) / 2 }\n") +
           front + QByteArrayLiteral("\n}\n");
}

} // namespace ixo

#include "SymbolItem.h"

#include "base/Async.h"
#include "base/FileIO.h"
#include "window/Symbols.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QThread>
#include <QtMath>

#include <optional>

#include <functional>
#include <memory>

namespace ixo::qml {

namespace {

// Each icon file is read once and kept for the process (a handful of small SVGs). An icon not
// found is looked for again next time: the icon folders can change (XDG_DATA_DIRS) while the
// process runs. Items paint on their window's render thread, so the cache and the drawing are
// one window at a time.
QMutex symbolPaintLock;

using Renderers = QHash<QString, std::shared_ptr<QSvgRenderer>>;

// Under symbolPaintLock.
Renderers& renderers() {
    static Renderers cache;
    return cache;
}

std::shared_ptr<QSvgRenderer> readIcon(const QString& symbol) {
    const QString file = Symbols::iconFile(symbol);
    if (file.isEmpty()) return nullptr;
    // The icon themes are the user's folders too: a FIFO there is never waited on, nor a huge
    // file read. Themes link icons to each other, so a link is followed.
    constexpr qint64 maxIconBytes = 1024 * 1024;
    const std::optional<QByteArray> bytes =
        FileIO::readRegularFile(file, maxIconBytes, FileIO::Links::Followed);
    if (!bytes) return nullptr;
    auto renderer = std::make_shared<QSvgRenderer>(*bytes);
    if (!renderer->isValid()) return nullptr;
    return renderer;
}

QSvgRenderer* rendererFor(const QString& symbol) {
    auto found = renderers().find(symbol);
    if (found != renderers().end()) return found->get();
    std::shared_ptr<QSvgRenderer> renderer = readIcon(symbol);
    if (!renderer) return nullptr;
    return renderers().insert(symbol, renderer)->get();
}

} // namespace

QCoro::Task<void> SymbolItem::readAll() {
    QThread* main = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    std::function<Renderers()> job = [main] {
        Renderers icons;
        for (const QString& symbol : Symbols::known()) {
            std::shared_ptr<QSvgRenderer> renderer = readIcon(symbol);
            if (!renderer) continue;
            // Made here, used and destroyed by the main thread's items.
            if (main) renderer->moveToThread(main);
            icons.insert(symbol, renderer);
        }
        return icons;
    };
    QCoro::Task<Renderers> reading = onPool<Renderers>(std::move(job));
    const Renderers icons = co_await std::move(reading);
    const QMutexLocker locked(&symbolPaintLock);
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        if (!renderers().contains(it.key())) renderers().insert(it.key(), it.value());
}

SymbolItem::SymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    resize();
}

void SymbolItem::setName(const QString& name) {
    if (name == symbol) return;
    symbol = name;
    update();
    Q_EMIT nameChanged();
}

void SymbolItem::setColor(const QColor& color) {
    if (color == ink) return;
    ink = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolItem::setPointSize(qreal pointSize) {
    if (qFuzzyCompare(pointSize, size)) return;
    size = pointSize;
    resize();
    update();
    Q_EMIT pointSizeChanged();
}

void SymbolItem::setWeight(int weight) {
    if (weight == thickness) return;
    thickness = weight;
    Q_EMIT weightChanged();
}

void SymbolItem::resize() {
    const qreal side = qRound(size * 1.2);
    setImplicitSize(side, side);
}

void SymbolItem::paint(QPainter* painter) {
    const QMutexLocker locked(&symbolPaintLock);
    QSvgRenderer* renderer = symbol.isEmpty() ? nullptr : rendererFor(symbol);
    if (!renderer || width() <= 0 || height() <= 0) return;
    // The icon square, centred in the item, drawn at the window's pixel density.
    const qreal side = qMin(width(), height());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const int pixels = qMax(1, qCeil(side * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter icon(&image);
        icon.setRenderHint(QPainter::Antialiasing);
        renderer->render(&icon, QRectF(0, 0, pixels, pixels));
        // Keep the icon's coverage, paint it in our colour.
        icon.setCompositionMode(QPainter::CompositionMode_SourceIn);
        icon.fillRect(image.rect(), ink);
    }
    image.setDevicePixelRatio(ratio);
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace ixo::qml

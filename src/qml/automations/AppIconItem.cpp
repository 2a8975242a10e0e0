#include "AppIconItem.h"

#include "pages/AppIcons.h"

#include <QPainter>
#include <QQuickWindow>

namespace ixo::qml {

AppIconItem::AppIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(34, 34);
}

void AppIconItem::setAppName(const QString& appName) {
    if (appName == name) return;
    name = appName;
    Q_EMIT appNameChanged();
    lookUp();
}

void AppIconItem::setAppId(const QString& appId) {
    if (appId == id) return;
    id = appId;
    Q_EMIT appIdChanged();
    lookUp();
}

void AppIconItem::lookUp() {
    const bool had = found();
    icon = (id.isEmpty() ? AppIcons::shared().icon(name) : AppIcons::shared().iconForId(id))
               .value_or(QIcon());
    if (had != found()) Q_EMIT foundChanged();
    update();
}

void AppIconItem::paint(QPainter* painter) {
    if (icon.isNull() || width() <= 0 || height() <= 0) return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    QPixmap picture = icon.pixmap(pixels);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(QRectF(0, 0, width(), height()), picture, QRectF(picture.rect()));
}

} // namespace ixo::qml

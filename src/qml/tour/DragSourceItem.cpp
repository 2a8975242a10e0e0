#include "qml/tour/DragSourceItem.h"

#include "tour/SettingsGuideModel.h"
#include "window/Logo.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWindow>

namespace ixo::qml {

DragSourceItem::DragSourceItem(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::OpenHandCursor);
}

void DragSourceItem::setUrl(const QUrl& url) {
    if (url == address) return;
    address = url;
    Q_EMIT urlChanged();
}

void DragSourceItem::mousePressEvent(QMouseEvent* event) {
    if (!address.isValid() || !address.isLocalFile()) {
        event->ignore();
        return;
    }
    event->accept();
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize iconSize = (QSizeF(width(), height()) * ratio).toSize();
    // The drag runs its own event loop until the drop; the item may go meanwhile.
    QPointer<DragSourceItem> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(SettingsGuideModel::dragData(address).release());
    if (!iconSize.isEmpty()) {
        QPixmap picture = Logo::icon().pixmap(iconSize);
        picture.setDevicePixelRatio(ratio);
        drag->setPixmap(picture);
        drag->setHotSpot(event->position().toPoint());
    }
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    if (self) drag->deleteLater();
}

} // namespace ixo::qml

#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// The logo (window/Logo.h) filling the item, clipped to a rounded square of corner `radius`.
// IxoMark is the views' way to it.
class LogoImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit LogoImage(QQuickItem* parent = nullptr);

    qreal radius() const { return corner; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void radiusChanged();

private:
    qreal corner = 0;
};

} // namespace ixo::qml

#pragma once

#include <QIcon>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// An installed application's icon by its name (pages/AppIcons.h), stretched over the item:
// `AppIcon { appName: "Firefox ESR" }`. `found` is false when there is none to show; the view
// then draws its own stand-in. Looked up again whenever the name changes or lookUp() is
// called, so an application installed later appears.
class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppIcon)
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY appNameChanged)
    Q_PROPERTY(bool found READ found NOTIFY foundChanged)

public:
    explicit AppIconItem(QQuickItem* parent = nullptr);

    QString appName() const { return name; }
    void setAppName(const QString& appName);
    bool found() const { return !icon.isNull(); }
    Q_INVOKABLE void lookUp();

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void appNameChanged();
    void foundChanged();

private:
    QString name;
    QIcon icon;
};

} // namespace ixo::qml

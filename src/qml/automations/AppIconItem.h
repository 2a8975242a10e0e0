#pragma once

#include <QIcon>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// An installed application's icon by its name (pages/AppIcons.h), stretched over the item:
// `AppIcon { appName: "Firefox ESR" }`. `found` is false when there is none to show; the view
// then draws its own stand-in. `appId`, when set, finds the application by its desktop-file id
// instead ("org.keepassxc.KeePassXC.desktop"). Looked up again whenever the name changes or
// lookUp() is called, so an application installed later appears.
class AppIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppIcon)
    Q_PROPERTY(QString appName READ appName WRITE setAppName NOTIFY appNameChanged)
    Q_PROPERTY(QString appId READ appId WRITE setAppId NOTIFY appIdChanged)
    Q_PROPERTY(bool found READ found NOTIFY foundChanged)

public:
    explicit AppIconItem(QQuickItem* parent = nullptr);

    QString appName() const { return name; }
    void setAppName(const QString& appName);
    QString appId() const { return id; }
    void setAppId(const QString& appId);
    bool found() const { return !icon.isNull(); }
    Q_INVOKABLE void lookUp();

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void appNameChanged();
    void appIdChanged();
    void foundChanged();

private:
    QString name;
    QString id;
    QIcon icon;
};

} // namespace ixo::qml

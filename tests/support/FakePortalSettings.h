#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QVariant>

namespace ixo::test {

// The settings interface of a desktop portal of our own (org.freedesktop.portal.Desktop at
// /org/freedesktop/portal/desktop) on its own connection to the session bus, as the portal
// process would be. It answers Read for the one key "org.freedesktop.appearance"
// "color-scheme" and sends SettingChanged when told. Only for private test buses.
class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakePortalSettings(QObject* parent = nullptr);
    ~FakePortalSettings() override;

    // Takes the portal's name on the session bus; false when it could not.
    bool start();

    // What Read answers for the colour scheme: the value itself, wrapped in one more variant
    // when `nested` (as older portals do). An invalid value answers with an error.
    void setScheme(const QVariant& value, bool nested = false);
    // Sends SettingChanged for `group`/`key` with `value`.
    void change(const QVariant& value,
                const QString& group = QStringLiteral("org.freedesktop.appearance"),
                const QString& key = QStringLiteral("color-scheme"));

    // Keeps Read's answers back until releaseReads(), as a portal slow to start would.
    void holdReads() { holding = true; }
    void releaseReads();

    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QString connectionName;
    QDBusConnection connection;
    QVariant scheme;
    bool nestedScheme = false;
    bool holding = false;
    QList<QDBusMessage> held;
};

} // namespace ixo::test

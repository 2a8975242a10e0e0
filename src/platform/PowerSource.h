#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ixo {

// Whether the computer runs on its battery, as UPower announces it ("OnBattery" of
// org.freedesktop.UPower on the system bus). The value is read once without waiting and then
// followed through the daemon's PropertiesChanged; until the first answer, and always without
// a bus or without UPower, the computer counts as plugged in. Main thread only.
class PowerSource : public QObject {
    Q_OBJECT

public:
    // Listens on `bus`: the composition root passes the system bus, tests a private bus.
    explicit PowerSource(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PowerSource() override;

    // Running on battery power, as of the last word from UPower.
    bool onBattery() const { return battery; }
    // Whether UPower's announcements can be heard at all.
    bool isAvailable() const { return available; }

    static inline const QString service = QStringLiteral("org.freedesktop.UPower");
    static inline const QString path = QStringLiteral("/org/freedesktop/UPower");
    static inline const QString interface = QStringLiteral("org.freedesktop.UPower");

Q_SIGNALS:
    // onBattery() changed.
    void changed(bool onBattery);

private Q_SLOTS:
    void propertiesHeard(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

private:
    // Asks UPower for the value; the answer comes back on the main loop.
    void ask();
    void apply(bool value);

    QDBusConnection bus;
    bool available = false;
    bool battery = false;
};

} // namespace ixo

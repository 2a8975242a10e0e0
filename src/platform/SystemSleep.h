#pragma once

#include <QDBusConnection>
#include <QObject>

namespace ixo {

// Sleep and wake of the computer, as logind announces them ("PrepareForSleep" of
// org.freedesktop.login1.Manager on the system bus). Without a system bus, or without logind
// on it, the service is simply quiet: nothing here ever fails loudly. Main thread only.
class SystemSleep : public QObject {
    Q_OBJECT

public:
    // Listens on `bus`: the composition root passes the system bus, tests a private bus of
    // their own.
    explicit SystemSleep(const QDBusConnection& bus, QObject* parent = nullptr);
    ~SystemSleep() override;

    // Whether sleep and wake can be heard at all.
    bool isAvailable() const { return available; }

    static inline const QString service = QStringLiteral("org.freedesktop.login1");
    static inline const QString path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString interface = QStringLiteral("org.freedesktop.login1.Manager");

Q_SIGNALS:
    // The computer is about to sleep.
    void aboutToSleep();
    // The computer woke from sleep: network connections made before may be dead.
    void woke();

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    QDBusConnection bus;
    bool available = false;
};

} // namespace ixo

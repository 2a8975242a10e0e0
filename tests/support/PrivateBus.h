#pragma once

#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ixo::test {

// A D-Bus daemon of the test's own, started for one test and killed after it: the test plays
// a system service (logind, UPower) on one connection and listens on another, so nothing
// reaches the system bus of whoever runs the tests.
class PrivateBus {
public:
    PrivateBus() {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted()) return;
        if (!waitUntil([&] { return daemon.canReadLine(); }, 10000)) return;
        busAddress = QString::fromUtf8(daemon.readLine().trimmed());
    }
    ~PrivateBus() {
        for (const QString& name : names)
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return busAddress; }

    // A connection of its own, named `name` in this process; closed with the bus.
    QDBusConnection connect(const QString& name) {
        names.append(name);
        return QDBusConnection::connectToBus(busAddress, name);
    }

    // Waits until the bus has handled everything `connection` sent so far: the bus passes on
    // one sender's messages in order.
    static bool roundTrip(QDBusConnection& connection) {
        const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    QProcess daemon;
    QString busAddress;
    QStringList names;
};

} // namespace ixo::test

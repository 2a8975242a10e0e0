#include "support/FakeLogind.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ixo::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// One session's object: its "LockedHint", read through org.freedesktop.DBus.Properties.
class SessionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)

public:
    using QObject::QObject;
    bool lockedHint() const { return locked; }
    bool locked = false;
};

} // namespace

FakeLogind::FakeLogind(QObject* parent)
    : QObject(parent), connectionName(QStringLiteral("ixo-fake-logind-%1").arg(quintptr(this))),
      connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

FakeLogind::~FakeLogind() {
    for (const int fd : writeEnds)
        ::close(fd);
    for (auto it = sessionObjects.cbegin(); it != sessionObjects.cend(); ++it)
        connection.unregisterObject(it.key());
    connection.unregisterService(service);
    connection.unregisterObject(managerPath);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeLogind::start() {
    if (!connection.isConnected()) return false;
    if (!connection.registerObject(managerPath, this, QDBusConnection::ExportAllSlots))
        return false;
    return connection.registerService(service);
}

QString FakeLogind::pathOf(const QString& id) {
    // logind escapes the id into the path; the tests' ids are plain letters and digits, whose
    // leading digit it writes as "_3" followed by the digit's hex code.
    QString escaped;
    for (const QChar c : id) {
        if (c.isDigit() && escaped.isEmpty())
            escaped += QStringLiteral("_3") + c;
        else
            escaped += c;
    }
    return QStringLiteral("/org/freedesktop/login1/session/") + escaped;
}

QString FakeLogind::addSession(const QString& id, uint pid) {
    const QString path = pathOf(id);
    sessions.insert(id, path);
    if (pid) processes.insert(pid, path);
    if (!sessionObjects.contains(path)) {
        auto* object = new SessionObject(this);
        sessionObjects.insert(path, object);
        connection.registerObject(path, object, QDBusConnection::ExportAllProperties);
    }
    return path;
}

void FakeLogind::lock(const QString& path) {
    connection.send(QDBusMessage::createSignal(path, sessionInterface, QStringLiteral("Lock")));
}

void FakeLogind::unlock(const QString& path) {
    connection.send(QDBusMessage::createSignal(path, sessionInterface, QStringLiteral("Unlock")));
}

void FakeLogind::setLockedHint(const QString& path, bool locked) {
    if (auto* object = qobject_cast<SessionObject*>(sessionObjects.value(path)))
        object->locked = locked;
    changeProperties(path, sessionInterface, {{QStringLiteral("LockedHint"), locked}});
}

void FakeLogind::setActive(const QString& path, bool active) {
    changeProperties(path, sessionInterface, {{QStringLiteral("Active"), active}});
}

void FakeLogind::changeProperties(const QString& path, const QString& interface,
                                  const QVariantMap& changed) {
    QDBusMessage message =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    message << interface << changed << QStringList();
    connection.send(message);
}

bool FakeLogind::inhibitorOpen(int index) const {
    if (index < 0 || index >= writeEnds.size()) return false;
    // Writing end of a pipe without readers: the poll reports an error.
    pollfd polled{writeEnds[index], POLLOUT, 0};
    if (::poll(&polled, 1, 0) < 0) return false;
    return !(polled.revents & (POLLERR | POLLHUP));
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode) {
    calls.append(QStringLiteral("Inhibit ") +
                 QStringList{what, who, why, mode}.join(QLatin1Char('|')));
    if (refuseInhibit) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                       QStringLiteral("Permission denied"));
        return {};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                       QStringLiteral("no pipe"));
        return {};
    }
    writeEnds.append(ends[1]);
    // The descriptor keeps a copy of its own; the fake's is closed, so only the caller's copy
    // keeps the pipe's reading side open.
    QDBusUnixFileDescriptor given(ends[0]);
    ::close(ends[0]);
    return given;
}

QDBusObjectPath FakeLogind::GetSession(const QString& id) {
    calls.append(QStringLiteral("GetSession ") + id);
    const auto found = sessions.constFind(id);
    if (found == sessions.constEnd()) {
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                       QStringLiteral("No session '%1' known").arg(id));
        return {};
    }
    return QDBusObjectPath(*found);
}

QDBusObjectPath FakeLogind::GetSessionByPID(uint pid) {
    calls.append(QStringLiteral("GetSessionByPID ") + QString::number(pid));
    const auto found = processes.constFind(pid);
    if (found == processes.constEnd()) {
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                       QStringLiteral("PID %1 does not belong to any known session").arg(pid));
        return {};
    }
    return QDBusObjectPath(*found);
}

} // namespace ixo::test

#include "FakeLogind.moc"

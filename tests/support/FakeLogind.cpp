#include "support/FakeLogind.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace ixo::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

FakeLogind::FakeLogind(QObject* parent)
    : QObject(parent), connectionName(QStringLiteral("ixo-fake-logind-%1").arg(quintptr(this))),
      connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

FakeLogind::~FakeLogind() {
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
    return path;
}

void FakeLogind::lock(const QString& path) {
    connection.send(QDBusMessage::createSignal(path, sessionInterface, QStringLiteral("Lock")));
}

void FakeLogind::unlock(const QString& path) {
    connection.send(QDBusMessage::createSignal(path, sessionInterface, QStringLiteral("Unlock")));
}

void FakeLogind::setLockedHint(const QString& path, bool locked) {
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

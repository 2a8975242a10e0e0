#include "support/FakeFileManager.h"

namespace ixo::test {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

FakeFileManager::FakeFileManager(QObject* parent)
    : QObject(parent), connectionName(QStringLiteral("ixo-fake-files-%1").arg(quintptr(this))),
      connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

FakeFileManager::~FakeFileManager() {
    connection.unregisterService(serviceName);
    connection.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeFileManager::start() {
    if (!connection.isConnected()) return false;
    if (!connection.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) return false;
    return connection.registerService(serviceName);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    shown.append(uris);
}

void FakeFileManager::ShowFolders(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(uris);
    Q_UNUSED(startupId);
}

} // namespace ixo::test

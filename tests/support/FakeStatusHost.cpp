#include "support/FakeStatusHost.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace ixo::test {

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One (ia{sv}av) node of a menu layout and its children, depth first.
template <typename Entry> void readLayout(const QDBusArgument& node, QList<Entry>& into) {
    node.beginStructure();
    int id = 0;
    QVariantMap properties;
    node >> id >> properties;
    QString label = properties.value(QStringLiteral("label")).toString();
    label.remove(QLatin1Char('_'));
    into.append(Entry{id, label});
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), into);
    }
    node.endArray();
    node.endStructure();
}

} // namespace

FakeStatusHost::FakeStatusHost(QObject* parent)
    : QObject(parent),
      connectionName(QStringLiteral("ixo-fake-status-host-%1").arg(quintptr(this))),
      connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

FakeStatusHost::~FakeStatusHost() {
    connection.unregisterService(watcherName);
    connection.unregisterObject(watcherPath);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeStatusHost::start() {
    if (!connection.isConnected()) return false;
    if (!connection.registerObject(watcherPath, this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties))
        return false;
    return connection.registerService(watcherName);
}

void FakeStatusHost::RegisterStatusNotifierItem(const QString& service) {
    // An item names its bus name, or its object path on the caller's connection.
    const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
    if (!registered.contains(name)) registered << name;
    Q_EMIT StatusNotifierItemRegistered(name);
}

void FakeStatusHost::RegisterStatusNotifierHost(const QString&) {
    Q_EMIT StatusNotifierHostRegistered();
}

std::optional<QList<FakeStatusHost::Entry>> FakeStatusHost::open(const QString& service,
                                                                 QString* path) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << itemInterface << QStringLiteral("Menu");
    const QDBusMessage menu = connection.call(get, QDBus::Block, 10000);
    if (menu.type() != QDBusMessage::ReplyMessage || menu.arguments().isEmpty())
        return std::nullopt;
    *path =
        menu.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    if (path->isEmpty()) return std::nullopt;
    // As a panel does before it shows the menu: the application fills it now.
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(service, *path, menuInterface,
                                                              QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    connection.call(aboutToShow, QDBus::Block, 10000);
    QDBusMessage layout =
        QDBusMessage::createMethodCall(service, *path, menuInterface, QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage reply = connection.call(layout, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return std::nullopt;
    QList<Entry> entries;
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), entries);
    return entries;
}

QStringList FakeStatusHost::labels(const QString& service) {
    QString path;
    QStringList found;
    for (const Entry& entry : open(service, &path).value_or(QList<Entry>{}))
        if (entry.id != 0) found << entry.label;
    return found;
}

std::optional<QString> FakeStatusHost::choose(const QString& service, const QString& label) {
    QString path;
    const std::optional<QList<Entry>> entries = open(service, &path);
    if (!entries) return QStringLiteral("the item's menu does not answer");
    for (const Entry& entry : *entries) {
        if (entry.id == 0 || entry.label != label) continue;
        QDBusMessage event =
            QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("Event"));
        event << entry.id << QStringLiteral("clicked")
              << QVariant::fromValue(QDBusVariant(QVariant(0)))
              << uint(QDateTime::currentSecsSinceEpoch());
        const QDBusMessage reply = connection.call(event, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage) return reply.errorMessage();
        return std::nullopt;
    }
    return QStringLiteral("no entry labelled ") + label;
}

} // namespace ixo::test

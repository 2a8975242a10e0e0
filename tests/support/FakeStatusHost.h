#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <optional>

namespace ixo::test {

// The desktop's status area as a panel hosts it: the StatusNotifierWatcher service
// (org.kde.StatusNotifierWatcher, with a host registered) on a connection of its own, as a
// separate process would be, which records the items that register, and the panel's side of an
// item's menu (com.canonical.dbusmenu): opening it and choosing an entry by its label. Only for
// private test buses.
class FakeStatusHost : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    explicit FakeStatusHost(QObject* parent = nullptr);
    ~FakeStatusHost() override;

    // Takes the watcher's name on the session bus; false when it could not.
    bool start();

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // The bus names of the items registered so far.
    QStringList items() const { return registered; }

    // Opens the menu of the item registered as `service` and clicks the entry labelled `label`
    // (mnemonic marks ignored). None when that went through, else what went wrong.
    std::optional<QString> choose(const QString& service, const QString& label);
    // The labels of the item's menu as it shows when opened now.
    QStringList labels(const QString& service);

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    struct Entry {
        int id = 0;
        QString label;
    };
    // Opens the item's menu and reads its entries; none when the item does not answer.
    std::optional<QList<Entry>> open(const QString& service, QString* path);

    QString connectionName;
    QDBusConnection connection;
    QStringList registered;
};

} // namespace ixo::test

#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMap>
#include <QObject>
#include <QStringList>

namespace ixo::test {

// logind's manager (org.freedesktop.login1 at /org/freedesktop/login1) on its own connection to
// the session bus, as the daemon would be on the system bus: it answers GetSession and
// GetSessionByPID for the sessions the test adds, sends a session's Lock and Unlock signals
// and the PropertiesChanged of its "Active" and "LockedHint" when told, answers a session's
// "LockedHint" when asked, and hands out inhibitors: each Inhibit answers the read end of a
// pipe whose write end the fake keeps, so a test sees when the caller closed it. Only for
// private test buses.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit FakeLogind(QObject* parent = nullptr);
    ~FakeLogind() override;

    // Takes logind's name on the bus; false when it could not.
    bool start();

    // A session `id` of the process `pid` (0: of no process the test asks about); its path.
    QString addSession(const QString& id, uint pid = 0);
    static QString pathOf(const QString& id);

    // Signals of the session at `path`, sent from logind's connection.
    void lock(const QString& path);
    void unlock(const QString& path);
    // The PropertiesChanged of the session's "LockedHint", as a screen locker's SetLockedHint
    // makes logind send it.
    void setLockedHint(const QString& path, bool locked);
    void setActive(const QString& path, bool active);
    // A PropertiesChanged of the session with `changed` as is (another property, or a value
    // that is not a boolean).
    void changeProperties(const QString& path, const QString& interface,
                          const QVariantMap& changed);

    // Every manager call so far: "GetSession c2", "GetSessionByPID 4711",
    // "Inhibit sleep:idle|Ixo|<why>|block".
    QStringList calls;

    // The inhibitors handed out, in order; each is open while its holder keeps its end.
    int inhibitors() const { return int(writeEnds.size()); }
    bool inhibitorOpen(int index) const;
    // Inhibit refuses with an error instead.
    bool refuseInhibit = false;

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString& id);
    QDBusObjectPath GetSessionByPID(uint pid);
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    QString connectionName;
    QDBusConnection connection;
    QMap<QString, QString> sessions;
    QMap<uint, QString> processes;
    QList<int> writeEnds;
    // The session objects, which answer their "LockedHint".
    QMap<QString, QObject*> sessionObjects;
};

} // namespace ixo::test

#include "platform/LoginSession.h"

#include "platform/DBusProperties.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <functional>
#include <optional>

namespace ixo {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString lockSignal = QStringLiteral("Lock");
const QString unlockSignal = QStringLiteral("Unlock");
const QString activeProperty = QStringLiteral("Active");
const QString lockedHintProperty = QStringLiteral("LockedHint");

} // namespace

class LoginSession::Private {
public:
    explicit Private(const QDBusConnection& bus) : bus(bus) {}

    QDBusConnection bus;
    // The session's object, once found.
    QString path;
    bool available = false;
    std::optional<bool> lockedHint;
};

LoginSession::LoginSession(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(bus)) {
    if (!d->bus.isConnected()) return;

    // Asked without waiting: the answers come back on the main loop. The session named in the
    // environment first, else the one this process belongs to.
    auto ask = [this](const QString& method, const QVariant& argument,
                      std::function<void()> otherwise) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
        call << argument;
        auto* watcher = new QDBusPendingCallWatcher(d->bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, otherwise = std::move(otherwise)](QDBusPendingCallWatcher* answered) {
                    answered->deleteLater();
                    const QDBusPendingReply<QDBusObjectPath> reply = *answered;
                    if (reply.isValid() && !reply.value().path().isEmpty())
                        listen(reply.value().path());
                    else if (otherwise)
                        otherwise();
                });
    };
    auto byProcess = [ask] {
        ask(QStringLiteral("GetSessionByPID"),
            QVariant::fromValue(uint(QCoreApplication::applicationPid())), nullptr);
    };
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        byProcess();
    else
        ask(QStringLiteral("GetSession"), id, byProcess);
}

LoginSession::~LoginSession() {
    if (!d->available) return;
    d->bus.disconnect(service, d->path, sessionInterface, lockSignal, this, SLOT(lockHeard()));
    d->bus.disconnect(service, d->path, sessionInterface, unlockSignal, this, SLOT(unlockHeard()));
    d->bus.disconnect(service, d->path, DBusProperties::interface, DBusProperties::changedSignal,
                      this, SLOT(propertiesHeard(QString, QVariantMap, QStringList)));
}

bool LoginSession::isAvailable() const {
    return d->available;
}

std::optional<bool> LoginSession::lockedHint() const {
    return d->lockedHint;
}

void LoginSession::listen(const QString& session) {
    if (d->available) return;
    d->path = session;
    const bool lock =
        d->bus.connect(service, session, sessionInterface, lockSignal, this, SLOT(lockHeard()));
    const bool unlock =
        d->bus.connect(service, session, sessionInterface, unlockSignal, this, SLOT(unlockHeard()));
    const bool properties =
        d->bus.connect(service, session, DBusProperties::interface, DBusProperties::changedSignal,
                       this, SLOT(propertiesHeard(QString, QVariantMap, QStringList)));
    d->available = lock && unlock && properties;
    if (!d->available) return;

    // The hint as it stands now; a change heard before the answer wins over it.
    QDBusMessage get = QDBusMessage::createMethodCall(service, session, DBusProperties::interface,
                                                      QStringLiteral("Get"));
    get << sessionInterface << lockedHintProperty;
    auto* watcher = new QDBusPendingCallWatcher(d->bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                if (!reply.isValid() || d->lockedHint) return;
                d->lockedHint = DBusProperties::boolean(reply.value().variant());
            });
}

void LoginSession::lockHeard() {
    Q_EMIT locked();
}

void LoginSession::unlockHeard() {
    Q_EMIT unlocked();
}

void LoginSession::propertiesHeard(const QString& interface, const QVariantMap& changed,
                                   const QStringList&) {
    // logind sends the session's "Active" and "LockedHint" with their values whenever they
    // change. The hint is what a desktop's own locker (a keyboard shortcut, a lid, idle) sets;
    // the Lock signal only comes when someone asks logind to lock.
    if (interface != sessionInterface) return;
    if (changed.contains(lockedHintProperty)) {
        if (const auto hint = DBusProperties::boolean(changed.value(lockedHintProperty))) {
            d->lockedHint = *hint;
            if (*hint)
                Q_EMIT locked();
            else
                Q_EMIT unlocked();
        }
    }
    if (changed.contains(activeProperty) &&
        DBusProperties::boolean(changed.value(activeProperty)) == false)
        Q_EMIT deactivated();
}

} // namespace ixo

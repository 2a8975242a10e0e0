#include "platform/ScreenLock.h"

#include "platform/LoginSession.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace ixo {

ScreenLock::ScreenLock(LoginSession* session, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), session(session), bus(bus) {
    if (session) {
        connect(session, &LoginSession::locked, this, [this] { Q_EMIT changed(true); });
        connect(session, &LoginSession::unlocked, this, [this] { Q_EMIT changed(false); });
    }
    if (!this->bus.isConnected()) return;
    listening = this->bus.connect(service, path, interface, QStringLiteral("ActiveChanged"), this,
                                  SLOT(activeChanged(bool)));
    ask();
}

ScreenLock::~ScreenLock() {
    if (listening)
        bus.disconnect(service, path, interface, QStringLiteral("ActiveChanged"), this,
                       SLOT(activeChanged(bool)));
}

std::optional<bool> ScreenLock::locked() {
    if (session) {
        if (const std::optional<bool> hint = session->lockedHint()) return hint;
    }
    ask();
    return saverActive;
}

void ScreenLock::activeChanged(bool active) {
    saverActive = active;
    // logind's hint, where there is one, is what counts.
    if (!session || !session->lockedHint()) Q_EMIT changed(active);
}

void ScreenLock::ask() {
    if (asking || !bus.isConnected()) return;
    asking = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetActive"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                asking = false;
                const QDBusPendingReply<bool> reply = *answered;
                if (reply.isValid()) saverActive = reply.value();
            });
}

} // namespace ixo

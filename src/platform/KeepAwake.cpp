#include "platform/KeepAwake.h"

#include "base/Log.h"
#include "platform/ScreenLock.h"
#include "platform/ScreenSaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace ixo {

struct KeepAwake::State {
    QDBusConnection system;
    QDBusConnection session;
    std::shared_ptr<ScreenSaver> screen;
    bool released = false;
    // logind's inhibitor: sleep and idle are held off while this descriptor is open.
    std::optional<QDBusUnixFileDescriptor> inhibitor;
    // The screen saver service's cookie.
    std::optional<uint> cookie;
    bool suspended = false;

    State(QDBusConnection system, QDBusConnection session, std::shared_ptr<ScreenSaver> screen)
        : system(std::move(system)), session(std::move(session)), screen(std::move(screen)) {}

    void uninhibit(uint given) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(ScreenLock::service, ScreenLock::path,
                                           ScreenLock::interface, QStringLiteral("UnInhibit"));
        call << given;
        session.asyncCall(call);
    }

    void release() {
        if (released) return;
        released = true;
        inhibitor.reset();
        if (const std::optional<uint> given = std::exchange(cookie, std::nullopt))
            uninhibit(*given);
        if (suspended && screen) screen->suspend(false);
        suspended = false;
    }
};

KeepAwake::Hold::~Hold() {
    release();
}

void KeepAwake::Hold::release() {
    if (state) state->release();
}

KeepAwake::KeepAwake(const QDBusConnection& system, const QDBusConnection& session,
                     std::shared_ptr<ScreenSaver> screen)
    : system(system), session(session), screen(std::move(screen)) {}

KeepAwake::~KeepAwake() = default;

std::unique_ptr<KeepAwake::Hold> KeepAwake::hold(const QString& reason) {
    auto state = std::make_shared<State>(system, session, screen);

    if (system.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            logindService, logindPath, logindInterface, QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Ixo") << reason
             << QStringLiteral("block");
        auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [state](QDBusPendingCallWatcher* answered) {
                             answered->deleteLater();
                             const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
                             if (!reply.isValid()) {
                                 Log::info(QStringLiteral("Keep-awake: logind did not hold off "
                                                          "sleep: ") +
                                           reply.error().message());
                                 return;
                             }
                             // Given back at once when the hold ended before the answer came:
                             // the reply's own copy closes with it.
                             if (!state->released) state->inhibitor = reply.value();
                         });
    }

    if (screen) state->suspended = screen->suspend(true);

    if (session.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(ScreenLock::service, ScreenLock::path,
                                           ScreenLock::interface, QStringLiteral("Inhibit"));
        call << QStringLiteral("Ixo") << reason;
        auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [state](QDBusPendingCallWatcher* answered) {
                             answered->deleteLater();
                             const QDBusPendingReply<uint> reply = *answered;
                             // Most desktops without the service: nothing to hold.
                             if (!reply.isValid()) return;
                             if (state->released)
                                 state->uninhibit(reply.value());
                             else
                                 state->cookie = reply.value();
                         });
    }
    return std::unique_ptr<Hold>(new Hold(std::move(state)));
}

} // namespace ixo

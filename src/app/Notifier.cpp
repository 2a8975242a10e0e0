#include "app/Notifier.h"

#include "base/Async.h"
#include "base/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUuid>
#include <QVariantMap>

#include <atomic>

namespace ixo {

namespace {

std::atomic<bool> switchedOff{false};

// How long the notification server may take to answer a call.
constexpr int answerTimeoutMs = 5000;

// The kind of a notification whose record has none: routines were the first to post.
const QString fallbackKind = QStringLiteral("routine");

// Labels the click on the notification itself; servers do not show it as a button.
const QString defaultActionLabel = QStringLiteral("Open");

} // namespace

Notifier::Notifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus(std::move(bus)) {}

void Notifier::setDisabled(bool disabled) {
    switchedOff = disabled;
}

bool Notifier::disabled() {
    return switchedOff;
}

bool Notifier::available() const {
    return !switchedOff && bus.isConnected();
}

QString Notifier::identifierFor(const QString& kind, const QString& id) {
    return kind + QLatin1Char('-') + id + QLatin1Char('-') +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toUpper();
}

void Notifier::listen() {
    if (listening) return;
    const bool actions = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"),
                                     this, SLOT(onActionInvoked(uint, QString)));
    const bool closed = bus.connect(service, path, interface, QStringLiteral("NotificationClosed"),
                                    this, SLOT(onNotificationClosed(uint, uint)));
    listening = actions && closed;
    if (!listening)
        Log::info(
            QStringLiteral("Notifications: cannot hear the answers of the notification server"));
}

void Notifier::registerKind(const QString& kind, const QList<Button>& buttons, Handler handler,
                            Click click) {
    handlers[kind] = std::move(handler);
    clicks[kind] = click;
    if (!buttons.isEmpty()) buttonsOf[kind] = buttons;
    if (available()) listen();
}

bool Notifier::opensOnClick(const QString& kind) const {
    const auto handler = handlers.find(kind);
    if (handler == handlers.end() || !handler->second) return false;
    const auto click = clicks.find(kind);
    return click != clicks.end() && click->second == Click::Opens;
}

void Notifier::onClosed(const QString& kind, ClosedHandler handler) {
    closers[kind] = std::move(handler);
}

void Notifier::keepUntilAnswered(const QString& kind) {
    questions.insert(kind);
}

void Notifier::withdraw(const QString& kind, const QString& id) {
    if (!available()) return;
    for (const auto& [notification, record] : posted) {
        if (record.kind != kind || record.id != id) continue;
        QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface,
                                                            QStringLiteral("CloseNotification"));
        close << notification;
        // The server answers with NotificationClosed, which ends our record of it.
        bus.asyncCall(close, answerTimeoutMs);
    }
}

void Notifier::requestPermission(const QString& purpose) {
    if (!available()) return;
    // The server has no per-application consent to ask for: when it answers, it shows
    // what is posted.
    const QDBusMessage question =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [purpose](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const bool allowed = !call->isError();
                Log::info(QStringLiteral("Notifications for ") + purpose + QLatin1Char(' ') +
                          (allowed ? QStringLiteral("allowed") : QStringLiteral("not allowed")));
            });
}

void Notifier::post(const QString& kind, const QString& id, const QString& title,
                    const QString& body, bool withButtons, std::function<void(bool)> shown) {
    if (!available()) {
        if (shown)
            QMetaObject::invokeMethod(
                this, [shown] { shown(false); }, Qt::QueuedConnection);
        return;
    }
    listen();

    QStringList actions;
    if (opensOnClick(kind)) actions << defaultAction << defaultActionLabel;
    if (withButtons) {
        const auto buttons = buttonsOf.find(kind);
        if (buttons != buttonsOf.end()) {
            for (const Button& button : buttons->second)
                actions << button.id << button.title;
        }
    }
    // The record of what the notification is about, for whoever reads the server's log;
    // answers are routed by our own record below.
    const QVariantMap hints{{QStringLiteral("x-ixo-kind"), kind}, {QStringLiteral("x-ixo-id"), id}};

    QDBusMessage notify =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // -1: the server's own time (a few seconds); 0: until the user acts on it.
    const int expires = questions.contains(kind) ? 0 : -1;
    notify << appName << uint(0) << QString() << title << body << actions << hints << expires;

    const Posted record{kind, id, identifierFor(kind, id)};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, record, shown = std::move(shown)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    Log::info(QStringLiteral("Notification ") + record.identifier +
                              QStringLiteral(" not shown: ") + reply.error().message());
                    closed(record);
                    if (shown) shown(false);
                    return;
                }
                posted[reply.value()] = record;
                if (shown) shown(true);
            });
}

QCoro::Task<bool> Notifier::tell(const QString& title, const QString& body) {
    if (!available()) co_return false;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    notify << appName << uint(0) << QString() << title << body << QStringList() << QVariantMap()
           << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, answerTimeoutMs), this);
    Completion answered;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answered](QDBusPendingCallWatcher* call) mutable {
                call->deleteLater();
                answered.complete();
            });
    co_await answered;
    if (watcher->isError()) {
        Log::info(QStringLiteral("Notification not shown: ") + watcher->error().message());
        co_return false;
    }
    co_return true;
}

void Notifier::onActionInvoked(uint notification, const QString& action) {
    const auto found = posted.find(notification);
    if (found == posted.end()) return;
    const QString kind = found->second.kind.isEmpty() ? fallbackKind : found->second.kind;
    // A server may send the click although it was not offered.
    if (action == defaultAction && !opensOnClick(kind)) return;
    const std::optional<QString> itemId =
        found->second.id.isEmpty() ? std::nullopt : std::optional<QString>(found->second.id);
    // The handler runs on its own turn of the event loop, never inside the bus delivery.
    QMetaObject::invokeMethod(
        this,
        [this, kind, action, itemId] {
            const auto handler = handlers.find(kind);
            if (handler != handlers.end() && handler->second) handler->second(action, itemId);
        },
        Qt::QueuedConnection);
}

void Notifier::onNotificationClosed(uint notification, uint) {
    const auto found = posted.find(notification);
    if (found == posted.end()) return;
    const Posted record = found->second;
    posted.erase(found);
    closed(record);
}

void Notifier::closed(const Posted& record) {
    const QString kind = record.kind.isEmpty() ? fallbackKind : record.kind;
    const std::optional<QString> itemId =
        record.id.isEmpty() ? std::nullopt : std::optional<QString>(record.id);
    QMetaObject::invokeMethod(
        this,
        [this, kind, itemId] {
            const auto closer = closers.find(kind);
            if (closer != closers.end() && closer->second) closer->second(itemId);
        },
        Qt::QueuedConnection);
}

} // namespace ixo

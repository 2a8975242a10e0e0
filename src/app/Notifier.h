#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace ixo {

// The desktop notifications of the features that work in the background (a due
// automation, a noticed routine), and the way the user's answer gets back to the feature
// that asked. Each feature registers a kind with its buttons and a handler; a posted
// notification carries its kind and the id of the item it is about; when the user picks a
// button or clicks the notification, the kind's handler gets the action and the item id.
//
// Talks to the desktop's notification server (org.freedesktop.Notifications) over the
// session bus. Answers to notifications that another application posted are ignored.
// Main thread only.
class Notifier : public QObject {
    Q_OBJECT
public:
    struct Button {
        QString id;
        QString title;
    };
    // The action (a button's id, or defaultAction) and the item id, if the post had one.
    using Handler =
        std::function<void(const QString& action, const std::optional<QString>& itemId)>;

    // The action of a click on the notification itself.
    static inline const QString defaultAction = QStringLiteral("default");
    // The application name the server shows with each notification.
    static inline const QString appName = QStringLiteral("Ixo");

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    explicit Notifier(QDBusConnection bus, QObject* parent = nullptr);

    // The process-wide switch that keeps notifications off: the command-line self-tests
    // and renderers set it so they never put anything on the user's screen.
    static void setDisabled(bool disabled);
    static bool disabled();
    // Notifications can be posted: not switched off, and the session bus is there.
    // Evaluated on each use.
    bool available() const;

    // What a click on a notification of a kind does.
    enum class Click {
        // The kind's handler hears it (defaultAction): the notification offers it as "Open".
        Opens,
        // Nothing: only the kind's buttons answer, and the click is not offered.
        Nothing,
    };

    // Records `handler` for `kind`, replacing an earlier one, also while notifications are
    // unavailable. A non-empty `buttons` list replaces the kind's buttons, in this order;
    // an empty one leaves them as they were. Other kinds keep theirs. A notification offers a
    // click only for a kind with a handler whose `click` opens something: a kind without one
    // would offer "Open" and do nothing.
    void registerKind(const QString& kind, const QList<Button>& buttons, Handler handler,
                      Click click = Click::Opens);
    // Notifications of `kind` are questions: the server is asked to keep them on screen until
    // the user answers or dismisses them, rather than let them expire after a while.
    void keepUntilAnswered(const QString& kind);
    // Takes the notifications of `kind` about `id` that the server still shows off the screen;
    // their kind hears of it as of any other closing.
    void withdraw(const QString& kind, const QString& id);
    // The action of a notification of `kind` that went away (answered, dismissed, expired,
    // or refused by the server), with its item id. Replaces an earlier one.
    using ClosedHandler = std::function<void(const std::optional<QString>& itemId)>;
    void onClosed(const QString& kind, ClosedHandler handler);
    // Asks the notification server whether it is there; logs "Notifications for <purpose>
    // allowed" or "... not allowed".
    void requestPermission(const QString& purpose);
    // Posts one notification, with the kind's buttons when `withButtons` is true, and the
    // click on the notification itself where the kind's handler opens something (see
    // registerKind). Nothing when unavailable; a
    // notification the server refuses is logged and dropped. `shown`, when given, hears
    // whether the server put it on screen, on a later turn of the event loop.
    void post(const QString& kind, const QString& id, const QString& title, const QString& body,
              bool withButtons, std::function<void(bool shown)> shown = {});

    // Posts one notification that offers no answer, and waits until the server has taken it
    // or refused it (at most the call's time-out): for a launch that ends right after, whose
    // notification would otherwise be lost with the process. True when it was shown.
    QCoro::Task<bool> tell(const QString& title, const QString& body);

    // "automation-abc-3F2A9C": the kind, the item id and six characters of a fresh UUID.
    static QString identifierFor(const QString& kind, const QString& id);

private Q_SLOTS:
    void onActionInvoked(uint notification, const QString& action);
    void onNotificationClosed(uint notification, uint reason);

private:
    struct Posted {
        QString kind;
        QString id;
        QString identifier;
    };

    void listen();
    // Whether a click on a notification of `kind` reaches a handler that does something.
    bool opensOnClick(const QString& kind) const;
    // Tells the kind's closed handler, on its own turn of the event loop.
    void closed(const Posted& record);

    QDBusConnection bus;
    bool listening = false;
    std::map<QString, Handler> handlers;
    std::map<QString, Click> clicks;
    std::map<QString, QList<Button>> buttonsOf;
    std::map<QString, ClosedHandler> closers;
    // The kinds whose notifications never expire.
    std::set<QString> questions;
    // Our notifications the server still shows, by the id it gave them.
    std::map<uint, Posted> posted;
};

} // namespace ixo

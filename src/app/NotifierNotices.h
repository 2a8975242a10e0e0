#pragma once

#include "app/Notifier.h"
#include "knowledge/BrowserPage.h"
#include "routines/AutomationCenter.h"

#include <QMetaObject>
#include <QPointer>

namespace ixo {

// The automation centre's notices through the desktop's notifier.
class NotifierNotices final : public AutomationNotices {
public:
    explicit NotifierNotices(Notifier& notifier) : notifier(notifier) {}

    void registerKind(const QString& kind, const QList<Button>& buttons, Handler handler) override {
        QList<Notifier::Button> shown;
        for (const Button& button : buttons)
            shown.append(Notifier::Button{button.id, button.title});
        notifier.registerKind(kind, shown, std::move(handler));
    }
    void post(const QString& kind, const QString& id, const QString& title, const QString& body,
              bool withButtons) override {
        notifier.post(kind, id, title, body, withButtons);
    }
    void requestPermission(const QString& purpose) override { notifier.requestPermission(purpose); }

private:
    Notifier& notifier;
};

// The sentences of BrowserPage::UnreadableNotice as notifications. They are heard on the
// accessibility thread and posted on the notifier's; nothing once the notifier is gone.
inline BrowserPage::UnreadableNotice::Tell unreadableBrowserNotices(Notifier& notifier) {
    return [notifier = QPointer<Notifier>(&notifier)](const QString& sentence) {
        if (!notifier) return;
        QMetaObject::invokeMethod(
            notifier.get(),
            [notifier, sentence] {
                if (notifier)
                    notifier->post(QStringLiteral("browser-pages"), QString(),
                                   QStringLiteral("Ixo can't read the browser's pages"), sentence,
                                   false);
            },
            Qt::QueuedConnection);
    };
}

} // namespace ixo

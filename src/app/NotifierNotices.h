#pragma once

#include "app/Notifier.h"
#include "routines/AutomationCenter.h"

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

} // namespace ixo

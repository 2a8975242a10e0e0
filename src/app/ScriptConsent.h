#pragma once

#include "agent/LocalTools.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace ixo {

class Notifier;
class PressWitness;
class Settings;

// The user's one consent to the shell scripts the models run: read from the settings, asked
// with a desktop notification whose "Allow" and "Don't Allow" buttons are the only way the
// answer is stored. A click on the notification itself, or closing it, stores nothing, and a
// later script asks again. While a question is on screen no second one is posted.
//
// The agent clicks and types on the same desktop, and the notification may be in its
// screenshot: an answer counts only when the witness saw the user's own hand give it. An
// answer from posted input stores nothing, and the next script asks again.
// Main thread only.
class ScriptConsent : public std::enable_shared_from_this<ScriptConsent> {
public:
    static inline const QString kind = QStringLiteral("shell-scripts");
    static inline const QString allowAction = QStringLiteral("allow");
    static inline const QString refuseAction = QStringLiteral("refuse");
    // The question is posted to stay until it is answered. One neither answered nor closed in
    // this long is taken as lost (a server may have dropped it without a word): it is taken
    // off the screen, and the next script asks again.
    static constexpr Clock::Duration unansweredAfter = seconds(10 * 60);

    // Registers the kind with `notifier`. All three must outlive this object.
    ScriptConsent(Settings& settings, Notifier& notifier, std::shared_ptr<PressWitness> witness);
    ~ScriptConsent();
    ScriptConsent(const ScriptConsent&) = delete;
    ScriptConsent& operator=(const ScriptConsent&) = delete;

    LocalTools::ScriptConsent state() const;
    // Puts the question to the user unless one is still on screen. Finishes once the server
    // has shown it (true) or it could not be shown (false: no notifications, the server
    // refused it, or the user's answer couldn't be told from posted input here).
    QCoro::Task<bool> ask();
    bool asking() const { return pending; }

    // Fills the local tools' two hooks; they hold this object weakly.
    void attach(LocalTools::Desktop& desktop);

    // Called as a question comes on screen; what it returns is held until the question has gone
    // (answered, closed or taken as lost). None: nobody is told.
    void whileOnScreen(std::function<std::shared_ptr<void>()> onScreen);

private:
    void answered(const QString& action);
    void settled(const QString& action, bool byUser);
    // The question is gone from the screen, answered or not.
    void over();

    Settings& settings;
    Notifier& notifier;
    std::shared_ptr<PressWitness> witness;
    bool pending = false;
    // The number of the latest question put, which its notification carries as its item.
    quint64 question = 0;
    // When the question on screen now was put (Clock's monotonic time).
    Clock::Duration askedAt{};
    // Keeps the witness watching while a question is on screen.
    std::shared_ptr<void> watchingPresses;
    std::function<std::shared_ptr<void>()> onScreen;
    // What onScreen gave for the question on screen now.
    std::shared_ptr<void> shownHandle;
    Clock::TimerId lost = 0;
};

} // namespace ixo

#pragma once

#include "agent/LocalTools.h"

#include <QString>

#include <memory>

namespace ixo {

class Notifier;
class Settings;

// The user's one consent to the shell scripts the models run: read from the settings, asked
// with a desktop notification whose "Allow" and "Don't Allow" buttons are the only way the
// answer is stored. A click on the notification itself, or closing it, stores nothing, and a
// later script asks again. While a question is on screen no second one is posted.
// Main thread only.
class ScriptConsent : public std::enable_shared_from_this<ScriptConsent> {
public:
    static inline const QString kind = QStringLiteral("shell-scripts");
    static inline const QString allowAction = QStringLiteral("allow");
    static inline const QString refuseAction = QStringLiteral("refuse");

    // Registers the kind with `notifier`. Both must outlive this object.
    ScriptConsent(Settings& settings, Notifier& notifier);
    ~ScriptConsent();
    ScriptConsent(const ScriptConsent&) = delete;
    ScriptConsent& operator=(const ScriptConsent&) = delete;

    LocalTools::ScriptConsent state() const;
    // Posts the question unless one is still on screen. Returns at once: whether a question
    // is before the user (false without notifications).
    bool ask();
    bool asking() const { return pending; }

    // Fills the local tools' two hooks; they hold this object weakly.
    void attach(LocalTools::Desktop& desktop);

private:
    void answered(const QString& action);

    Settings& settings;
    Notifier& notifier;
    bool pending = false;
};

} // namespace ixo

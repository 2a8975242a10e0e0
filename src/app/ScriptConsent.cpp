#include "app/ScriptConsent.h"

#include "app/Notifier.h"
#include "base/Log.h"
#include "settings/Settings.h"

namespace ixo {

ScriptConsent::ScriptConsent(Settings& settings, Notifier& notifier)
    : settings(settings), notifier(notifier) {
    notifier.registerKind(
        kind,
        {{allowAction, QStringLiteral("Allow")}, {refuseAction, QStringLiteral("Don't Allow")}},
        [this](const QString& action, const std::optional<QString>&) { answered(action); });
    notifier.onClosed(kind, [this](const std::optional<QString>&) { pending = false; });
}

ScriptConsent::~ScriptConsent() {
    notifier.registerKind(kind, {}, nullptr);
    notifier.onClosed(kind, nullptr);
}

LocalTools::ScriptConsent ScriptConsent::state() const {
    switch (settings.shellScripts()) {
    case Settings::ShellScripts::Allowed:
        return LocalTools::ScriptConsent::Allowed;
    case Settings::ShellScripts::Refused:
        return LocalTools::ScriptConsent::Refused;
    case Settings::ShellScripts::NotAsked:
        break;
    }
    return LocalTools::ScriptConsent::NotAsked;
}

bool ScriptConsent::ask() {
    if (pending) return true;
    if (!notifier.available()) {
        Log::info(QStringLiteral("Cannot ask whether shell scripts may run: no notifications"));
        return false;
    }
    pending = true;
    notifier.post(kind, QString(), QStringLiteral("Allow Ixo to run shell scripts?"),
                  QStringLiteral("Some steps go faster with a shell script, which can do anything "
                                 "your account can. You can take this back in Ixo's menu."),
                  true);
    return true;
}

void ScriptConsent::answered(const QString& action) {
    // Only the buttons answer; a click on the notification itself leaves the question open
    // for the next script.
    if (action == allowAction) {
        settings.setShellScripts(Settings::ShellScripts::Allowed);
    } else if (action == refuseAction) {
        settings.setShellScripts(Settings::ShellScripts::Refused);
    } else {
        return;
    }
    pending = false;
    Log::info(QStringLiteral("Shell scripts ") +
              (action == allowAction ? QStringLiteral("allowed") : QStringLiteral("refused")) +
              QStringLiteral(" by the user"));
}

void ScriptConsent::attach(LocalTools::Desktop& desktop) {
    const std::weak_ptr<ScriptConsent> self = weak_from_this();
    desktop.scriptConsent = [self] {
        const auto consent = self.lock();
        return consent ? consent->state() : LocalTools::ScriptConsent::Refused;
    };
    desktop.askScriptConsent = [self] {
        const auto consent = self.lock();
        return consent && consent->ask();
    };
}

} // namespace ixo

#include "app/ScriptConsent.h"

#include "agent/PressWitness.h"
#include "app/Notifier.h"
#include "base/Async.h"
#include "base/Log.h"
#include "settings/Settings.h"

namespace ixo {

namespace {

// The consent is kept alive while its question is put.
QCoro::Task<bool> askThrough(std::weak_ptr<ScriptConsent> self) {
    const auto consent = self.lock();
    if (!consent) co_return false;
    co_return co_await consent->ask();
}

} // namespace

ScriptConsent::ScriptConsent(Settings& settings, Notifier& notifier,
                             std::shared_ptr<PressWitness> witness)
    : settings(settings), notifier(notifier), witness(std::move(witness)) {
    notifier.registerKind(
        kind,
        {{allowAction, QStringLiteral("Allow")}, {refuseAction, QStringLiteral("Don't Allow")}},
        [this](const QString& action, const std::optional<QString>&) { answered(action); },
        // Only Allow and Don't Allow answer it: a click on the notice itself would do nothing.
        Notifier::Click::Nothing);
    // The question stays on screen until the user answers it: a script waits on no timer of
    // the server's.
    notifier.keepUntilAnswered(kind);
    // Only the question on screen now: the close of an earlier one that failed to show may
    // come after a new one was put.
    notifier.onClosed(kind, [this](const std::optional<QString>& id) {
        if (id == QString::number(question)) over();
    });
}

ScriptConsent::~ScriptConsent() {
    notifier.registerKind(kind, {}, nullptr);
    notifier.onClosed(kind, nullptr);
    if (lost) Clock::instance().cancel(lost);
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

QCoro::Task<bool> ScriptConsent::ask() {
    if (pending) co_return true;
    if (!notifier.available()) {
        Log::info(QStringLiteral("Cannot ask whether shell scripts may run: no notifications"));
        co_return false;
    }
    // The press that answers must be seen as it happens: without a watch of the desktop's
    // input, the agent's own click on "Allow" would look like the user's.
    std::shared_ptr<void> watching = witness ? witness->hold() : nullptr;
    if (!witness || !witness->watching()) {
        Log::info(QStringLiteral("Cannot ask whether shell scripts may run: the answer "
                                 "couldn't be told from the agent's own clicks here"));
        co_return false;
    }
    pending = true;
    ++question;
    askedAt = Clock::instance().monotonicNow();
    watchingPresses = std::move(watching);
    const std::weak_ptr<ScriptConsent> self = weak_from_this();
    Completion done;
    auto shown = std::make_shared<bool>(false);
    notifier.post(kind, QString::number(question),
                  QStringLiteral("Allow Ixo to run shell scripts?"),
                  QStringLiteral("Some steps go faster with a shell script, which can do anything "
                                 "your account can. You can take this back in Ixo's menu."),
                  true, [done, shown](bool onScreen) mutable {
                      *shown = onScreen;
                      done.complete();
                  });
    co_await done;
    const auto alive = self.lock();
    if (!alive) co_return false;
    if (!*shown) {
        // Nobody is being asked: say so, and ask again with the next script.
        over();
        co_return false;
    }
    if (onScreen) shownHandle = onScreen();
    if (lost) Clock::instance().cancel(lost);
    lost = Clock::instance().schedule(unansweredAfter, [self] {
        if (const auto consent = self.lock()) {
            consent->lost = 0;
            if (consent->pending) {
                Log::info(QStringLiteral("The shell-script question went unanswered; the next "
                                         "script asks again"));
                // Nothing that can no longer answer stays on screen.
                consent->notifier.withdraw(kind, QString::number(consent->question));
            }
            consent->over();
        }
    });
    co_return true;
}

void ScriptConsent::answered(const QString& action) {
    // Only the buttons answer; a click on the notification itself leaves the question open
    // for the next script.
    if (action != allowAction && action != refuseAction) return;
    if (!witness) return;
    const std::weak_ptr<ScriptConsent> self = weak_from_this();
    witness->judge(askedAt, [self, action](bool byUser) {
        if (const auto consent = self.lock()) consent->settled(action, byUser);
    });
}

void ScriptConsent::settled(const QString& action, bool byUser) {
    over();
    if (!byUser) {
        Log::info(QStringLiteral("The answer about shell scripts didn't come from the user's own "
                                 "hand; nothing is stored and the next script asks again"));
        return;
    }
    settings.setShellScripts(action == allowAction ? Settings::ShellScripts::Allowed
                                                   : Settings::ShellScripts::Refused);
    Log::info(QStringLiteral("Shell scripts ") +
              (action == allowAction ? QStringLiteral("allowed") : QStringLiteral("refused")) +
              QStringLiteral(" by the user"));
}

void ScriptConsent::over() {
    pending = false;
    watchingPresses.reset();
    shownHandle.reset();
    if (lost) {
        Clock::instance().cancel(lost);
        lost = 0;
    }
}

void ScriptConsent::whileOnScreen(std::function<std::shared_ptr<void>()> hook) {
    onScreen = std::move(hook);
}

void ScriptConsent::attach(LocalTools::Desktop& desktop) {
    const std::weak_ptr<ScriptConsent> self = weak_from_this();
    desktop.scriptConsent = [self] {
        const auto consent = self.lock();
        return consent ? consent->state() : LocalTools::ScriptConsent::Refused;
    };
    desktop.askScriptConsent = [self] { return askThrough(self); };
}

} // namespace ixo

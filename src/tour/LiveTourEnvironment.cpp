#include "tour/LiveTourEnvironment.h"

#include "account/IxoAccount.h"
#include "agent/PressWitness.h"
#include "base/Log.h"
#include "platform/AppRelaunch.h"
#include "platform/SystemPrompt.h"
#include "platform/XcbScreen.h"
#include "settings/Permissions.h"
#include "tour/ScreenAccessProbe.h"
#include "tour/SettingsGuide.h"

#include <QCoreApplication>
#include <QPointer>

namespace ixo {

namespace {

using Step = Onboarding::Step;

// What the live members remember between calls.
struct LiveState {
    // The microphone was asked for and the read that followed found none usable.
    bool microphoneRefused = false;
};

std::optional<Permissions::Pane> paneOf(Step step) {
    switch (step) {
    case Step::microphone:
        return Permissions::Pane::Microphone;
    case Step::accessibility:
        return Permissions::Pane::Accessibility;
    case Step::screen:
        return Permissions::Pane::ScreenRecording;
    default:
        return std::nullopt;
    }
}

// Asking for the microphone reads the sound server again; a read that still finds no usable
// microphone is the refusal, since no prompt will come.
QCoro::Task<void> askForMicrophone(QPointer<Permissions> permissions,
                                   std::shared_ptr<LiveState> state) {
    if (!permissions) co_return;
    co_await permissions->promptMicrophone();
    if (permissions && !permissions->microphone()) state->microphoneRefused = true;
}

QCoro::Task<void> askForAccessibility(QPointer<Permissions> permissions) {
    if (!permissions) co_return;
    co_await permissions->requestAccessibility();
}

QCoro::Task<void> readGrants(QPointer<Permissions> permissions) {
    if (!permissions) co_return;
    co_await permissions->refresh();
}

void relaunchThisProgram() {
    const std::optional<QString> failure =
        AppRelaunch::now(QCoreApplication::applicationFilePath(), {});
    if (failure) {
        Log::error(QStringLiteral("Couldn't restart Ixo: ") + *failure);
        return;
    }
    Log::info(QStringLiteral("Restarting Ixo for the welcome tour"));
    QCoreApplication::quit();
}

} // namespace

Onboarding::Environment LiveTourEnvironment::make(Parts parts) {
    auto state = std::make_shared<LiveState>();
    QPointer<IxoAccount> account(parts.account);
    QPointer<Permissions> permissions(parts.permissions);
    QPointer<ScreenAccessProbe> probe(parts.probe);
    const std::shared_ptr<Hooks> hooks = parts.hooks ? parts.hooks : std::make_shared<Hooks>();

    Onboarding::Environment env;
    env.signedIn = [account] { return account && account->signedIn(); };
    env.granted = [permissions, probe](Step step) {
        if (!permissions) return false;
        switch (step) {
        case Step::microphone:
            return permissions->microphone();
        case Step::accessibility:
            return permissions->accessibility();
        case Step::screen:
            return permissions->screenRecording() || (probe && probe->granted());
        default:
            return true;
        }
    };
    env.denied = [permissions, state](Step step) {
        return step == Step::microphone && state->microphoneRefused && permissions &&
               !permissions->microphone();
    };
    env.prompt = [permissions, state](Step step) {
        if (step == Step::microphone) askForMicrophone(permissions, state);
    };
    env.openSettings = [permissions, hooks](Step step) {
        const std::optional<Permissions::Pane> pane = paneOf(step);
        if (!pane || !permissions) return;
        if (step == Step::accessibility)
            askForAccessibility(permissions); // opens the page only when switching on is not enough
        else
            permissions->openSettings(*pane);
        if (hooks->showGuide) hooks->showGuide(step);
    };
    env.settingsProgram =
        parts.settingsProgram ? parts.settingsProgram : std::function<QString(Step)>([](Step step) {
            return SettingsGuide::settingsProgramOnThisDesktop(step);
        });
    env.closeSettings = [hooks](std::optional<Step> step) {
        if (step) {
            if (hooks->guideDone) hooks->guideDone(*step);
        } else if (hooks->hideGuide) {
            hooks->hideGuide();
        }
    };
    env.refresh = [permissions, probe](Step step) {
        readGrants(permissions);
        if (step == Step::screen && permissions && !permissions->screenRecording() && probe)
            probe->check();
    };
    std::function<bool()> canCapture = parts.canCaptureNow;
    if (!canCapture) canCapture = [] { return screenCaptureAllowed(qgetenv("DISPLAY")); };
    env.needsRelaunch = [canCapture] { return !canCapture(); };
    env.relaunch = parts.relaunch ? parts.relaunch : std::function<void()>(&relaunchThisProgram);
    env.errands = [hooks] {
        return hooks->errands ? hooks->errands() : QList<Onboarding::Errand>{};
    };
    env.errandSeen = [hooks](const Onboarding::Errand& errand) {
        return hooks->errandSeen ? hooks->errandSeen(errand) : Onboarding::ErrandSeen::notLookedYet;
    };
    std::function<bool()> prompts = parts.systemPromptShowing;
    if (!prompts) prompts = [] { return SystemPrompt::showing(); };
    env.systemPromptShowing = prompts;
    if (const std::shared_ptr<PressWitness> witness = parts.witness) {
        env.watchPresses = [witness] { return witness->hold(); };
        env.byUser = [witness](Clock::Duration shown, std::function<void(Onboarding::Press)> then) {
            witness->judge(shown, [then = std::move(then)](PressWitness::Verdict verdict) {
                switch (verdict) {
                case PressWitness::Verdict::user:
                    then(Onboarding::Press::own);
                    return;
                case PressWitness::Verdict::posted:
                    then(Onboarding::Press::posted);
                    return;
                case PressWitness::Verdict::ixoActing:
                    then(Onboarding::Press::whileIxoActed);
                    return;
                }
            });
        };
    }
    env.pace = 1.0;
    return env;
}

} // namespace ixo

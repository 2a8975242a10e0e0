#pragma once

#include "tour/Onboarding.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class PressWitness;

class IxoAccount;
class Permissions;
class ScreenAccessProbe;

// The tour's environment on this desktop: the account, the three grants as Permissions reads
// them (screen capture also through a fresh child, ScreenAccessProbe), the desktop's settings
// pages with the guide card, the restart, the practice requests, and the permission prompts on
// screen (none on X11).
//
// The microphone has no prompt here: asking for it reads the sound server again, and once that
// read finds no usable microphone the grant counts as refused, so the page offers the sound
// settings instead of waiting for a prompt that never comes.
struct LiveTourEnvironment {
    // The practice requests and their on-screen checks, and the guide card beside the settings
    // window. Read at each call, so whoever makes them may fill the members in later. Members
    // left empty: no requests, no guide.
    struct Hooks {
        std::function<QList<Onboarding::Errand>()> errands = {};
        std::function<Onboarding::ErrandSeen(const Onboarding::Errand&)> errandSeen = {};
        // The settings of the step's grant were opened: the guide follows their window.
        std::function<void(Onboarding::Step)> showGuide = {};
        // The grant of the step came: the guide shows its done state, then goes.
        std::function<void(Onboarding::Step)> guideDone = {};
        // The guide goes now.
        std::function<void()> hideGuide = {};
    };

    struct Parts {
        IxoAccount* account = nullptr;
        Permissions* permissions = nullptr;
        ScreenAccessProbe* probe = nullptr;
        std::shared_ptr<Hooks> hooks = {};
        // Whether this process can capture the screen now (its own preflight); empty: asks the
        // desktop's probe on the calling thread.
        std::function<bool()> canCaptureNow = {};
        // Restarts the program (empty: AppRelaunch::now with this program and no arguments,
        // then quits the application).
        std::function<void()> relaunch = {};
        // The settings program the desktop opens for a step's grant, empty for none (empty
        // member: SettingsGuide::settingsProgramOnThisDesktop).
        std::function<QString(Onboarding::Step)> settingsProgram = {};
        // The windows whose owners count as permission prompts; X11 shows none.
        std::function<bool()> systemPromptShowing = {};
        // Tells the user's press on a permission page's button from one the agent posted;
        // none: every press is the user's.
        std::shared_ptr<PressWitness> witness = {};
    };

    // The environment over `parts` (which must outlive it), pace 1.
    static Onboarding::Environment make(Parts parts);
};

} // namespace ixo

#pragma once

#include "overlay/IslandWindows.h"
#include "selftest/Renderers.h"
#include "tour/SettingsGuide.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QObject;

namespace ixo {

class AX;
class AppState;
class Conversation;
class DesktopWindows;
class InputPoster;
class InputWatch;
class IxoAccount;
class Keychain;
class Permissions;
class LoginSession;
class Onboarding;
class OverlaySprites;
class Permissions;
class ScreenGrabber;
class Settings;
class SystemCursor;
class WindowSystem;
class Worker;

namespace SpeedBenchmark {
struct Application;
}

namespace Modes {

// What ending this user's other running copies of the program came to.
struct OtherCopies {
    // Copies found running.
    int found = 0;
    // Those still running at the end, killed or not.
    int left = 0;
};

// The desktop's services a self-test mode works with, made by the composition root and handed
// in by the process entry for the modes that need the desktop. Any of them may be null where
// the desktop has none (off X11): the check that needs it then fails with its line.
struct Desktop {
    SystemCursor* cursor = nullptr;
    std::shared_ptr<OverlaySprites> sprites;
    std::shared_ptr<WindowSystem> windows;
    // Posts the agent's input: every event goes into the ledger of posted events, so the
    // program's watches know it for its own.
    std::shared_ptr<InputPoster> poster;
    // Posts as the user's hand would: a connection of its own with no ledger, whose events
    // the program takes for somebody else's.
    std::shared_ptr<InputPoster> userPoster;
    // The cursor glow's own watch of the desktop's input, on the same ledger as `poster`.
    std::shared_ptr<InputWatch> glowInput;
    Settings* settings = nullptr;
    std::shared_ptr<ScreenGrabber> grabber;
    // Where screen grabs run, off the main thread.
    std::shared_ptr<Worker> captureWorker;
    LoginSession* session = nullptr;
    // Makes a conversation controller over `state` from the same services the application's
    // own conversation uses, for the reliability self-test; none: there is nothing to test.
    std::function<std::unique_ptr<Conversation>(AppState& state)> conversation;
    // The island's real windows, the welcome tour's panel as the island shows it over a tour
    // (none: the tour shows an empty panel), and for the island tests the watch of the
    // desktop's input the user-takeover watcher reads (on the same ledger as `poster`).
    IslandWindowFactory islandWindows;
    std::function<std::unique_ptr<QObject>(Onboarding& tour)> tourPanel;
    std::shared_ptr<InputWatch> takeoverInput;
    // The tour snapshots: the settings guide's windows, the desktop's grants (which open its
    // settings pages), other applications' windows and the accessibility reader the guide
    // follows the settings window and finds our row with.
    SettingsGuideWindowFactory guideWindows;
    Permissions* permissions = nullptr;
    std::shared_ptr<DesktopWindows> desktopWindows;
    std::shared_ptr<AX> accessibility;
    // The application's parts the speed benchmark times the agent on: its account, relay,
    // stores, tools and grants.
    std::shared_ptr<SpeedBenchmark::Application> benchmark;
    // The views' renderers, whatever the mode (see Renderers).
    Renderers renderers;
    // The user's account, over `keychain` (the desktop's grants are `permissions` above).
    IxoAccount* account = nullptr;
    std::shared_ptr<Keychain> keychain;
    // Ends this user's other running copies: asked over the instance socket, then SIGTERM,
    // then SIGKILL. Empty: none is looked for.
    std::function<QCoro::Task<OtherCopies>()> quitOtherCopies;
};

} // namespace Modes
} // namespace ixo

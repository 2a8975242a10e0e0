#pragma once

#include "selftest/Renderers.h"

#include <functional>
#include <memory>

namespace ixo {

class AppState;
class Conversation;
class InputPoster;
class InputWatch;
class LoginSession;
class OverlaySprites;
class ScreenGrabber;
class Settings;
class SystemCursor;
class WindowSystem;
class Worker;

namespace SpeedBenchmark {
struct Application;
}

namespace Modes {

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
    // The application's parts the speed benchmark times the agent on: its account, relay,
    // stores, tools and grants.
    std::shared_ptr<SpeedBenchmark::Application> benchmark;
    // The views' renderers, whatever the mode (see Renderers).
    Renderers renderers;
};

} // namespace Modes
} // namespace ixo

#pragma once

#include "overlay/IslandWindows.h"
#include "tour/LiveTourEnvironment.h"
#include "tour/SettingsGuide.h"
#include "window/MainWindow.h"

#include <QString>

#include <memory>

namespace ixo {

namespace BrowserPage {
class UnreadableNotice;
}

namespace Reports {
class ProblemReporter;
}

class Appearance;
class AudioDevices;
class AutomationCenter;
class AutomationNotices;
class KeepAwake;
class AX;
class ActivityLog;
class ChimePlayer;
class ClipboardGuard;
class DesktopOpener;
class DesktopWindows;
class DirectVoiceFailures;
class Errands;
class DesktopSnapshot;
class FileMemoryStore;
class FilePlaceStore;
class InputPoster;
class InputWatch;
class PressWitness;
class KeyEventSource;
class LoginSession;
class LocalTools;
class Notifier;
class Onboarding;
class OverlaySprites;
class IxoAccount;
class IxoRelay;
class Keychain;
class ModelMemoryDistiller;
class FileWorkflowStore;
class Permissions;
class PostedEventLedger;
class PowerSource;
class RoutineCenter;
class ScreenGrabber;
class ScreenLock;
class ScreenSaver;
class ScriptConsent;
class ScreenAccessProbe;
class Settings;
class SystemCursor;
class SystemSleep;
class Theme;
class Updater;
class UserIdle;
class WakeWordListener;
class WindowRedraws;
class WindowSystem;
class WorkflowCoordinator;
class Worker;

// The composition root: every platform service of the application, made once here and
// handed down through constructors. Nothing below reaches for a process-wide instance; a
// service that is absent (null) means "none": the feature does nothing or reports that it is
// unavailable, never "the real desktop".
//
// Owns the background workers too, and they live exactly as long as the services: declared
// first, so they are destroyed last, after everything that hands them jobs. Main thread.
class Services {
public:
    struct Options {
        // The support folder under which the stores keep their files.
        QString support;
        // Leaves the user's keychain untouched (self-tests, renderers).
        bool keychainOff = false;
    };

    // The desktop's own services.
    explicit Services(Options options);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    const QString& support() const { return options.support; }

    // ---- Workers ----
    // Grabs and encodes every screenshot of every capture.
    const std::shared_ptr<Worker> captureWorker;
    // Reads the desktop's grants.
    const std::shared_ptr<Worker> permissionsWorker;
    // Starts and stops the audio devices.
    const std::shared_ptr<Worker> audioWorker;
    // Looks at the desktop: the front application and the installed ones.
    const std::shared_ptr<Worker> desktopWorker;
    // Every call to the accessibility service (libatspi).
    const std::shared_ptr<Worker> accessibilityWorker;
    // The wake phrase's questions to the sound server: which microphone it may use and who
    // else is recording.
    const std::shared_ptr<Worker> wakeWorker;
    // The teaching recorder's files: rings, encodes and writes its frames and recordings, and
    // reads the frames back for the write-up.
    const std::shared_ptr<Worker> teachingWorker;
    // Routine noticing's reads: a week of activity mined, the browsers asked.
    const std::shared_ptr<Worker> routinesWorker;
    // Checks and unpacks a downloaded release; made only for a copy that updates itself.
    std::shared_ptr<Worker> updatesWorker;
    // Writes the settings file and the stores' files, and waits for the disk to have them, in
    // the order they were changed: the main thread never waits for a flush. Outlives every
    // service below, whose teardown waits for its own writes still queued.
    const std::shared_ptr<Worker> diskWorker;

    // ---- Services ----
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Permissions> permissions;
    // The desktop's notifications, and the user's consent to shell scripts asked through them.
    std::unique_ptr<Notifier> notifier;
    std::shared_ptr<ScriptConsent> scriptConsent;
    std::shared_ptr<Keychain> keychain;
    std::unique_ptr<SystemSleep> sleep;
    // When direct (WebRTC) voice last failed, forgotten on waking from sleep.
    std::unique_ptr<DirectVoiceFailures> directFailures;
    std::unique_ptr<IxoAccount> account;
    // The computer-use model sessions' road to the model vendors, through the backend.
    std::unique_ptr<IxoRelay> relay;
    // What Ixo remembers of the user and of the pages it worked on, in the support folder, and
    // the update of that memory after each conversation (through the account).
    std::unique_ptr<FilePlaceStore> places;
    std::unique_ptr<FileMemoryStore> memory;
    std::unique_ptr<ModelMemoryDistiller> distiller;
    // The workflows the user taught, one file each in the support folder's "Workflows".
    std::unique_ptr<FileWorkflowStore> workflows;
    std::shared_ptr<AX> accessibility;
    // Tells the user through the notifier, once per browser process, that the pages of a browser
    // in front can't be read: shared by the features that read them in the background.
    std::shared_ptr<BrowserPage::UnreadableNotice> unreadableBrowsers;
    std::shared_ptr<AudioDevices> audio;
    std::unique_ptr<ChimePlayer> chimes;
    std::shared_ptr<ScreenGrabber> grabber;
    // Keeps our own top-level windows out of the grabber's redirection (X11 only).
    std::unique_ptr<QObject> ownWindowsSpared;
    // The front application and the installed ones, refreshed on desktopWorker.
    std::shared_ptr<DesktopSnapshot> desktop;
    // Opens addresses with the desktop's default applications: the window's help, the
    // updater's download page and the folder of a settings file kept aside.
    std::shared_ptr<DesktopOpener> opener;
    // The same for the models' tools (open_url, agents' browser windows): each open is noted
    // in the ledger of our own acts, and programs and Ixo's own commands are never opened.
    std::shared_ptr<DesktopOpener> toolOpener;
    // New releases of Ixo: a ReleaseUpdater for a copy installed from a release archive with
    // the release key built in, else an IdleUpdater.
    std::unique_ptr<Updater> updater;
    // Problem reports; the delegate starts it at launch.
    std::unique_ptr<Reports::ProblemReporter> reporter;
    // The function tools that need only the system, over this desktop.
    std::shared_ptr<LocalTools> localTools;
    // Which input events the program posted itself, shared by the poster and the watchers.
    std::shared_ptr<PostedEventLedger> postedEvents;
    // Where the program's own input events go; the watch of the user's own mouse and
    // keyboard; the keys the hot keys listen to. Each none off X11.
    std::shared_ptr<InputPoster> poster;
    std::shared_ptr<InputWatch> inputWatch;
    std::shared_ptr<KeyEventSource> keySource;
    // Tells the user's own answers (the shell-script consent, the island's safety checks, the
    // tour's grants) from input the agent or another program posted, over a watch of its own.
    std::shared_ptr<PressWitness> pressWitness;
    // Keeps the user's clipboard while any controller pastes: one for the whole program, so
    // the pastes of several controllers take turns and the clipboard is saved and put back
    // once around them.
    std::shared_ptr<ClipboardGuard> clipboard;
    // The desktop's light or dark preference, and the main window's palette that follows it.
    std::unique_ptr<Appearance> appearance;
    std::unique_ptr<Theme> theme;
    // The welcome tour: the one shared state machine (the island shows it, the delegate starts
    // and feeds it) over the live environment, with the child probe of screen capture and the
    // practice requests and guide card it reaches through tourHooks.
    std::unique_ptr<ScreenAccessProbe> screenProbe;
    // The practice requests' checks, which tourHooks reach; the guide card is the delegate's,
    // since it stands under the island when the desktop opens no settings.
    std::unique_ptr<Errands> errands;
    std::shared_ptr<LiveTourEnvironment::Hooks> tourHooks;
    std::unique_ptr<Onboarding> tour;
    // The real cursor, hidden while the program's own pointer stands in for it; the quit path
    // and the termination signals give it back.
    std::unique_ptr<SystemCursor> systemCursor;
    // Makes the main window, handed in by the program's entry point (the UI library's); empty
    // for tools and renderers, which then show no window.
    MainWindowFactory mainWindows;
    // The desktop's screens, pointer, compositor, window shapes and keyboard focus, for the
    // island's windows; none off X11. The windows themselves come from the entry point like
    // the main window.
    std::shared_ptr<WindowSystem> windowSystem;
    // Other applications' windows: which is in front, bringing one forward, moving one (for
    // agents that work side by side); none off X11.
    std::shared_ptr<DesktopWindows> desktopWindows;
    // When one of those windows has drawn itself after it was moved; none off X11.
    std::shared_ptr<WindowRedraws> windowRedraws;
    IslandWindowFactory islandWindows;
    // Makes the welcome tour's settings guide windows, handed in like the island's; empty: the
    // guide keeps its state and shows nothing.
    SettingsGuideWindowFactory guideWindows;
    // The cursor glow's small windows above every other one (its glow, own pointer and click
    // rings), its own watch of the mouse (each watch has one handler, and claims every event
    // the program posted once), and the login session whose lock and user switch give the
    // pointer back. The first two none off X11; the session is quiet without logind.
    std::shared_ptr<OverlaySprites> overlaySprites;
    std::shared_ptr<InputWatch> pointerWatch;
    std::unique_ptr<LoginSession> loginSession;
    // Whether the computer runs on its battery (UPower); quiet without UPower.
    std::unique_ptr<PowerSource> power;
    // Listens for the wake phrase while the settings and the computer allow it; the
    // application hooks it up to the conversation and starts it.
    std::unique_ptr<WakeWordListener> wakeWord;
    // The display's idle time, wake and blanking (none off X11); whether the screen is locked;
    // the user's own idle time, with the program's posted input left out; keeping the computer
    // awake while an automation runs.
    std::shared_ptr<ScreenSaver> screenSaver;
    std::unique_ptr<ScreenLock> screenLock;
    std::unique_ptr<UserIdle> userIdle;
    std::unique_ptr<KeepAwake> keepAwake;
    // The user's automations and their scheduler, noticed through the notifier; the delegate
    // fills its hooks and starts it.
    std::unique_ptr<AutomationNotices> automationNotices;
    std::unique_ptr<AutomationCenter> automations;
    // What the user did, kept for a week while routine noticing is on ("Routines/Activity"),
    // and the routine centre over it: the suggestions, the noticing status, the notices and the
    // routine tools. The delegate fills its hooks and starts it.
    std::shared_ptr<ActivityLog> activityLog;
    std::unique_ptr<RoutineCenter> routines;
    // Teaching by showing and the workflow tools over `workflows`, with a recorder of its own
    // (its own watch of the mouse and keyboard that knows the program's posted events, the
    // accessibility reader, the front application, the front browser page and screenshots on
    // the capture worker); handed to the conversation.
    std::unique_ptr<WorkflowCoordinator> coordinator;

private:
    // The updater this copy gets (see `updater`); after settings, sleep and opener.
    std::unique_ptr<Updater> makeUpdater();

    Options options;
};

} // namespace ixo

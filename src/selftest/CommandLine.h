#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// Decides from the command line alone whether this run is the status-area application or
// one of the tool and self-test modes, and what each mode is given. Pure: it reads the
// argument list and nothing else, so the whole table is tested as a table.
namespace CommandLine {

enum class Mode {
    Normal,
    CrashNow,
    ScreenAccessProbe,
    OpenGLRendererProbe,
    WorkflowSelfTest,
    UpdateSelfTestDone,
    UpdateSelfTest,
    RoutinesSelfTest,
    ReportsSelfTest,
    AccountSelfTest,
    AudioTest,
    AudioLatency,
    WakeTest,
    PointerTest,
    CursorGlowTest,
    RenderPreviews,
    AutomationsSelfTest,
    ComputerSelfTest,
    SpeedBenchmark,
    PlacesSelfTest,
    ReliabilitySelfTest,
    PromptSelfTest,
    OnboardingSelfTest,
    RenderChimes,
    IslandClickTest,
    IslandPassThroughTest,
    NewUser,
    CaptureScreen,
    TourSnapshots,
    RenderOnboarding,
    // Ends the copies that run, as the status-area menu's Quit does (the launcher's action
    // where the desktop has no status area).
    Quit,
};

// How a mode's work runs and how the process ends.
enum class Work {
    Normal, // the application's own run loop
    Sync,   // called directly, then exit with the mode's status
    Task,   // a coroutine on the main thread with the run loop running; it ends the process
};

enum class Ending {
    Application, // the normal run: ends when the user quits
    Abnormal,    // "--crash-now"
    ZeroOrOne,   // 0 when the work succeeds (or returns nothing), 1 when it fails
    AlwaysZero,  // renderers, diagnostics, tools: 0 whatever happened
    Callee,      // the mode ends the process itself
};

struct Selection {
    Mode mode = Mode::Normal;
    QString flag;        // the flag that selected the mode, empty for the normal run
    QStringList values;  // every argument after the flag's first occurrence
    QString value;       // the flag's value, for modes that take one
    QString secondValue; // "--update-selftest": the marker path
    std::optional<QString> updateFolder; // "--update-folder <path>" anywhere
    std::optional<QString> outPath;      // "--audio-latency": "--out <path>" anywhere
    bool hold = false;                   // "--pointer-test": "hold" anywhere
    bool live = false;                   // "--places-selftest": "live" among the values
    bool model = false;                  // "--places-selftest": "model" among the values
    bool keychainOff = false;
    bool menuBarApp = true; // runs as a status-area application (no window until asked)
    Work work = Work::Normal;
    Ending ending = Ending::Application;
    // A run in which no problem reports are made.
    bool testRun = false;
    // "--onboarding": the delegate shows the welcome tour at launch.
    bool onboarding = false;
};

// `arguments` is the process's list: the program's path first, then the arguments.
Selection select(const QStringList& arguments);

// The test-run rule on its own.
bool isTestRun(const QStringList& arguments);

} // namespace CommandLine
} // namespace ixo

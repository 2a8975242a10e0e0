#pragma once

#include "settings/Settings.h"

#include <QDateTime>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace ixo {

// The status-area menu, rebuilt from the live state each time it is about to open. Pure:
// the inputs are read by the application and the entries turned into a real menu by
// StatusItem, so every title and enabled state is tested here.
namespace StatusMenu {

enum class Action {
    None,
    InstallUpdate,
    DownloadUpdate,
    ToggleTalk,
    TypeCommand,
    StopAutomation,
    TeachWorkflow,
    OpenWorkflows,
    ResumeRoutines,
    PauseRoutines,
    OpenPermissions,
    ResetShellScripts,
    OpenHome,
    OpenGeneral,
    CheckForUpdates,
    OpenAutomations,
    OpenMemory,
    ResumeTour,
    ReplayTour,
    Quit,
};

struct Entry {
    QString title; // empty for a separator
    Action action = Action::None;
    bool enabled = true;
    QKeySequence shortcut;

    bool isSeparator() const { return title.isEmpty(); }
    bool operator==(const Entry&) const = default;
};

enum class UpdateState { Other, Ready, Manual };
enum class RoutineStatus { Off, Watching, Paused, WaitingForAccessibility };

// What the menu shows, read from the settings, the conversation state and the services.
struct Inputs {
    UpdateState update = UpdateState::Other;
    QString updateVersion; // the ready or available release
    bool conversationOpen = false;
    QString triggerGlyph;                     // of the chosen trigger key
    std::optional<QString> runningAutomation; // its name, when it is still in the list
    bool recordingWorkflow = false;
    bool noticeRoutines = false;
    int routinesWaiting = 0;
    RoutineStatus routineStatus = RoutineStatus::Off;
    QDateTime routinesPausedUntil;
    QString computerModel;
    bool ultraFast = false;
    QString voiceModel;
    QString voice;
    bool permissionsGranted = true;
    Settings::ShellScripts shellScripts = Settings::ShellScripts::NotAsked;
    bool canUpdate = false;
    bool onboarded = false;
    bool tourActive = false;
};

QList<Entry> build(const Inputs& inputs);

// "marin" → "Marin": each word of a voice name capitalised.
QString capitalisedWords(const QString& text);

} // namespace StatusMenu

// Which icon the status item shows.
enum class StatusIcon { Bird, Waveform, Sparkles };

} // namespace ixo

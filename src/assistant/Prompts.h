#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace ixo {

class AutomationsBrief;
class MemoryStore;
class TourStatus;
class PlaceStore;
class RoutinesBrief;
class Settings;
class WorkflowStore;
struct Workflow;

// The system instructions of the models. Each builder assembles its text at the moment of the
// call from the settings, the stores and the machine's present state; nothing is cached, so
// every conversation gets instructions that reflect the present. The builders never fail: a
// store that is absent adds nothing, an unknown screen or front application reads "unknown".
// Main thread only.
namespace Prompts {

// Where the builders read the user's knowledge and the machine's state. Every pointer may be
// null: no memory and no places give empty sections, no workflow store reads as no workflows
// saved, no tour as a tour that is not open.
struct Sources {
    MemoryStore* memory = nullptr;
    WorkflowStore* workflows = nullptr;
    PlaceStore* places = nullptr;
    RoutinesBrief* routines = nullptr;
    AutomationsBrief* automations = nullptr;
    const TourStatus* tour = nullptr;
    // The name of the application whose window is active. Called while a text is built, on the
    // main thread, so it must answer at once from what it already knows. Unset, or answering
    // nothing or an empty name: "unknown".
    std::function<std::optional<QString>()> frontApp;
    // The main screen's size in logical pixels; nothing when there is no screen.
    std::function<std::optional<QSize>()> screenSize = &primaryScreenSize;

    static std::optional<QSize> primaryScreenSize();
};

// What an unattended automation run's instructions read of the automation.
struct AutomationRun {
    QString name;
    // What the user asked the automation to do, exactly as stored.
    QString instruction;
    // The schedule's summary sentence, as the schedule writes it ("Every Monday at 8:00").
    QString schedule;
    // The user let this automation send, submit, post and buy without asking.
    bool allowRisky = false;
};

// How the texts address the user: the name from the settings, else "the user".
QString userName(const Settings& settings);
// "1512×982 points" for the main screen, "unknown" without one.
QString display(const Sources& sources);
// The front application's name, "unknown" when none is known.
QString frontApp(const Sources& sources);
// The current date and time in the user's locale: long date, short time.
QString localTime();

// The two sign-in rules for the user called `name`, without a trailing line break.
QString signIn(const Settings& settings, const QString& name);
// The instructions of the computer-use model that does the conversation's tasks.
QString backend(const Settings& settings, const Sources& sources);
// The instructions of the realtime voice model that talks with the user.
QString live(const Settings& settings, const Sources& sources);
// The instructions of one of the agents that work side by side, each in its own part of the
// screen, without seeing the conversation. `goal` is its whole task, `app` the app or website
// it mainly uses (blank: its own choice), `part` names its part of the screen ("left half of
// the screen"). Reads the memory and the places of `sources`; no screen size, no front
// application.
QString parallelAgent(const Settings& settings, const Sources& sources, const QString& goal,
                      const QString& app, const QString& part);
// The instructions of an automation's unattended run: nobody watches and nobody answers, and
// the final message opens with "Done:", "Waiting for you:" or "Couldn't finish:". With
// `workflow`, the run follows that saved workflow's guide and the automation's instruction
// fills its inputs. Reads the memory, the places and the screen size of `sources`.
QString automation(const Settings& settings, const Sources& sources,
                   const AutomationRun& automation, const Workflow* workflow);

} // namespace Prompts
} // namespace ixo

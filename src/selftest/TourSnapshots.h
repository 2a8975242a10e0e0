#pragma once

#include "selftest/ModeDesktop.h"
#include "tour/Onboarding.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSettings;

namespace ixo {

class AppState;

// "--tour-snapshots <folder>": every page of the welcome tour in the real island, over a tour
// state of its own (the settings file "app.ixo.tour-snapshots", removed at the end; the user's
// own tour keys are never read or written), with the desktop's settings and the guide card
// for the two permission pages, each moment saved as a real screenshot in the folder. The
// pauses are real time on Clock, so the island and the guide animate and settle between shots.
namespace TourSnapshots {

inline const QString suiteName = QStringLiteral("app.ixo.tour-snapshots");

// The shots' names, in the order they are taken; each is saved as the name plus ".png".
const QStringList& shotNames();

// The tour's system for the pictures: signed in, nothing granted or refused, no prompt on
// screen, no restart, nothing done; the practice requests are `errands`. Pace 1.
Onboarding::Environment environment(std::function<QList<Onboarding::Errand>()> errands);

// What the run works with. The island shows `state` and `tour`; the rest are the desktop's.
struct Stage {
    AppState* state = nullptr;
    Onboarding* tour = nullptr;
    // The tour's settings; emptied and its file removed at the end.
    std::shared_ptr<QSettings> suite = {};
    // Saves a screenshot at the path; answers whether it did (it prints its own line).
    std::function<QCoro::Task<bool>(QString path)> shoot = {};
    // Opens the desktop's settings for the grant of a permission step (nothing where the
    // desktop has no page for it).
    std::function<void(Onboarding::Step)> openSettings = {};
    // The guide card beside the settings: shown for a step, its done state, hidden.
    std::function<void(Onboarding::Step)> showGuide = {};
    std::function<void(Onboarding::Step)> guideDone = {};
    std::function<void()> hideGuide = {};
    // Whether the desktop's settings program runs now, and asking every copy of it to quit.
    std::function<bool()> settingsRunning = {};
    std::function<void()> quitSettings = {};
};

// Plays the eleven moments on `stage` and saves a shot of each in `folder`, made with its
// parents first. A shot that fails never stops the run. Answers whether every shot was saved.
QCoro::Task<bool> play(Stage stage, QString folder);

// The mode on the desktop: the real island over a fresh state and a tour on the suite, the
// tour panel's lines shown whole, the guide's real windows, the settings pages through the
// desktop's grants, and shots of the primary monitor through ScreenSnapshot.
QCoro::Task<bool> runMode(Modes::Desktop desktop, QString folder);

} // namespace TourSnapshots
} // namespace ixo

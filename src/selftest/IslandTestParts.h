#pragma once

#include "assistant/AppState.h"
#include "overlay/IslandController.h"
#include "selftest/ModeDesktop.h"
#include "tour/Onboarding.h"

#include "base/Clock.h"

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QSettings;

namespace ixo {

class UserTakeover;

// What the two island tests share: the check line, the island over a tour whose system hooks
// are stubbed, its settings suite, and finding the island once it should show.
namespace IslandTestParts {

using Print = std::function<void(const QString&)>;

// "PASS" or "FAIL", two spaces and the check's name.
QString checkLine(bool passed, const QString& name);
// A rectangle as "(x, y, width, height)", each number with at least one digit after the point.
QString rectText(const QRectF& rect);

// The desktop has a screen to show the island on.
bool hasScreen(const Modes::Desktop& desktop);

// A tour that is signed in and granted nothing, never sees a system prompt and does nothing to
// the system; the practice requests are the real ones.
Onboarding::Environment stubbedTour();

// The production island over a state, a tour and its own settings suite (`suite`, a file of
// its own beside the user's settings), with the user-takeover watcher `takeover` (may be null).
// Typed commands go nowhere.
class Fixture {
public:
    Fixture(const Modes::Desktop& desktop, const QString& suite, UserTakeover* takeover);
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The island's panel, its view and the frame the view reported; null when any is missing.
    QWindow* shownPanel() const;
    // The drawn island in the panel (origin top left); empty when there is no view.
    QRectF hitRect() const;
    // Empties the suite and removes its file.
    void removeSuite();

    AppState state;
    std::shared_ptr<QSettings> store;
    std::unique_ptr<Onboarding> tour;
    std::unique_ptr<QObject> tourPanel;
    std::unique_ptr<IslandController> island;
};

// How long a run waits for the island to show and come to rest before it calls it lost: a
// machine busy with other work makes the view slowly, and a run that goes well takes a fraction.
inline constexpr Clock::Duration shownWithin = std::chrono::seconds(30);

// Looks every 100 ms until `holds`, for at most `within`; whether it held.
QCoro::Task<bool> until(std::function<bool()> holds, Clock::Duration within);

// The island's frame once the panel shows and the frame `fits` and stays unchanged over three
// looks 100 ms apart: the springs at rest there, not passing through. Empty when that didn't
// come within `within`.
QCoro::Task<QRectF> restingFrame(const Fixture& fixture, std::function<bool(QRectF)> fits,
                                 Clock::Duration within = shownWithin);

} // namespace IslandTestParts
} // namespace ixo

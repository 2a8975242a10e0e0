#include "selftest/IslandClickTest.h"

#include "base/Async.h"
#include "selftest/CheckPrinter.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

namespace ixo::IslandClickTest {

namespace {

using IslandTestParts::checkLine;
using IslandTestParts::Fixture;
using IslandTestParts::rectText;

const QString suiteName = QStringLiteral("app.ixo.island-click-test");
// How long the run keeps clicking "Let's go" before it calls the click lost.
constexpr Clock::Duration clickWithin = std::chrono::seconds(10);

Onboarding::Preview tourState(bool tucked) {
    Onboarding::Preview preview;
    preview.listening = true;
    preview.tucked = tucked;
    return preview;
}

// A left button press or release at `at` in the window, handed straight to it.
void sendClick(QWindow& window, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    event.setTimestamp(quint64(Clock::monotonicSeconds() * 1000));
    QCoreApplication::sendEvent(&window, &event);
}

QCoro::Task<bool> steps(Fixture& fixture, const IslandTestParts::Print& print) {
    fixture.tour->preview(Onboarding::Step::welcome, tourState(false));
    fixture.state.setTour(true);
    // Shown and laid out, which a busy machine takes longer for.
    const double shownBy =
        Clock::monotonicSeconds() + std::chrono::duration<double>(clickWithin).count();
    co_await sleepFor(seconds(1.5));
    while ((!fixture.shownPanel() || fixture.hitRect().isEmpty()) &&
           Clock::monotonicSeconds() < shownBy)
        co_await sleepFor(std::chrono::milliseconds(100));

    QWindow* panel = fixture.shownPanel();
    if (!panel) {
        print(QStringLiteral("FAIL  the island's panel didn't show"));
        co_return false;
    }
    const QRectF r = fixture.hitRect();
    const bool reported = !r.isEmpty();
    print(checkLine(reported,
                    QStringLiteral("the island reports its frame for clicks: ") + rectText(r)));

    // Where the welcome page draws "Let's go": 70 right of the island's left edge, 43 above its
    // bottom edge. On a busy machine the page may not take the first click yet (its view is still
    // being made or opening): the click is given again until the tour moves on, for at most
    // clickWithin.
    const QPointF click(r.left() + 70, r.bottom() - 43);
    const double giveUp =
        Clock::monotonicSeconds() + std::chrono::duration<double>(clickWithin).count();
    while (fixture.tour->step() == Onboarding::Step::welcome &&
           Clock::monotonicSeconds() < giveUp) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The panel may have gone while the run waited.
            if (fixture.shownPanel() != panel) co_return false;
            sendClick(*panel, type, click);
            co_await sleepFor(std::chrono::milliseconds(80));
        }
        for (int look = 0; look < 10 && fixture.tour->step() == Onboarding::Step::welcome; ++look)
            co_await sleepFor(std::chrono::milliseconds(100));
    }
    const Onboarding::Step now = fixture.tour->step();
    const bool movedOn = now != Onboarding::Step::welcome;
    print(checkLine(movedOn, QStringLiteral("clicking Let's go moves the tour on (now on ") +
                                 Onboarding::rawValue(now) + QStringLiteral(")")));

    fixture.tour->preview(Onboarding::Step::microphone, tourState(true));
    co_await sleepFor(seconds(1));
    const QRectF tuckedRect = fixture.hitRect();
    const bool tucked = !tuckedRect.isEmpty() && tuckedRect.bottom() <= 44;
    print(checkLine(tucked, QStringLiteral("tucked for a system prompt, the island only takes "
                                           "the notch's strip: ") +
                                rectText(tuckedRect)));

    fixture.tour->preview(Onboarding::Step::microphone, tourState(false));
    co_await sleepFor(seconds(1));
    const bool dropped = fixture.hitRect().bottom() > 100;
    print(checkLine(dropped, QStringLiteral("and drops back down after")));

    co_return reported&& movedOn&& tucked&& dropped;
}

} // namespace

QCoro::Task<bool> run(Modes::Desktop desktop, IslandTestParts::Print print) {
    if (!print) print = CheckPrinter::printLine;
    if (!IslandTestParts::hasScreen(desktop)) {
        print(QStringLiteral("FAIL  no screen to test on"));
        co_return false;
    }
    Fixture fixture(desktop, suiteName, nullptr);
    const bool passed = co_await steps(fixture, print);
    fixture.removeSuite();
    co_return passed;
}

} // namespace ixo::IslandClickTest

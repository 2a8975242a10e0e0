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
using IslandTestParts::restingFrame;
using IslandTestParts::shownWithin;
using IslandTestParts::until;

const QString suiteName = QStringLiteral("app.ixo.island-click-test");
// How long the run keeps clicking "Let's go" before it calls the click lost, and how long it
// waits for the island to tuck up and drop back. A machine busy with other work moves the view
// slowly: these only catch what never happens, and a run that goes well takes a fraction.
constexpr Clock::Duration clickWithin = std::chrono::seconds(10);
constexpr Clock::Duration settledWithin = std::chrono::seconds(10);
// The notch's strip, which the island keeps while tucked; open on a page it reaches below this.
constexpr double tuckedBottom = 44;
constexpr double openBottom = 100;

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
    // Shown, and open to the welcome page: a frame read while the island still opens (the
    // notch's strip, or half way) puts "Let's go" somewhere else.
    const QRectF open = co_await restingFrame(
        fixture, [](QRectF frame) { return frame.bottom() > openBottom; }, shownWithin);

    QWindow* panel = fixture.shownPanel();
    if (!panel) {
        print(QStringLiteral("FAIL  the island's panel didn't show"));
        co_return false;
    }
    const QRectF r = fixture.hitRect();
    const bool reported = !open.isEmpty();
    print(checkLine(reported, QStringLiteral("the island reports its frame for clicks: ") +
                                  rectText(reported ? open : r)));

    // Where the welcome page draws "Let's go": 70 right of the island's left edge, 43 above its
    // bottom edge, in the frame as it is at each try. On a busy machine the page may not take
    // the first click yet (its view is still being made): the click is given again until the
    // tour moves on, for at most clickWithin.
    const double giveUp =
        Clock::monotonicSeconds() + std::chrono::duration<double>(clickWithin).count();
    while (fixture.tour->step() == Onboarding::Step::welcome &&
           Clock::monotonicSeconds() < giveUp) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The panel may have gone while the run waited.
            if (fixture.shownPanel() != panel) co_return false;
            const QRectF now = fixture.hitRect();
            sendClick(*panel, type, QPointF(now.left() + 70, now.bottom() - 43));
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
    const QRectF tuckedRect = co_await restingFrame(
        fixture, [](QRectF frame) { return frame.bottom() <= tuckedBottom; }, settledWithin);
    const bool tucked = !tuckedRect.isEmpty();
    print(checkLine(tucked, QStringLiteral("tucked for a system prompt, the island only takes "
                                           "the notch's strip: ") +
                                rectText(tucked ? tuckedRect : fixture.hitRect())));

    fixture.tour->preview(Onboarding::Step::microphone, tourState(false));
    const bool dropped =
        co_await until([&] { return fixture.hitRect().bottom() > openBottom; }, settledWithin);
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

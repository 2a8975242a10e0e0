#include "selftest/IslandPassThroughTest.h"

#include "agent/UserTakeover.h"
#include "assistant/Phrases.h"
#include "assistant/SerialGate.h"
#include "base/Async.h"
#include "overlay/IslandRows.h"
#include "platform/ActiveWindow.h"
#include "platform/DesktopWindows.h"
#include "platform/InputPoster.h"
#include "platform/SystemPrompt.h"
#include "platform/WindowSystem.h"
#include "platform/X11ClickTarget.h"
#include "selftest/CheckPrinter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QWindow>

#include <memory>

namespace ixo::IslandPassThroughTest {

namespace {

using namespace std::chrono_literals;
using IslandTestParts::checkLine;
using IslandTestParts::Fixture;

const QString suiteName = QStringLiteral("app.ixo.island-passthrough-test");
// The window behind the island.
const QColor teal(0x30, 0xB0, 0xC7);

// The run's check: one line, and `ok` stays false once a check failed.
struct Checks {
    Print print;
    bool ok = true;
    bool operator()(bool passed, const QString& name) {
        ok = ok && passed;
        print(checkLine(passed, name));
        return passed;
    }
};

// What the run works with on the desktop.
struct Desk {
    std::shared_ptr<InputPoster> ixo;  // the program's own input, in the ledger
    std::shared_ptr<InputPoster> user; // the user's hand, a plain XTEST connection
    X11ClickTarget* target = nullptr;
    QWindow* panel = nullptr;
};

// A click at `at` from `hand`: a move, a press and a release of the left button, each followed
// by 40 ms. Posted only when the server finds the target or the island there, since a click
// anywhere else would land in some other window of the desktop; false when it wasn't posted.
QCoro::Task<bool> click(const Desk& desk, InputPoster* hand, QPointF at) {
    const std::uint32_t top = desk.target->topWindowAt(at);
    const bool ours = top != 0 && (top == desk.target->id() ||
                                   (desk.panel && top == std::uint32_t(desk.panel->winId())));
    if (!ours || !hand) co_return false;
    hand->move(at, {});
    co_await sleepFor(40ms);
    hand->button(InputPoster::leftButton, true, at, {});
    co_await sleepFor(40ms);
    hand->button(InputPoster::leftButton, false, at, {});
    co_await sleepFor(40ms);
    co_return true;
}

// A click at `at` that must reach the window behind the island within `settle`.
QCoro::Task<bool> clickReachesTarget(const Desk& desk, InputPoster* hand, QPointF at,
                                     Clock::Duration settle) {
    const int before = desk.target->presses();
    const bool posted = co_await click(desk, hand, at);
    co_await sleepFor(settle);
    co_return posted&& desk.target->presses() > before;
}

// The island takes clicks at `at` (global): the server's input shape of its panel holds it.
bool takesClicksAt(const Desk& desk, QPointF at) {
    if (!desk.panel) return false;
    const std::optional<QRegion> shape =
        desk.target->inputShape(std::uint32_t(desk.panel->winId()));
    const QPointF local = at - QPointF(desk.panel->geometry().topLeft());
    return shape && shape->contains(local.toPoint());
}

// The panel ignores the mouse: the server holds an empty input shape for it.
bool ignoresMouse(const Desk& desk) {
    if (!desk.panel) return false;
    const std::optional<QRegion> shape =
        desk.target->inputShape(std::uint32_t(desk.panel->winId()));
    return shape && shape->isEmpty();
}

bool phrasesHandBack() {
    for (const char* words :
         {"OK, carry on, thanks", "Ixo, you can keep going", "all yours", "I'm done"})
        if (!Phrases::isCarryOnRequest(QString::fromUtf8(words))) return false;
    for (const char* words : {"carry on to the next page and stop", "stop", "what are you doing"})
        if (Phrases::isCarryOnRequest(QString::fromUtf8(words))) return false;
    return Phrases::isStopRequest(QStringLiteral("OK, that's enough, thanks"));
}

// Hands the keyboard to another client's window: the top one the window manager lists (the
// program's own windows here are all outside its care).
void deactivate() {
    const std::optional<QList<ClientWindow>> clients = listClientWindows();
    if (!clients || clients->isEmpty()) return;
    if (const std::shared_ptr<DesktopWindows> windows = makeDesktopWindows()) {
        DesktopWindow front;
        front.id = clients->last().id;
        windows->activate(front);
    }
}

// The program's next burst of actions: waits at the gate, then takes and gives back the screen.
QCoro::Task<void> burst(SerialGate& gate, bool& done) {
    SerialGate::Hold hold = co_await gate.acquire();
    done = true;
    hold.release();
}

QString wholeNumber(double value) {
    return QString::number(static_cast<long long>(value));
}

// The user-takeover checks, with a task running, the watcher armed and the gate free.
QCoro::Task<void> takeoverChecks(Fixture& fixture, UserTakeover& takeover, SerialGate& gate,
                                 const Desk& desk, Checks& check, QRectF closedRect, QPointF below,
                                 QRectF screen) {
    const std::optional<ActiveWindow::Front> front = ActiveWindow::front();
    if (front && front->pid == QCoreApplication::applicationPid()) {
        check(false, QStringLiteral("another app is in front for the user's keys (Ixo is)"));
        co_return;
    }
    check.print(
        QStringLiteral("      the user's keys go to ") +
        (front && !front->application.isEmpty() ? front->application : QStringLiteral("?")));

    const std::uint32_t key = desk.target->hasKey(f19) ? f19 : launch5;
    // Named first: no temporaries in the co_await's expression.
    std::function<void()> press = [user = desk.user, key] {
        if (!user) return;
        user->key(key, true, {});
        user->key(key, false, {});
    };
    std::function<bool()> grabbed = [target = desk.target] {
        return target->keyboardGrabbedElsewhere();
    };
    Print print = check.print;
    const bool keyOk =
        co_await keyPauses(takeover, std::move(press), std::move(grabbed), std::move(print));
    check.ok = check.ok && keyOk;

    bool burstDone = false;
    QCoro::Task<void> waiting = burst(gate, burstDone);
    co_await sleepFor(300ms);
    check(!burstDone, QStringLiteral("Ixo's next burst waits at the gate while the user has the "
                                     "controls"));

    const QRectF openRect = fixture.hitRect().translated(
        desk.panel ? QPointF(desk.panel->geometry().topLeft()) : QPointF());
    check(closedRect.height() + 20 < openRect.height(),
          QStringLiteral("the island opens to say so (") + wholeNumber(openRect.width()) +
              QStringLiteral("\u00D7") + wholeNumber(openRect.height()) + QStringLiteral(")"));

    const bool stillReaches = co_await clickReachesTarget(desk, desk.user.get(), below, 400ms);
    check(stillReaches, QStringLiteral("clicks below the island still reach the window behind"));

    // The island shows Wait unless the mouse alone paused Ixo or the user asked it to wait.
    const QPointF pill = carryOn(
        openRect, pillFont(), IslandRows::waitShown(IslandRows::nudged(takeover), takeover.held()));
    if (desk.user) desk.user->move(pill, {});
    co_await sleepFor(150ms);
    check(takesClicksAt(desk, pill), QStringLiteral("the island takes clicks with the pointer "
                                                    "over it"));

    const int before = desk.target->presses();
    const bool posted = co_await click(desk, desk.user.get(), pill);
    co_await sleepFor(500ms);
    check(posted && !takeover.paused() && desk.target->presses() == before,
          QStringLiteral("pressing Carry on hands the controls back to Ixo"));

    co_await std::move(waiting);
    check(burstDone, QStringLiteral("and its waiting burst carries on"));

    // Past the watcher's grace after a resume.
    co_await sleepFor(1700ms);

    const QPointF base(screen.left() + 60, screen.center().y());
    for (int j = 0; j < 7; ++j) {
        if (desk.user) desk.user->move(base + QPointF(0, 8 * j), {});
        co_await sleepFor(30ms);
    }
    co_await sleepFor(300ms);
    check(takeover.paused() && !takeover.tookOver(),
          QStringLiteral("moving the mouse a fair way makes Ixo hold off"));
    co_await sleepFor(2600ms);
    check(!takeover.paused(),
          QStringLiteral("and it carries on by itself once the mouse is still"));

    for (int k = 0; k < 7; ++k) {
        if (desk.ixo) desk.ixo->move(base + QPointF(10 * k, 0), {});
        co_await sleepFor(30ms);
    }
    co_await sleepFor(300ms);
    check(!takeover.paused(), QStringLiteral("Ixo's own pointer moves don't pause it"));

    takeover.simulate(true);
    co_await sleepFor(6s);
    const std::optional<int> count = takeover.resumeIn();
    check(takeover.paused() && count.has_value(),
          QStringLiteral("the island counts down before Ixo carries on (") +
              (count ? QString::number(*count) : QStringLiteral("no count")) + QStringLiteral(")"));
    co_await sleepFor(2600ms);
    check(!takeover.paused(), QStringLiteral("Ixo carries on by itself ") +
                                  QString::number(int(UserTakeover::takeoverQuietSeconds)) +
                                  QStringLiteral(" s after the user lets go"));

    takeover.simulate(true);
    takeover.hold();
    co_await sleepFor(8600ms);
    check(takeover.paused() && takeover.held(),
          QStringLiteral("Wait keeps Ixo waiting until it's told"));

    takeover.resume(QStringLiteral("the test"));
    fixture.state.setTaskActive(false);
    takeover.setTaskRunning(false);
    check(!takeover.watching() && !takeover.paused(),
          QStringLiteral("when the task ends, Ixo stops watching"));
}

// From the target's showing on: the checks, with the island shown.
QCoro::Task<void> onScreen(Fixture& fixture, UserTakeover& takeover, Desk& desk, Checks& check,
                           QRectF screen) {
    fixture.state.setVisible(true);
    fixture.state.setPhase(Phase::listening());
    // Shown and at rest, which a busy machine takes longer for.
    co_await IslandTestParts::restingFrame(fixture, [](QRectF) { return true; });

    desk.panel = fixture.shownPanel();
    if (!desk.panel) {
        check.ok = false;
        check.print(QStringLiteral("FAIL  the island's panel didn't show"));
        co_return;
    }
    const QRectF panelFrame = desk.panel->geometry();
    // 250 below the panel's top edge, centred: the panel's clear part under the drawn island.
    const QPointF below(panelFrame.center().x(), panelFrame.top() + 250);

    const std::pair<Phase, QString> phases[] = {{Phase::listening(), QStringLiteral("listening")},
                                                {Phase::thinking(), QStringLiteral("thinking")},
                                                {Phase::acting(), QStringLiteral("acting")}};
    for (const auto& [phase, name] : phases) {
        fixture.state.setPhase(phase);
        co_await sleepFor(300ms);
        const bool reaches = co_await clickReachesTarget(desk, desk.user.get(), below, 400ms);
        check(reaches, QStringLiteral("while ") + name +
                           QStringLiteral(", a click below the island reaches the window behind "
                                          "it"));
    }

    // An instant action takes and gives back the screen.
    fixture.state.setPhase(Phase::thinking());
    fixture.state.setTaskActive(true);
    takeover.setTaskRunning(true);
    SerialGate gate(&takeover);
    {
        SerialGate::Hold instant = co_await gate.acquire();
        instant.release();
    }
    check(!takeover.watching(), QStringLiteral("an instant action alone doesn't arm stepping in"));

    const QRectF closedRect = fixture.hitRect().translated(panelFrame.topLeft());
    const QPointF centre = closedRect.center();
    if (desk.ixo) desk.ixo->move(centre, {});
    co_await sleepFor(300ms);
    check(takesClicksAt(desk, centre),
          QStringLiteral("with the pointer over it, the island takes clicks"));

    SerialGate::Hold acting = co_await gate.acquire();
    takeover.taskActing();
    co_await sleepFor(200ms);
    check(ignoresMouse(desk), QStringLiteral("until Ixo starts acting"));
    const bool ownClickLands = co_await clickReachesTarget(desk, desk.ixo.get(), centre, 400ms);
    check(ownClickLands, QStringLiteral("while Ixo acts, its own click on the island lands on "
                                        "the window under it"));
    acting.release();
    check(takeover.watching(),
          QStringLiteral("Ixo watches for the user's own input once it has acted"));

    co_await takeoverChecks(fixture, takeover, gate, desk, check, closedRect, below, screen);

    fixture.state.setVisible(false);
    co_await sleepFor(700ms);
}

} // namespace

QFont pillFont() {
    QFont font(IslandLooks().fontFamily);
    font.setPixelSize(int(PillButtonStyle().fontSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

QPointF carryOn(const QRectF& open, const QFont& font, bool waitShown) {
    const QFontMetricsF metrics(font);
    const auto pill = [&](const QString& title) { return metrics.horizontalAdvance(title) + 28; };
    const double wait = waitShown ? pill(QStringLiteral("Wait")) + 11 : 0;
    const double x = open.right() - 16 - pill(QStringLiteral("Stop")) - 11 - wait -
                     pill(QStringLiteral("Carry on")) / 2;
    return QPointF(x, open.bottom() - 31);
}

QCoro::Task<bool> keyPauses(UserTakeover& takeover, std::function<void()> press,
                            std::function<bool()> keyboardGrabbed, Print print) {
    Checks check{std::move(print)};
    // A moment before the key, on the wall clock's millisecond steps: the key can come back
    // within the millisecond it was posted in, and a change at that very moment is no change
    // after it. The wait would then run out, and the take-over end by itself meanwhile.
    const QDateTime before = Clock::now().addMSecs(-1);
    const double giveUp =
        Clock::monotonicSeconds() + std::chrono::duration<double>(keySeenWithin).count();
    if (press) press();
    while (!takeover.changedSince(before) && Clock::monotonicSeconds() < giveUp)
        co_await sleepFor(50ms);
    if (!takeover.paused() && keyboardGrabbed && keyboardGrabbed()) {
        check.print(QStringLiteral("SKIP  keys can't be watched while secure keyboard input is "
                                   "on; stepping in without them"));
        takeover.simulate(true);
    } else {
        check(takeover.paused() && takeover.tookOver(),
              QStringLiteral("a key the user presses pauses Ixo"));
    }
    check(takeover.changedSince(before),
          QStringLiteral("and anything Ixo planned before it is out of date"));
    co_return check.ok;
}

QCoro::Task<bool> run(Modes::Desktop desktop, Print print) {
    if (!print) print = CheckPrinter::printLine;
    if (!IslandTestParts::hasScreen(desktop)) {
        print(QStringLiteral("FAIL  no screen to test on"));
        co_return false;
    }
    const std::unique_ptr<X11ClickTarget> target = X11ClickTarget::open();
    if (!target || !desktop.poster || !desktop.userPoster ||
        !desktop.userPoster->pointerLocation()) {
        print(QStringLiteral("FAIL  Ixo needs the X server's XTEST extension to post clicks"));
        co_return false;
    }

    Checks check{print};
    UserTakeover takeover(desktop.takeoverInput);
    Fixture fixture(desktop, suiteName, &takeover);
    check(phrasesHandBack(), QStringLiteral("saying \u201Ccarry on\u201D hands back, and only "
                                            "when that's all that's said"));

    // The window behind: over the whole panel's place with 40 to spare on either side and 60
    // below, up to the top of the primary screen; shown first, so the island stacks above it.
    const QRectF screen = desktop.windows->screens().first().geometry;
    const QSizeF panel = IslandController::panelSize;
    const QRect frame = QRectF(screen.center().x() - panel.width() / 2 - 40, screen.top(),
                               panel.width() + 80, panel.height() + 60)
                            .toAlignedRect();
    if (!target->show(frame, teal)) {
        print(QStringLiteral("FAIL  the window behind the island didn't show"));
        fixture.removeSuite();
        co_return false;
    }
    deactivate();
    const QPointF saved = desktop.userPoster->pointerLocation().value_or(QPointF(0, 0));

    Desk desk{desktop.poster, desktop.userPoster, target.get(), nullptr};
    co_await onScreen(fixture, takeover, desk, check, screen);

    // Whatever happened: no task, the pointer back where it was (moved as the program's own, so
    // no watcher takes it for the user), the window behind gone, the suite removed.
    takeover.setTaskRunning(false);
    desktop.poster->move(saved, {});
    target->hide();
    fixture.removeSuite();
    co_return check.ok;
}

} // namespace ixo::IslandPassThroughTest

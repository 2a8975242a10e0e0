#include "overlay/IslandController.h"

#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Log.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandViewModel.h"
#include "overlay/UsableRect.h"
#include "tour/Onboarding.h"

#include <QPointer>
#include <QWindow>

#include <cmath>

namespace ixo {

namespace {

// Half-open, as screens tile the desktop: a point on the edge between two screens is on the
// right (or lower) one.
bool holds(const QRectF& rect, const QPointF& point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

} // namespace

IslandController::IslandController(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)), state(*parts.state) {
    glow = std::make_unique<EdgeGlowView>();
    if (parts.windows && parts.factory) {
        if (parts.factory.prepare) parts.factory.prepare();
        makeOverlay();
    }
    connect(glow.get(), &EdgeGlowView::ringReady, this, [this] { updateOverlayShape(); });
    subscribe();
}

IslandController::~IslandController() {
    askingHandle.reset();
    hideWork.cancel();
    ringWork.cancel();
    glowOutWork.cancel();
    if (panelWindow && parts.windows && parts.windows->holdsFocus(*panelWindow))
        parts.windows->giveFocusBack();
    panelWindow.reset();
    viewModel.reset();
    overlayWindow.reset();
}

IslandActions IslandController::typedCommands(AppState* state,
                                              std::function<void(const QString&)> sendTyped) {
    IslandActions actions;
    actions.submitText = [state = QPointer<AppState>(state),
                          send = std::move(sendTyped)](const QString& text) {
        if (state) state->setTyping(false);
        if (send) send(text);
    };
    return actions;
}

// ---- Where things go ----

bool IslandController::hasNotch(const ScreenRecord& screen) {
    return screen.auxiliaryTopLeft && screen.auxiliaryTopRight && screen.safeAreaTop > 0;
}

QRectF IslandController::islandAnchor(const ScreenRecord& screen) {
    const QRectF frame = screen.geometry;
    const double middle = frame.center().x();
    if (hasNotch(screen)) {
        const double width =
            frame.width() - screen.auxiliaryTopLeft->width() - screen.auxiliaryTopRight->width();
        const double height = screen.safeAreaTop;
        if (width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))
            return QRectF(middle - width / 2, frame.top(), width, height);
    }
    // The desktop's top panel, as the strut it leaves above the available area.
    const double strut = screen.available.top() - frame.top();
    const double height =
        std::isfinite(strut) ? std::max(strut, pillMinimumHeight) : pillMinimumHeight;
    return QRectF(middle - pillWidth / 2, frame.top(), pillWidth, height);
}

QRectF IslandController::panelFrame(const ScreenRecord& screen, const QRectF& anchor) {
    return QRectF(anchor.center().x() - panelSize.width() / 2, screen.geometry.top(),
                  panelSize.width(), panelSize.height());
}

std::optional<ScreenRecord> IslandController::screenFor(const QList<ScreenRecord>& screens,
                                                        std::optional<QPointF> pointer) {
    if (screens.isEmpty()) return std::nullopt;
    if (pointer)
        for (const ScreenRecord& screen : screens)
            if (holds(screen.geometry, *pointer)) return screen;
    return screens.first();
}

QRegion IslandController::inputRegion(const QRectF& drawnIsland, bool agentDriving) {
    if (agentDriving || !usableRect(drawnIsland)) return {};
    const QRectF grown = drawnIsland.adjusted(-clickMargin, -clickMargin, clickMargin, clickMargin)
                             .intersected(QRectF(QPointF(0, 0), panelSize));
    if (grown.isEmpty()) return {};
    return QRegion(grown.toAlignedRect());
}

// ---- Subscriptions ----

void IslandController::subscribe() {
    // The tour's tucked flag, copied for the view and the focus rule.
    if (parts.tour) {
        connect(parts.tour, &Onboarding::tuckedChanged, this, [this] { copyTucked(); });
        copyTucked();
    }
    // Shown with the conversation or the tour.
    auto visibility = [this] {
        const bool now = shown();
        if (lastShown == now) return;
        lastShown = now;
        setVisible(now);
    };
    connect(&state, &AppState::visibleChanged, this, visibility);
    connect(&state, &AppState::tourChanged, this, visibility);
    visibility();
    // The agent's driving, as each input changes.
    connect(&state, &AppState::phaseChanged, this, [this] { updateMouse(agentDriving()); });
    if (parts.takeover) {
        connect(parts.takeover, &UserTakeover::ixoActingChanged, this,
                [this] { updateMouse(agentDriving()); });
        connect(parts.takeover, &UserTakeover::pausedChanged, this,
                [this] { updateMouse(agentDriving()); });
    }
    // Both glows.
    connect(&state, &AppState::phaseChanged, this, [this] { updateGlows(); });
    connect(&state, &AppState::taskActiveChanged, this, [this] { updateGlows(); });
    connect(&state, &AppState::visibleChanged, this, [this] { updateGlows(); });
    if (parts.takeover)
        connect(parts.takeover, &UserTakeover::pausedChanged, this, [this] { updateGlows(); });
    updateGlows();
    // The keyboard.
    connect(&state, &AppState::typingChanged, this, [this] { updateFocus(); });
    connect(&state, &AppState::tourChanged, this, [this] { updateFocus(); });
    connect(&state, &AppState::tourTuckedChanged, this, [this] { updateFocus(); });
    if (parts.tour) connect(parts.tour, &Onboarding::stepChanged, this, [this] { updateFocus(); });
    updateFocus();
}

void IslandController::copyTucked() {
    state.setTourTucked(parts.tour->tucked());
}

bool IslandController::shown() const {
    return state.visible() || state.tour();
}

// ---- Showing and hiding ----

void IslandController::setVisible(bool visible) {
    hideWork.cancel();
    if (!visible) {
        hideWork = WorkItem::after(this, hideDelay, [this] { hideNow(); });
        return;
    }
    show();
}

void IslandController::show() {
    if (!parts.windows || !parts.factory) {
        if (!loggedNoWindows)
            Log::info(QStringLiteral("The island has no windows on this desktop; it is not shown"));
        loggedNoWindows = true;
        return;
    }
    const QList<ScreenRecord> all = parts.windows->screens();
    QList<ScreenRecord> screens;
    for (const ScreenRecord& screen : all)
        if (usableRect(screen.geometry)) screens << screen;
    if (screens.isEmpty()) {
        Log::info(all.isEmpty() ? QStringLiteral("No screen to show the island on")
                                : QStringLiteral("Every screen has no size; the island is not "
                                                 "shown"));
        return;
    }
    const std::optional<QPointF> pointer = parts.windows->pointer();
    const bool pointerOnScreen =
        pointer && std::any_of(screens.begin(), screens.end(), [&](const ScreenRecord& screen) {
            return holds(screen.geometry, *pointer);
        });
    if (!pointerOnScreen)
        Log::info(QStringLiteral("The pointer is on no screen; the island opens on ") +
                  screens.first().name);
    const ScreenRecord screen = *screenFor(screens, pointer);
    if (!panelWindow || !builtFor || *builtFor != screen) buildPanel(screen);
    if (!panelWindow) return;

    // The glow covers the primary screen, whichever screen the panel is on.
    if (overlayWindow) overlayWindow->setGeometry(screens.first().geometry.toRect());
    panelWindow->show();
    followGlow();
    parts.windows->raise(*panelWindow);
    updateMouse();
    // Typing may have been turned on before there was a panel to type in.
    if (focusWanted.value_or(false) && !parts.windows->holdsFocus(*panelWindow))
        parts.windows->takeFocus(*panelWindow);
}

void IslandController::raise() {
    if (!parts.windows || !panelWindow || !panelWindow->isVisible()) return;
    if (overlayWindow && overlayWindow->isVisible()) parts.windows->raise(*overlayWindow);
    parts.windows->raise(*panelWindow);
}

void IslandController::bringForward() {
    if (!panelWindow || !panelWindow->isVisible() || !parts.windows) return;
    raise();
    if (focusWanted.value_or(false)) parts.windows->takeFocus(*panelWindow);
}

void IslandController::hideNow() {
    if (panelWindow) {
        if (parts.windows && parts.windows->holdsFocus(*panelWindow))
            parts.windows->giveFocusBack();
        panelWindow->hide();
    }
    followGlow();
}

// The glow's window is made with the island, unmapped; what it shows is made in the background
// (see IslandWindowFactory).
void IslandController::makeOverlay() {
    overlayWindow = parts.factory.edgeGlow(*glow);
    if (!overlayWindow) {
        Log::info(QStringLiteral("The edge glow's window could not be made; it is not shown"));
        return;
    }
    // The primary screen, as the island shows it: the first one with a size.
    for (const ScreenRecord& screen : parts.windows->screens())
        if (usableRect(screen.geometry)) {
            overlayWindow->setGeometry(screen.geometry.toRect());
            break;
        }
    // Clicks pass through the glow everywhere, always.
    parts.windows->setInputRegion(*overlayWindow, QRegion());
}

// The glow's window is mapped only while the island shows and the glow shows or fades out: a
// screen-wide window costs a screen-wide first frame whenever it is mapped, so it is not kept
// on screen clear. It goes under the panel.
void IslandController::followGlow() {
    if (!parts.windows || !parts.factory) return;
    const bool wanted =
        panelWindow && panelWindow->isVisible() && (glowActive || glowOutWork.isPending());
    if (!overlayWindow || wanted == overlayWindow->isVisible()) return;
    if (!wanted) {
        overlayWindow->hide();
        return;
    }
    // Shaped before it is mapped: without a compositor, an unshaped one would flash black.
    updateOverlayShape();
    overlayWindow->show();
    parts.windows->raise(*overlayWindow);
    parts.windows->raise(*panelWindow);
}

void IslandController::buildPanel(const ScreenRecord& screen) {
    dropPanel();
    const QRectF anchor = islandAnchor(screen);
    const QRectF frame = panelFrame(screen, anchor);
    if (!usableRect(frame)) {
        Log::info(QStringLiteral("The island has no place on ") + screen.name);
        return;
    }
    IslandViewModel::Parts view;
    view.state = &state;
    view.takeover = parts.takeover;
    view.tour = parts.tour;
    view.tourPanel = parts.tourPanel;
    view.notch = anchor.size();
    view.physicalNotch = hasNotch(screen);
    view.actions = parts.actions;
    view.witness = parts.witness;
    viewModel = std::make_unique<IslandViewModel>(std::move(view));
    panelWindow = parts.factory.panel(*viewModel);
    if (!panelWindow) {
        Log::info(QStringLiteral("The island's panel could not be made"));
        viewModel.reset();
        return;
    }
    panelWindow->setGeometry(frame.toAlignedRect());
    builtFor = screen;
    connect(viewModel.get(), &IslandViewModel::drawnFrameChanged, this, [this] { updateMouse(); });
    connect(viewModel.get(), &IslandViewModel::shownChanged, this, [this] { updateMouse(); });
    connect(viewModel.get(), &IslandViewModel::changed, this, [this] { followQuestion(); });
    connect(panelWindow.get(), &QWindow::visibleChanged, this, [this] { followQuestion(); });
    followQuestion();
}

void IslandController::dropPanel() {
    if (!panelWindow) return;
    // The keyboard goes back now unless the new panel takes it over at its show.
    if (parts.windows && parts.windows->holdsFocus(*panelWindow) && !focusWanted.value_or(false))
        parts.windows->giveFocusBack();
    panelWindow->hide();
    panelWindow.reset();
    viewModel.reset();
    followQuestion();
    builtFor.reset();
    panelInput.reset();
    panelBounding.reset();
}

// ---- The question ----

// Only a question the user can see waits for their answer: the panel must be on screen with the
// view in its asking mode (an error, for one, takes the question's place).
void IslandController::followQuestion() {
    const bool now = panelWindow && panelWindow->isVisible() && viewModel && viewModel->shown() &&
                     viewModel->mode() == IslandViewModel::Mode::Confirm;
    if (now == asking) return;
    asking = now;
    askingHandle = now ? state.showingQuestion(AppState::QuestionPlace::island) : nullptr;
}

// ---- Clicks and drawn areas ----

bool IslandController::agentDriving() const {
    if (parts.takeover && parts.takeover->paused()) return false;
    if (parts.takeover && parts.takeover->ixoActing()) return true;
    return state.phase().kind() == Phase::Kind::Acting;
}

void IslandController::updateMouse(std::optional<bool> driving) {
    if (!panelWindow || !viewModel || !parts.windows) return;
    const QRectF drawn = viewModel->drawnFrame();
    const bool good = usableRect(drawn);
    // A null frame is one the view has not reported yet: nothing to say about it.
    if (!good && !drawn.isNull() && !loggedBadFrame)
        Log::info(QStringLiteral("The island's frame is empty or not finite; nothing of it is "
                                 "shown or takes clicks"));
    loggedBadFrame = !good && !drawn.isNull();

    const QRegion input = inputRegion(drawn, driving.value_or(agentDriving()));
    if (panelInput != input) {
        panelInput = input;
        parts.windows->setInputRegion(*panelWindow, input);
    }

    // Without a compositor only the island itself (with the margin that takes clicks, which
    // the server cuts to this shape too) is drawn; with one the whole panel is translucent.
    std::optional<QRegion> bounding;
    if (!good)
        bounding = QRegion();
    else if (!parts.windows->compositing())
        bounding = viewModel->shown() ? inputRegion(drawn, false) : QRegion();
    if (!panelBounding || *panelBounding != bounding) {
        panelBounding = bounding;
        parts.windows->setBoundingShape(*panelWindow, bounding);
    }
}

void IslandController::updateOverlayShape() {
    if (!overlayWindow || !parts.windows) return;
    std::optional<QRegion> bounding;
    if (!parts.windows->compositing()) {
        if (ringShown) {
            // Nothing until the ring has been drawn (the glow tells when).
            bounding = glow->ringRegion();
        } else {
            bounding = QRegion();
        }
    }
    if (!overlayBounding || *overlayBounding != bounding) {
        overlayBounding = bounding;
        parts.windows->setBoundingShape(*overlayWindow, bounding);
    }
}

// ---- Glows ----

void IslandController::updateGlows() {
    const bool paused = parts.takeover && parts.takeover->paused();
    const bool acting = state.phase().kind() == Phase::Kind::Acting;
    const bool active = state.visible() && !paused && (acting || state.taskActive());
    glow->update(active, acting);
    if (glowActive != active) {
        glowActive = active;
        ringWork.cancel();
        glowOutWork.cancel();
        ringShown = false;
        if (active)
            ringWork = WorkItem::after(this, seconds(EdgeGlowView::fadeIn), [this] {
                ringShown = true;
                updateOverlayShape();
            });
        else
            glowOutWork =
                WorkItem::after(this, seconds(EdgeGlowView::fadeOut), [this] { followGlow(); });
        updateOverlayShape();
        followGlow();
    }

    if (acting)
        actedLatch = true;
    else if (!state.taskActive())
        actedLatch = false;
    const bool wanted = state.visible() && actedLatch && !paused;
    if (wanted != cursorWanted) {
        cursorWanted = wanted;
        Q_EMIT cursorGlowWantedChanged(wanted);
    }
}

// ---- Keyboard ----

void IslandController::updateFocus() {
    // The tour's account step types, and Return presses the main button of its welcome, its
    // grants and its end.
    const bool tourKeys = [this] {
        if (!state.tour() || !parts.tour || state.tourTucked()) return false;
        switch (parts.tour->step()) {
        case Onboarding::Step::welcome:
        case Onboarding::Step::account:
        case Onboarding::Step::microphone:
        case Onboarding::Step::accessibility:
        case Onboarding::Step::screen:
        case Onboarding::Step::done:
            return true;
        default:
            return false;
        }
    }();
    const bool wanted = tourKeys || state.typing();
    if (focusWanted == wanted) return;
    focusWanted = wanted;
    if (!panelWindow || !parts.windows) return;
    // A hidden panel takes it at its next show.
    if (wanted) {
        if (panelWindow->isVisible()) parts.windows->takeFocus(*panelWindow);
    } else if (parts.windows->holdsFocus(*panelWindow)) {
        parts.windows->giveFocusBack();
    }
}

} // namespace ixo

#pragma once

#include "base/Clock.h"
#include "base/WorkItem.h"
#include "overlay/IslandActions.h"
#include "overlay/IslandWindows.h"
#include "platform/WindowSystem.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class AppState;
class EdgeGlowView;
class IslandViewModel;
class Onboarding;
class PressWitness;
class UserTakeover;

// The island's windows: the panel that hangs from the top edge of the screen under the pointer
// and shows the island's view, and the click-through overlay over the primary screen that
// shows the edge glow. It shows the panel with the conversation and the welcome tour and puts
// it away 0.6 s after both closed, and the overlay with it only while the edge glow shows or
// fades out. It lets every click outside the drawn island pass to the windows below (all of
// them while the agent drives), gives the panel the keyboard only while something in it needs
// typing or a tour page's Return, and always hands it back, switches the glows, and carries
// typed commands to the assistant.
//
// Without a compositor a transparent pixel of a window shows as black, so each window's drawn
// area is cut to what it really draws (an X bounding shape); with one the windows are simply
// translucent. Made once by the composition root and kept for the life of the process. Main
// thread only.
class IslandController : public QObject {
    Q_OBJECT
public:
    // Every panel's size, in points.
    static constexpr QSizeF panelSize{640, 440};
    // The closed island on a screen without a notch: a pill this wide, as high as the desktop's
    // top panel but at least pillMinimumHeight.
    static constexpr double pillWidth = 184;
    static constexpr double pillMinimumHeight = 28;
    // Clicks this close around the drawn island still reach it.
    static constexpr double clickMargin = 2;
    // The panel stays this long after the island closed, so that a conversation that ends and
    // another that starts at once never take it off the screen.
    static constexpr Clock::Duration hideDelay = std::chrono::milliseconds(600);

    struct Parts {
        // The conversation state: required.
        AppState* state = nullptr;
        // The user's takeover of the mouse and keyboard; none: the user never took over.
        UserTakeover* takeover = nullptr;
        // The welcome tour; none: it never runs.
        Onboarding* tour = nullptr;
        // The tour's panel as the island's view shows it (a TourPanelModel); none: the tour
        // shows an empty panel.
        QObject* tourPanel = nullptr;
        // The desktop and the windows; either none: nothing is shown (logged once).
        std::shared_ptr<WindowSystem> windows;
        IslandWindowFactory factory;
        // What the island's view calls (typedCommands() for the program's assistant).
        IslandActions actions;
        // Tells the user's presses from posted ones for the safety check's "Allow"; none: any
        // press answers.
        std::shared_ptr<PressWitness> witness;
    };

    explicit IslandController(Parts parts, QObject* parent = nullptr);
    ~IslandController() override;

    // The typed-command action: turns typing off, then hands the text to `sendTyped` (the
    // assistant's, which ignores blank text). Holds the state weakly.
    static IslandActions typedCommands(AppState* state,
                                       std::function<void(const QString&)> sendTyped);

    // ---- Where things go (global logical pixels, y downwards) ----
    // The screen has a camera notch: both auxiliary top areas and a top safe-area inset.
    static bool hasNotch(const ScreenRecord& screen);
    // What the closed island covers: the notch where there is one of positive size, else the
    // pill centred at the top edge.
    static QRectF islandAnchor(const ScreenRecord& screen);
    // The panel: panelSize, its top edge on the screen's, centred on the anchor.
    static QRectF panelFrame(const ScreenRecord& screen, const QRectF& anchor);
    // The screen the island opens on: the first whose geometry holds the pointer, else the
    // primary (the first of the list); none for an empty list.
    static std::optional<ScreenRecord> screenFor(const QList<ScreenRecord>& screens,
                                                 std::optional<QPointF> pointer);
    // The part of the panel that takes clicks (panel coordinates): the drawn island grown by
    // clickMargin and kept inside the panel; empty while the agent drives, or for an empty or
    // non-finite island.
    static QRegion inputRegion(const QRectF& drawnIsland, bool agentDriving);

    // ---- What is there now ----
    // The panel, its view and the screen it was built for; none before the first show (or
    // when nothing can be shown).
    QWindow* panel() const { return panelWindow.get(); }
    IslandViewModel* view() const { return viewModel.get(); }
    const std::optional<ScreenRecord>& panelScreen() const { return builtFor; }
    // The overlay over the primary screen and the glow it shows; none without windows.
    QWindow* overlay() const { return overlayWindow.get(); }
    EdgeGlowView* edgeGlow() const { return glow.get(); }
    // The glow that follows the pointer should show: from the agent's first action on, through
    // the speaking and thinking between actions, until the task ends, the island closes or the
    // user takes over.
    bool cursorGlowWanted() const { return cursorWanted; }
    // Puts the shown panel (and the glow's overlay under it) back above every other window,
    // after something of ours went on top of everything, as the agents' dividers do.
    void raise();

    // Puts the shown panel above every other window again, with the keyboard when what it shows
    // takes keys (the tour's typing pages, typing): a launch of the program asked to see it.
    void bringForward();

Q_SIGNALS:
    void cursorGlowWantedChanged(bool wanted);

private:
    void subscribe();
    bool shown() const;
    void setVisible(bool visible);
    void show();
    void hideNow();
    void buildPanel(const ScreenRecord& screen);
    void dropPanel();
    // The click-through and drawn areas; `driving` as computed from the takeover's change, or
    // none to compute it here.
    void updateMouse(std::optional<bool> driving = std::nullopt);
    bool agentDriving() const;
    void updateOverlayShape();
    void updateGlows();
    void followGlow();
    void makeOverlay();
    void updateFocus();
    void copyTucked();
    // Tells the state whether the shown panel presents the pending question now.
    void followQuestion();

    Parts parts;
    AppState& state;
    std::unique_ptr<EdgeGlowView> glow;
    std::unique_ptr<QWindow> overlayWindow;
    // The view goes after the window that shows it.
    std::unique_ptr<IslandViewModel> viewModel;
    std::unique_ptr<QWindow> panelWindow;
    std::optional<ScreenRecord> builtFor;
    WorkItem hideWork;

    // Last values handed on, so that each is written only when it changes. Reset with a panel.
    std::optional<bool> lastShown;
    std::optional<QRegion> panelInput;
    std::optional<std::optional<QRegion>> panelBounding;
    std::optional<std::optional<QRegion>> overlayBounding;
    bool glowActive = false;
    // The glow's fade out, after which its window goes.
    WorkItem glowOutWork;
    // Without a compositor the ring shows once its fade-in is over: a fade there would show as
    // black turning into colour.
    bool ringShown = false;
    WorkItem ringWork;
    std::optional<bool> focusWanted;
    bool actedLatch = false;
    bool cursorWanted = false;
    // Held while the panel is on screen asking the pending question.
    std::shared_ptr<void> askingHandle;
    bool asking = false;
    bool loggedNoWindows = false;
    bool loggedBadFrame = false;
};

} // namespace ixo

#pragma once

#include "accessibility/AX.h"
#include "base/Clock.h"
#include "base/WorkItem.h"
#include "platform/DesktopWindows.h"
#include "tour/Onboarding.h"

#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class SettingsGuideModel;
class Timer;
class WindowSystem;

// Makes the guide's two windows; the UI library builds the real ones (Qt Quick windows showing
// the card and the ring over the guide's model). Both stay outside the window manager's care
// (override-redirect on X11), on top, never take the keyboard, and have an alpha channel over a
// transparent background; the ring takes no clicks either.
struct SettingsGuideWindowFactory {
    std::function<std::unique_ptr<QWindow>(SettingsGuideModel& model)> card;
    std::function<std::unique_ptr<QWindow>(SettingsGuideModel& model)> ring;

    explicit operator bool() const { return card && ring; }
};

// The card that stands beside the desktop's settings window while a permission step of the
// tour has it open, telling the user, as the application, what to do there; and the green ring
// around our own row in the settings list once the accessibility service finds it. When the
// tour sees the grant it thanks the user and goes 1.4 s later. Where the desktop has no
// settings page for the grant, the card shows on its own under the island.
//
// Rectangles are global logical pixels, origin at the top left of the primary screen, y down,
// as the window list, the accessibility service and the windows all measure them.
// Main thread only; the search for the row runs on the accessibility thread.
class SettingsGuide : public QObject {
    Q_OBJECT

public:
    static constexpr double cardWidth = 296;
    static constexpr double cardHeight = 136;
    // The card follows the settings window this often.
    static constexpr Clock::Duration followInterval = seconds(0.2);
    // The thank-you stays this long.
    static constexpr Clock::Duration thanksShown = seconds(1.4);
    // A row that cannot be found (or read) is looked for again at most this often.
    static constexpr Clock::Duration searchInterval = seconds(1.0);
    // Elements a search for our row looks at, and parents it climbs from the label.
    static constexpr int searchBudget = 1500;
    static constexpr int climbLimit = 6;

    struct Services {
        // The settings program's windows.
        std::shared_ptr<DesktopWindows> windows;
        // Screens, and the windows' drawn and clickable areas.
        std::shared_ptr<WindowSystem> windowSystem;
        // Reads the settings program's list; none: no ring.
        std::shared_ptr<AX> ax;
        // Whether other applications' controls can be read now.
        std::function<bool()> trusted;
        // Where the island is drawn, for the card on its own; none: the top of the screen.
        std::function<std::optional<QRectF>()> island;
        // None: nothing is shown, the guide only keeps its state (tests).
        SettingsGuideWindowFactory windowFactory;
        // The name our row shows in the list: the application's name, "Ixo" when it has none.
        QString appName;
        // The settings program the desktop opens for a step's grant; empty when it has none
        // (see settingsProgramOnThisDesktop()).
        std::function<QString(Onboarding::Step)> settingsProgram;
    };

    explicit SettingsGuide(Services services, QObject* parent = nullptr);
    ~SettingsGuide() override;

    SettingsGuideModel& model() { return *cardModel; }

    // Shows the card for the permission step `step` beside the window of the settings program
    // that the desktop opens for it (Services::settingsProgram), or on its own where there is
    // none.
    void show(Onboarding::Step step);
    // Shows the card for the permission step `step` and follows the settings window whose
    // WM_CLASS is one of `windowClasses` (see windowClassesFor(): the program's own name first,
    // which is what the card's words go by); none: the desktop opened no settings for it, and
    // the card shows under the island. Cancels a pending hide.
    void show(Onboarding::Step step, const QStringList& windowClasses);
    // The grant of `step` came through: when the card is for that step, it thanks the user, the
    // ring goes at once and everything 1.4 s later. Otherwise nothing.
    void done(Onboarding::Step step);
    // Hides card and ring at once and stops following.
    void hide();

    bool isShowing() const { return showing; }
    // Where the card and the ring are on screen; none while they are not shown.
    std::optional<QRectF> cardFrame() const { return cardAt; }
    std::optional<QRectF> ringFrame() const { return ringAt; }

    // ---- Placement and search rules, for any thread ----

    // The WM_CLASS names of the windows of a settings program (as the permission probes start
    // it): its own name, and for GNOME's settings its application id as well.
    static QStringList windowClassesFor(const QString& program);
    // The program this desktop's permission probes start for the step's settings page (as
    // XDG_CURRENT_DESKTOP names the desktop and the programs installed); empty for none.
    static QString settingsProgramOnThisDesktop(Onboarding::Step step);
    // The settings window among `listed` (front to back): the first shown one that is wider
    // than 300 and taller than 200.
    static std::optional<ListedWindow> settingsWindow(const std::vector<ListedWindow>& listed);
    // The card beside the settings window `window` on a screen whose free area is `visible`:
    // to its right, else to its left, else inside its lower right corner; level with `row` when
    // one is known and the card stands beside the window; kept 8 inside the free area's top and
    // bottom.
    static QRectF cardBeside(const QRectF& window, const QRectF& visible,
                             const std::optional<QRectF>& row);
    // The card on its own: centred under the island, or near the top of `visible` without one.
    static QRectF cardAlone(const std::optional<QRectF>& island, const QRectF& visible);
    // The ring's window around a row: 6 wider on each side, 5 taller.
    static QRectF ringAround(const QRectF& row);

    // On the accessibility thread: our row in the settings list under `window`. A breadth-first
    // search of at most 1500 elements for static text showing `name` exactly, then a climb of at
    // most 6 parents to the first that looks like a list row (more than 3 times the label's
    // width, less than 80 high, not lower than the label); a parent 80 or more high, one that
    // cannot be read or the end of the climb leaves the label itself. Null when no label is
    // found or it has no frame.
    static AX::Element findRow(const AX& ax, const AX::Element& window, const QString& name);

private:
    struct Search;
    void build();
    void follow();
    std::optional<QRectF> pointAtRow(qint64 pid);
    void showCard(const QRectF& frame);
    void hideCard();
    void showRing(const QRectF& frame);
    void hideRing();

    Services parts;
    SettingsGuideModel* cardModel = nullptr;
    Timer* followTimer = nullptr;
    WorkItem hideWork;
    QStringList classes;
    bool showing = false;
    // The row was found and its finding logged; forgotten when it is lost or at a new show.
    bool rowFound = false;
    std::unique_ptr<QWindow> cardWindow;
    std::unique_ptr<QWindow> ringWindow;
    std::optional<QRectF> cardAt;
    std::optional<QRectF> ringAt;
    // Shared with the search jobs on the accessibility thread.
    std::shared_ptr<Search> search;
};

} // namespace ixo

#pragma once

#include "assistant/AppState.h"
#include "base/WorkItem.h"
#include "overlay/Animation.h"
#include "overlay/BirdPalette.h"
#include "overlay/DisplayLink.h"
#include "overlay/IslandActions.h"
#include "overlay/IslandRows.h"
#include "overlay/IxoRibbonView.h"
#include "overlay/IxoVoiceView.h"
#include "overlay/SpringValue.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>

namespace ixo {

class PressWitness;

class Onboarding;
class UserTakeover;

// The island's springs.
namespace IslandMotion {
inline Spring expand() {
    return Spring::fromResponse(0.46, 0.67);
}
inline Spring morph() {
    return Spring::fromResponse(0.5, 0.75);
}
inline Spring collapse() {
    return Spring::fromResponse(0.34, 0.85);
}
// The rows' quick re-layout (the Wait button coming and going).
inline Spring snappy() {
    return Spring::fromResponse(0.25, 0.85);
}
} // namespace IslandMotion

// Everything the island at the top of the screen shows, worked out from the conversation
// state, the user-takeover watcher and the welcome tour: its mode, its size and outline, the
// bird's mood, the voice indicator's mode, the ribbon, the rows' texts and the typed command.
// Its springs run on a DisplayLink, so the QML view binds to values that already move; the
// view only lays them out. The QML reports back the island's drawn rectangle (drawnFrame) and
// the height of the mode's content.
//
// The panel makes one for each view it builds, so what lives here (open, the typed text, the
// field's focus) starts fresh with every new panel. Main thread only.
class IslandViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QRectF drawnFrame READ drawnFrame WRITE setDrawnFrame NOTIFY drawnFrameChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

    // ---- Derived values, recomputed on every change of what the island reads ----
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(ixo::IslandViewModel::Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(double width READ width NOTIFY changed)
    // The fixed height, or -1 while the content decides (expanded).
    Q_PROPERTY(double fixedHeight READ fixedHeight NOTIFY changed)
    Q_PROPERTY(bool spread READ spread NOTIFY changed)
    Q_PROPERTY(int mood READ moodValue NOTIFY changed)
    Q_PROPERTY(int voice READ voiceValue NOTIFY changed)
    Q_PROPERTY(bool hearingYou READ hearingYou NOTIFY changed)
    Q_PROPERTY(bool ribbonShown READ ribbonShown NOTIFY changed)
    // The ribbon's voice; it keeps the last one while the ribbon fades out.
    Q_PROPERTY(int ribbonVoice READ ribbonVoiceValue NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString automationTitle READ automationTitle NOTIFY changed)
    Q_PROPERTY(QString automationSubtitle READ automationSubtitle CONSTANT)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY changed)
    // Under the question once its Allow came from posted input (an input sharer, a remote
    // desktop, a software keyboard as much as the agent): the answer must come from this
    // computer's own mouse or keyboard. Empty otherwise.
    Q_PROPERTY(QString confirmRefusal READ confirmRefusal NOTIFY changed)
    Q_PROPERTY(QString pausedTitle READ pausedTitle NOTIFY changed)
    Q_PROPERTY(QString pausedSubtitle READ pausedSubtitle NOTIFY changed)
    Q_PROPERTY(bool waitShown READ waitShown NOTIFY changed)
    Q_PROPERTY(double contentLeft READ contentLeft NOTIFY changed)
    Q_PROPERTY(double contentRight READ contentRight NOTIFY changed)
    Q_PROPERTY(double contentTop READ contentTop NOTIFY changed)
    Q_PROPERTY(double contentBottom READ contentBottom NOTIFY changed)
    Q_PROPERTY(double earsPadding READ earsPadding NOTIFY changed)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY typedChanged)
    Q_PROPERTY(QColor sendColor READ sendColor NOTIFY typedChanged)

    // ---- The QML's reports and the user's input ----
    // Height of the mode's content, padding included, as laid out at the target width.
    Q_PROPERTY(
        double contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(QString typed READ typed WRITE setTyped NOTIFY typedChanged)
    // The typed-command field has (or should take) the keyboard focus.
    Q_PROPERTY(bool fieldFocused READ fieldFocused WRITE setFieldFocused NOTIFY fieldFocusedChanged)

    // ---- What is on screen now: the springs' values, every frame ----
    Q_PROPERTY(double shownWidth READ shownWidth NOTIFY frameChanged)
    Q_PROPERTY(double shownHeight READ shownHeight NOTIFY frameChanged)
    Q_PROPERTY(double shownTopRadius READ shownTopRadius NOTIFY frameChanged)
    Q_PROPERTY(double shownBottomRadius READ shownBottomRadius NOTIFY frameChanged)
    Q_PROPERTY(double earsOpacity READ earsOpacity NOTIFY frameChanged)
    Q_PROPERTY(double islandOpacity READ islandOpacity NOTIFY frameChanged)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity NOTIFY frameChanged)
    Q_PROPERTY(double ribbonOpacity READ ribbonOpacity NOTIFY frameChanged)
    Q_PROPERTY(double contentOpacity READ contentOpacity NOTIFY frameChanged)
    Q_PROPERTY(double waitOpacity READ waitOpacity NOTIFY frameChanged)
    Q_PROPERTY(double recordingDotOpacity READ recordingDotOpacity NOTIFY frameChanged)
    Q_PROPERTY(double recordingDotScale READ recordingDotScale NOTIFY frameChanged)

    // ---- Fixed layout numbers ----
    Q_PROPERTY(QSizeF panelSize READ panelSize CONSTANT)
    Q_PROPERTY(double notchWidth READ notchWidth CONSTANT)
    Q_PROPERTY(double notchHeight READ notchHeight CONSTANT)
    Q_PROPERTY(double earWidth READ earWidth CONSTANT)
    Q_PROPERTY(double ribbonHeight READ ribbonHeight CONSTANT)
    Q_PROPERTY(double ribbonBottomPadding READ ribbonBottomPadding CONSTANT)
    Q_PROPERTY(double shadowRadius READ shadowRadius CONSTANT)
    Q_PROPERTY(double shadowOffsetY READ shadowOffsetY CONSTANT)
    Q_PROPERTY(double recordingDotInset READ recordingDotInset CONSTANT)
    Q_PROPERTY(double recordingDotSize READ recordingDotSize CONSTANT)
    // Around the dot, room for its glow.
    Q_PROPERTY(double recordingGlowMargin READ recordingGlowMargin CONSTANT)
    Q_PROPERTY(ixo::PillButtonStyle pillStyle READ pillStyle CONSTANT)
    Q_PROPERTY(ixo::IslandLooks looks READ looks CONSTANT)
    // The state the bird, the voice indicator and the ribbon read their levels from.
    Q_PROPERTY(ixo::AppState* appState READ appState CONSTANT)
    // The tour's panel model (a TourPanelModel), or none.
    Q_PROPERTY(QObject* tourPanel READ tourPanel CONSTANT)
    Q_PROPERTY(QColor greenFill READ greenFill CONSTANT)
    Q_PROPERTY(QColor quietFill READ quietFill CONSTANT)
    Q_PROPERTY(QString recordingTip READ recordingTip CONSTANT)
    Q_PROPERTY(QString fieldPlaceholder READ fieldPlaceholder CONSTANT)
    Q_PROPERTY(QString allowLabel READ allowLabel CONSTANT)
    Q_PROPERTY(QString stopLabel READ stopLabel CONSTANT)
    Q_PROPERTY(QString carryOnLabel READ carryOnLabel CONSTANT)
    Q_PROPERTY(QString waitLabel READ waitLabel CONSTANT)

public:
    // First match wins, in this order: an error, a question, typing, the user holding the
    // controls during a task, the tour, a running automation, else live.
    enum class Mode { Message, Confirm, Typing, Paused, Tour, Automation, Live };
    Q_ENUM(Mode)

    struct Parts {
        AppState* state = nullptr;
        UserTakeover* takeover = nullptr; // may be null: nobody takes over
        Onboarding* tour = nullptr;       // may be null: no tour pages to show
        QObject* tourPanel = nullptr;     // the tour's pages; may be null: an empty panel
        QSizeF notch;                     // the notch, or the pill under the desktop's bar
        bool physicalNotch = false;       // a real camera notch: closed, the shape stays opaque
        IslandActions actions;
        // Tells the user's own press from posted input: only the user's answers a safety
        // check yes. None: any press does (no agent acts on this desktop).
        std::shared_ptr<PressWitness> witness;
    };

    static constexpr double ear = 36;
    static constexpr double lip = 10;
    static constexpr double tourWidth = 456;
    static constexpr double tourCorner = 32;
    // The typed command is given the field's focus this long after typing turns on.
    static constexpr double focusDelaySeconds = 0.15;

    explicit IslandViewModel(Parts parts, QObject* parent = nullptr);
    ~IslandViewModel() override;

    QRectF drawnFrame() const { return frame; }
    // An empty or non-finite rectangle keeps the current one.
    void setDrawnFrame(const QRectF& frame);
    // The conversation is visible or the tour runs.
    bool shown() const;

    bool open() const { return isOpen; }
    Mode mode() const { return current.mode; }
    // Open with a mode other than live: the panel below the ears shows.
    bool expanded() const { return isOpen && current.mode != Mode::Live; }
    double width() const;
    // Nothing while expanded: the content decides.
    std::optional<double> height() const;
    double fixedHeight() const { return height().value_or(-1); }
    // The height the island takes: the fixed one, or the ears, ribbon and content stacked.
    double targetHeight() const;
    std::optional<RibbonVoice> ribbon() const;
    double topRadius() const;
    double bottomRadius() const;
    bool spread() const { return isOpen && current.mode == Mode::Tour; }
    BirdMood mood() const;
    VoiceMode voice() const;
    bool hearingYou() const;
    int moodValue() const { return int(mood()); }
    int voiceValue() const { return int(voice()); }
    bool ribbonShown() const { return ribbon().has_value(); }
    int ribbonVoiceValue() const { return int(lastRibbon); }
    bool recording() const;

    QString message() const { return current.message; }
    QString automationTitle() const;
    QString automationSubtitle() const { return IslandRows::automationSubtitle(); }
    QString confirmMessage() const;
    QString confirmRefusal() const;
    static inline const QString ownHandsOnly =
        QStringLiteral("Ixo takes this answer only from this computer's own mouse or keyboard.");
    // The answer was the user's own, but came while Ixo was busy on the desktop.
    static inline const QString busyWhenAnswered =
        QStringLiteral("Ixo was busy on your screen when you answered, so it didn't count. "
                       "Please answer again.");
    QString pausedTitle() const;
    QString pausedSubtitle() const;
    bool waitShown() const;
    double contentLeft() const;
    double contentRight() const;
    double contentTop() const;
    double contentBottom() const;
    double earsPadding() const { return spread() ? 12 : 0; }

    double contentHeight() const { return reportedContentHeight; }
    void setContentHeight(double height);

    QString typed() const { return typedText; }
    void setTyped(const QString& text);
    bool sendEnabled() const { return !typedText.isEmpty(); }
    QColor sendColor() const;
    bool fieldFocused() const { return focused; }
    void setFieldFocused(bool focused);

    // The springs' values at the time of the last frame (or change).
    double shownWidth() const { return springs[W].at(now); }
    double shownHeight() const { return springs[H].at(now); }
    double shownTopRadius() const { return std::max(0.0, springs[Top].at(now)); }
    double shownBottomRadius() const { return std::max(0.0, springs[Bottom].at(now)); }
    double earsOpacity() const { return unit(springs[Ears].at(now)); }
    double islandOpacity() const { return unit(springs[Opacity].at(now)); }
    double shadowOpacity() const { return std::max(0.0, springs[Shadow].at(now)); }
    double ribbonOpacity() const { return unit(springs[Ribbon].at(now)); }
    double contentOpacity() const { return unit(springs[Content].at(now)); }
    double waitOpacity() const { return unit(springs[Wait].at(now)); }
    double recordingDotOpacity() const;
    double recordingDotScale() const;
    // Whether any spring still moves or the recording dot pulses: the display link runs.
    bool isAnimating() const { return link.isRunning(); }

    QSizeF panelSize() const { return {640, 440}; }
    double notchWidth() const { return parts.notch.width(); }
    double notchHeight() const { return parts.notch.height(); }
    double earWidth() const { return ear; }
    double ribbonHeight() const { return 10; }
    double ribbonBottomPadding() const { return 2; }
    double shadowRadius() const { return 14; }
    double shadowOffsetY() const { return 5; }
    double recordingDotInset() const { return 7; }
    double recordingDotSize() const { return IslandRows::recordingDotSize; }
    double recordingGlowMargin() const { return 3 * IslandRows::recordingGlowRadius / 2; }
    PillButtonStyle pillStyle() const { return {}; }
    IslandLooks looks() const { return {}; }
    AppState* appState() const { return state; }
    QObject* tourPanel() const { return parts.tourPanel; }
    QColor greenFill() const;
    QColor quietFill() const;
    QString recordingTip() const { return IslandRows::recordingTip(); }
    QString fieldPlaceholder() const { return QStringLiteral("Type a command and press Return"); }
    QString allowLabel() const { return QStringLiteral("Allow"); }
    QString stopLabel() const { return QStringLiteral("Stop"); }
    QString carryOnLabel() const { return QStringLiteral("Carry on"); }
    QString waitLabel() const { return QStringLiteral("Wait"); }

    // Sends the typed text: empties the field, then hands the text to the actions, whether
    // or not it is blank (whoever receives it drops blank commands).
    Q_INVOKABLE void submit();
    // The pending question's two answers; each question is answered once.
    Q_INVOKABLE void allow();
    Q_INVOKABLE void deny();
    // The user-takeover row's buttons.
    Q_INVOKABLE void carryOn();
    Q_INVOKABLE void wait();
    Q_INVOKABLE void stopTask();

Q_SIGNALS:
    void drawnFrameChanged();
    void shownChanged();
    void changed();
    void typedChanged();
    void contentHeightChanged();
    void fieldFocusedChanged();
    void frameChanged();

private:
    // The question whose Allow was refused, as posted input or because Ixo itself was
    // acting; it stays open.
    void refused(const ConfirmationRequest& request, bool whileActing);
    // Paused by the mouse alone, without a take-over.
    bool nudged() const;
    enum Channel { W, H, Top, Bottom, Ears, Opacity, Shadow, Ribbon, Content, Wait, Dot, Channels };

    struct Derived {
        Mode mode = Mode::Live;
        QString message;
        QString automation;
        friend bool operator==(const Derived&, const Derived&) = default;
    };

    static double unit(double v) { return std::clamp(v, 0.0, 1.0); }
    Derived derive() const;
    // Recomputes the mode and moves every spring toward its new target; the change of open
    // rides on expand or collapse, everything else on morph.
    void refresh();
    void retarget(std::optional<Spring> spring, bool modeChanged);
    void onTick(double t);
    void followTyping();
    // Keeps the witness watching the desktop's presses while a safety check waits.
    void watchForAnswer();

    Parts parts;
    QPointer<AppState> state;
    QPointer<UserTakeover> takeover;
    QPointer<Onboarding> tour;
    QRectF frame;
    bool isOpen = false;
    bool wasShown = false;
    Derived current;
    RibbonVoice lastRibbon = RibbonVoice::you;
    bool wasTyping = false;
    bool wasRecording = false;
    double recordingSince = 0;
    double reportedContentHeight = 0;
    QString typedText;
    bool focused = false;
    WorkItem focusWork;
    std::shared_ptr<void> answerWatch;
    // When the safety check on screen now was put there (Clock's monotonic time).
    Clock::Duration askedAt{};
    QUuid refusedQuestion;
    bool refusedWhileActing = false;
    std::array<SpringValue, Channels> springs;
    double now = 0;
    DisplayLink link;
};

} // namespace ixo

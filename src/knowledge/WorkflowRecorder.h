#pragma once

#include "accessibility/AX.h"
#include "base/Clock.h"
#include "base/WorkItem.h"
#include "knowledge/BrowserPage.h"
#include "knowledge/ConversationWorkflows.h"
#include "knowledge/Recording.h"
#include "platform/DesktopSnapshot.h"
#include "platform/InputWatch.h"
#include "platform/PrivateBrowsing.h"
#include "platform/ShownWindows.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class Worker;

// Records a workflow the user teaches by showing it: their clicks, keys and typing, the
// applications and browser pages they move through, the program's own steps, and screenshots
// at the start, at each click (the click point ringed) and after the program's steps. The
// result is a Recording, saved as "recording.json" beside its frames in a folder of its own.
//
// Input comes from the recorder's own watch of the desktop's mouse and keyboard; the input the
// program posts itself is left out. Each input event keeps the time it arrived, while what it
// acted on is read from the accessibility service off the main thread; the events are then
// added in the order the input came, so a slow look-up never reorders them.
//
// Typed text: X11 has no secure input mode, so the element with the keyboard focus is read for
// the keys that type something: each key starts a read, or joins the one still under way for
// the keys just before it. When the element changes while text is pending, the pending text
// becomes its event first. Characters typed into a password field, or where no text field is
// known to have the focus, are never kept: such typing is recorded as "User typed a password
// into … (not recorded)" or "User typed text (not recorded)". The read comes after the key, so
// two races are closed: a key typed right after a click, a named key, a shortcut or a switch
// is read only once focusSettle has passed since that input (the application has moved its
// focus by then), and a read that found the focused element only after such input that came
// later counts as unknown (it may describe where the focus went next). A read that found it
// before, and answers after that input, still names the keys' field: a fast typist who Tabs
// on before the service answers keeps what was typed. Typed text never reaches the log.
//
// Input is ordered and stamped by when the desktop took it in (InputEvent::arrived), so a main
// thread that handles it late, all at once, still sees a key come before the Tab after it.
//
// Nothing of a private window goes in: not its title, screen, clicks, keys or typing, nor the
// program's own steps and screens there. Every event asks PrivateBrowsing::isPrivateWindow, with
// the X title and, where that carries no mark (the Chromium family), the window's accessible
// name: read for the window in front at the start and at each change of window, and with the
// element for clicks and typing. Input left out becomes one "User worked in a private window
// (not recorded)" for each run of it; a window not looked at by the time the recording stops
// counts as private. A window of the Chromium family whose name can't be read (the browser was
// started before the session's accessibility was on, or does not answer) can't be checked, and
// is left out the same way, noted as such.
//
// A click belongs to the application whose window is under the pointer (the window manager's
// stacking says which), not to whichever window on the accessibility bus holds the point: a
// browser window off the bus may lie over it. Every screenshot shows the whole screen, so the
// part of it that a left-out window shows is blanked before the frame is drawn and written:
// the rest of the screen still teaches, and a left-out window beside the taught one shows
// nothing. A frame whose windows could not be judged in time is not written at all. The
// program's own screens come as the agent's JPEG, whose geometry the recorder does not know:
// such a screen is kept only when no left-out window is shown at the time, else dropped.
//
// The main thread never waits: look-ups run on the accessibility thread, screenshots on the
// capture's worker, and ringing, JPEG encoding and every file operation on the `files` worker.
// Folders are 0700, files 0600 and written atomically. Made by whoever owns the teaching
// (the workflow coordinator); main thread only.
class WorkflowRecorder final : public QObject {
    Q_OBJECT

public:
    // One screenshot: the image, the part of the desktop it shows (global logical pixels) and
    // logical pixels per image pixel.
    struct Screenshot {
        QImage image;
        QRectF bounds;
        double scale = 1;
    };
    // Takes a screenshot of the screen now, at most 1600 pixels wide; nothing when it fails.
    using Capture = std::function<QCoro::Task<std::optional<Screenshot>>()>;
    // Reads the page of the browser in front; nothing for other applications, private windows
    // and pages that cannot be read.
    using PageSource = std::function<QCoro::Task<std::optional<BrowserPage::Page>>()>;

    struct Parts {
        // The recorder's own watch (a watch has one handler); none: no user input is recorded.
        std::shared_ptr<InputWatch> input;
        // Describes the elements clicked and typed into; none: events without elements.
        std::shared_ptr<AX> ax;
        // The application in front, for switches; none: no switches are recorded. The recorder
        // follows its looks while it lives.
        std::shared_ptr<DesktopSnapshot> desktop;
        // None: no page events.
        PageSource page;
        // None: no screenshots of the screen (the program's own screens are still kept).
        Capture capture;
        // Rings, encodes and writes the frames and the recording; none: a worker of its own.
        std::shared_ptr<Worker> files;
        // The windows shown on the screen, top first; none: clicks go to the element the
        // accessibility service finds, and frames are kept whole.
        ShownWindowLister windows;
        // This process: clicks on its elements, keys while it is in front and its own
        // activation are not recorded. 0: QCoreApplication::applicationPid().
        qint64 ownPid = 0;
    };

    // What stop() hands back: the recording and its folder.
    struct Stopped {
        Recording recording;
        QString folder;
    };

    // Screenshots without a click point at most this often (clicks are never held back).
    static constexpr Clock::Duration screenGap = seconds(0.8);
    // The program's own screens at most this often.
    static constexpr Clock::Duration ixoScreenGap = seconds(1.2);
    // A page check runs this long after the last click, shortcut, Return or switch.
    static constexpr Clock::Duration pageCheckDelay = seconds(1.0);
    // Keys typed this soon after a click, a shortcut, a named key or a switch have their
    // focused element read only once this much time has passed since it.
    static constexpr Clock::Duration focusSettle = seconds(0.15);
    // The longest wait for the accessibility service to describe a clicked or focused element.
    static constexpr Clock::Duration lookupLimit = seconds(3);
    // Frames are stored at most this wide, as JPEG of this quality.
    static constexpr int frameWidth = 1280;
    static constexpr double frameQuality = 0.72;
    // The ring around a click point: its square's side and line width.
    static constexpr double ringSize = 36;
    static constexpr double ringLine = 4;

    explicit WorkflowRecorder(Parts parts, QObject* parent = nullptr);
    ~WorkflowRecorder() override;

    bool isRecording() const { return recording.has_value(); }
    // The open recording; none while idle.
    const std::optional<Recording>& current() const { return recording; }
    // Input events still waiting for their look-up (or for one before them).
    std::size_t pendingInput() const { return steps.size(); }
    // Typed characters not yet turned into an event.
    bool hasPendingTyping() const { return !typed.isEmpty(); }

    // Opens a new recording in a new folder "rec-" + 8 hex digits inside `recordingsFolder`
    // and starts capturing. A recording still open is dropped and its folder deleted.
    void start(const QString& title, const QString& recordingsFolder);
    // Closes the open recording, saves it (in the background) and hands it back; none when
    // idle. Input still being looked up is recorded with what is known of it.
    std::optional<Stopped> stop();
    // Stops capturing, deletes the recording's folder and forgets the recording.
    void cancel();
    // Deletes the folder of a recording that stop() handed back (`Stopped::folder`), after the
    // writes queued before; only a real folder (not a link) right inside the recordings folder.
    void discard(const QString& folder);
    // Gives the open recording a new title; nothing while idle.
    void rename(const QString& title);
    // Adds the spoken lines at or after the recording's start as `speech` events and sorts
    // the events by time (earlier events first at equal times). Writes nothing to disk.
    static void merge(const QList<ConversationWorkflows::TranscriptLine>& lines,
                      Recording& recording);

    // One of the program's own steps ("clicked button “Send”"): pending typing becomes its
    // event first, then "Ixo " + text with the control.
    void noteIxo(const QString& text, const std::optional<AXInfo>& control);
    // The screen after one of the program's steps, JPEG as base64: kept unchanged as a frame,
    // at most one every 1.2 s; invalid base64 is dropped.
    void noteIxoScreen(const QByteArray& jpegBase64);

    // ---- Stateless parts, public for tests ----

    // The image redrawn at most frameWidth wide, with the ring around `point` (image pixels,
    // origin top left) when given. Null for a null image. Any thread.
    static QImage annotate(const QImage& image, std::optional<QPointF> point);
    // The address as a recording keeps it: the cleaned address (PlaceStore::clean), else
    // only its scheme, host and path; none for an address without a scheme, a data or script
    // address, or one longer than 500 characters even so.
    static std::optional<QString> recordableAddress(const QString& url);
    // "Ctrl+Alt+Shift+Super+" in that order for the modifiers held, then the key's name (a
    // single character upper-cased).
    static QString shortcutText(Modifiers modifiers, const QString& label);
    // A new recording id: "rec-" and 8 lower-case hexadecimal digits.
    static QString newID();

Q_SIGNALS:
    // A frame file was written (or could not be): its name.
    void frameWritten(const QString& name, bool written);
    // "recording.json" was written (or could not be) into `folder`.
    void saved(const QString& folder, bool written);

private:
    struct Step;
    struct Shot;
    struct Found;
    struct FocusRead;

    void onInput(const InputEvent& event);
    void onFrontChanged();
    void enqueue(std::shared_ptr<Step> step);
    void drain(bool force = false);
    void apply(Step& step);
    void applyClick(Step& step);
    void applyKey(Step& step);
    void flushTyped();
    void add(RecordedEvent::Source source, const QString& text,
             std::optional<AXInfo> control = std::nullopt,
             std::optional<QString> frame = std::nullopt, std::optional<QDateTime> at = {});
    // Allocates the next frame name (and moves lastFrameAt); the file's full path in `file`.
    QString allocateFrame(QString* file);
    std::shared_ptr<Shot> snapshotStart();
    void startShot(const std::shared_ptr<Shot>& shot);
    void schedulePageCheck(Clock::Duration sinceInput = {});
    void checkPage();
    void pageRead(std::uint64_t generation, const std::optional<BrowserPage::Page>& page);
    void stopMonitoring();
    void dropRecording();
    void removeFolder(const QString& folder, const QString& parent);
    QString windowSuffix(const Step& step) const;
    // Looks at the window in front of a start or switch: private or not. The step waits for
    // the answer where the X title cannot tell.
    void lookUpWindow(const std::shared_ptr<Step>& step);
    static QCoro::Task<void> windowNameTask(QPointer<WorkflowRecorder> self,
                                            std::shared_ptr<Step> step, std::shared_ptr<AX> ax);
    void applyStart(Step& step);
    // Whether the step's input went to a window that is left out, by the element's own window,
    // else the window in front: the note that stands for it, or null.
    const QString* leftOut(const Step& step) const;
    // Puts in the note, once for a run of left-out input.
    void noteLeftOut(const QString& note);
    void lookUp(const std::shared_ptr<Step>& step);
    void lookedUp(const std::shared_ptr<Step>& step, std::optional<AXInfo> info, qint64 pid);

    static QCoro::Task<Found> locateTask(std::shared_ptr<AX> ax, std::optional<QPointF> point,
                                         ShownWindowLister windows = {}, qint64 ownPid = 0);
    // The left-out areas now, on the accessibility thread; none when they could not be told in
    // time. Empty at once without a window list.
    QCoro::Task<std::optional<QRegion>> areasNow() const;
    static QCoro::Task<void> ixoScreenTask(QPointer<WorkflowRecorder> self,
                                           QCoro::Task<std::optional<QRegion>> areas,
                                           QByteArray jpeg, QDateTime at, std::uint64_t generation);
    void keepIxoScreen(const QByteArray& jpeg, const QDateTime& at);
    static QCoro::Task<void> lookUpTask(QPointer<WorkflowRecorder> self, std::shared_ptr<Step> step,
                                        std::shared_ptr<AX> ax);
    static QCoro::Task<void> readFocusTask(QPointer<WorkflowRecorder> self,
                                           std::shared_ptr<FocusRead> read, std::shared_ptr<AX> ax,
                                           Clock::Duration wait);
    void movedFocus(Step& step);
    static QCoro::Task<void> shootTask(QPointer<WorkflowRecorder> self, Capture capture,
                                       QCoro::Task<std::optional<QRegion>> areas,
                                       std::weak_ptr<Worker> files, std::shared_ptr<Shot> shot);
    static QCoro::Task<void> pageTask(QPointer<WorkflowRecorder> self, PageSource source,
                                      std::uint64_t generation);

    Parts parts;
    std::shared_ptr<Worker> files;
    Listeners::Subscription frontWatch;

    std::optional<Recording> recording;
    QString folder;
    QString parentFolder;
    // Counts recordings, so that look-ups and reads of an earlier one are not applied to it.
    std::uint64_t generation = 0;
    std::deque<std::shared_ptr<Step>> steps;

    QString typed;
    // The pending characters are kept (a text field that is not a password field has the
    // focus); otherwise `typed` holds one placeholder per character.
    bool typedKept = false;
    std::optional<AXInfo> typedTarget;
    QDateTime typedStartedAt;

    int frameCount = 0;
    // On the monotonic clock; carries over from one recording to the next.
    std::optional<Clock::Duration> lastFrameAt;
    std::optional<QString> lastPage;
    WorkItem pageCheck;

    // The last application seen in front, and whether its window is a private one (as far as
    // the steps applied so far tell).
    std::optional<DesktopSnapshot::Front> lastFront;
    bool frontPrivate = false;
    // It is left out because it is a browser window that can't be checked.
    bool frontUnchecked = false;
    // The left-out note that stands for the input left out since; empty when none does.
    QString leftOutNoted;
    // When the last input that may move the focus came.
    std::optional<Clock::Duration> lastMoverAt;
    // The read of the focused element under way, which keys typed now join; none once it
    // answered or something that may move the focus came.
    std::shared_ptr<FocusRead> focusRead;
    // The last press, for click counts.
    struct Press {
        Clock::Duration at{};
        QPointF where;
        int button = 0;
        int count = 0;
    };
    std::optional<Press> lastPress;
};

} // namespace ixo

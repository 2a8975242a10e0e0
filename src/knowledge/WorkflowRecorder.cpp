#include "knowledge/WorkflowRecorder.h"

#include "base/Async.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Worker.h"
#include "knowledge/LeftOutWindows.h"
#include "knowledge/PlaceStore.h"
#include "platform/JpegEncoder.h"
#include "platform/PrivateBrowsing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <variant>

namespace ixo {

namespace {

using Source = RecordedEvent::Source;

// Stands for one character typed where characters are not kept.
const QChar hiddenCharacter = QChar(0x2022);

constexpr qsizetype titleLimit = 200;
constexpr qsizetype addressLimit = 500;

QString cut(const QString& text) {
    return Text::truncated(Text::trimmed(text), titleLimit);
}

// Whether typing into `target` may be kept: a known text field that is not a password field.
bool keepsCharacters(const std::optional<AXInfo>& target) {
    return target && !target->secure && target->isTextInput();
}

// Two reads of the focused element name the same one. The frame is left out: a text area
// grows as it is typed into.
bool sameTarget(const std::optional<AXInfo>& a, const std::optional<AXInfo>& b) {
    if (!a || !b) return !a && !b;
    return a->app == b->app && a->bundleID == b->bundleID && a->window == b->window &&
           a->role == b->role && a->subrole == b->subrole && a->label == b->label &&
           a->identifier == b->identifier && a->secure == b->secure;
}

QString arrow(InputEvent::Named named) {
    switch (named) {
    case InputEvent::Named::left:
        return QStringLiteral("\u2190");
    case InputEvent::Named::right:
        return QStringLiteral("\u2192");
    case InputEvent::Named::down:
        return QStringLiteral("\u2193");
    case InputEvent::Named::up:
        return QStringLiteral("\u2191");
    default:
        return QStringLiteral("an arrow key");
    }
}

bool isArrow(InputEvent::Named named) {
    return named == InputEvent::Named::left || named == InputEvent::Named::right ||
           named == InputEvent::Named::up || named == InputEvent::Named::down;
}

// Whether a window is private: by its X title and its process, or where the X title carries no
// mark (the Chromium family's), by its accessible name.
bool isPrivate(const QString& xTitle, const std::optional<QString>& accessibleName, qint64 pid) {
    if (PrivateBrowsing::isPrivateWindow(xTitle, pid)) return true;
    return accessibleName && PrivateBrowsing::isPrivateWindow(*accessibleName, pid);
}

constexpr Modifiers shortcutModifiers = Modifier::control | Modifier::option | Modifier::command;

int doubleClickInterval() {
    const QStyleHints* hints = qGuiApp ? QGuiApplication::styleHints() : nullptr;
    return hints ? hints->mouseDoubleClickInterval() : 400;
}

int doubleClickDistance() {
    const QStyleHints* hints = qGuiApp ? QGuiApplication::styleHints() : nullptr;
    return hints ? hints->mouseDoubleClickDistance() : 5;
}

// The JPEG of a drawn frame; empty when encoding fails.
QByteArray jpegOf(const QImage& image) {
    if (image.isNull()) return {};
    const QImage pixels = image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    JpegEncoder encoder;
    const QByteArrayView jpeg =
        encoder.encode(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(),
                       int(std::lround(WorkflowRecorder::frameQuality * 100)));
    return jpeg.toByteArray();
}

} // namespace

// One input event (or one of the program's own steps, or a switch) on its way into the
// recording, in the order it came. Input that needs a look-up waits for it.
struct WorkflowRecorder::Step {
    // `started`: the recording's first step; `switched`: another application came to the front;
    // `retitled`: another window of the same application did.
    enum class Kind : std::uint8_t { click, key, ixo, started, switched, retitled };
    Kind kind = Kind::key;
    std::uint64_t generation = 0;
    QDateTime at;
    Clock::Duration monotonicAt{};
    bool ready = false;
    bool applied = false;

    // Clicks: where, which button, how many in a row, and the screenshot taken for it.
    QPointF point;
    int button = 1;
    int clicks = 1;
    std::shared_ptr<Shot> shot;
    // Keys.
    InputEvent key;
    // What the look-up found (the element and its process), and which look-up it was.
    bool focused = false;
    std::optional<AXInfo> info;
    qint64 pid = 0;
    // Clicks: the window under the pointer, as the one decision judged it.
    std::optional<PrivateBrowsing::Verdict> window;
    // The program's own steps.
    QString text;
    std::optional<AXInfo> control;
    // The start and switches: the window in front (none: nothing, or the program's own), and
    // whether it is left out: a private one, or (`windowUnchecked`) a browser window that can't
    // be checked.
    std::optional<DesktopSnapshot::Front> front;
    bool windowPrivate = false;
    bool windowUnchecked = false;
};

// A screenshot on its way to a frame file: taken at once, written once its step decided
// whether it is wanted and under which name.
struct WorkflowRecorder::Shot {
    std::optional<QPointF> mark;
    Completion decided;
    // Empty: not wanted (a click on the program's own window, a dropped recording).
    QString file;
    QString name;

    void decide(QString path, QString frame) {
        file = std::move(path);
        name = std::move(frame);
        decided.complete();
    }
};

struct WorkflowRecorder::Found {
    std::optional<AXInfo> info;
    qint64 pid = 0;
    // When the service named the element (monotonic); none when nothing was found.
    std::optional<Clock::Duration> foundAt;
    // A click with the window list: what the one decision says of the window under the pointer.
    std::optional<PrivateBrowsing::Verdict> window;
};

// One read of the focused element, shared by the keys typed while it is under way: they all
// went where the focus was when the read began, as nothing that moves the focus came between.
struct WorkflowRecorder::FocusRead {
    std::vector<std::shared_ptr<Step>> keys;
    // When the first input that may move the focus came after these keys (monotonic).
    std::optional<Clock::Duration> nextMoverAt;
};

WorkflowRecorder::WorkflowRecorder(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)) {
    if (!parts.ownPid) parts.ownPid = QCoreApplication::applicationPid();
    files = parts.files ? parts.files : std::make_shared<Worker>(QStringLiteral("ixo.recorder"));
    if (parts.desktop) frontWatch = parts.desktop->onRefreshed([this] { onFrontChanged(); });
}

WorkflowRecorder::~WorkflowRecorder() {
    frontWatch.reset();
    stopMonitoring();
}

QString WorkflowRecorder::newID() {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return QStringLiteral("rec-") + uuid.left(8).toLower();
}

// ---- Starting and stopping ---------------------------------------------------------------------

void WorkflowRecorder::start(const QString& title, const QString& recordingsFolder) {
    stopMonitoring();
    // An open recording is replaced; nothing else will ever save or delete its folder.
    if (recording) dropRecording();

    const QString id = newID();
    ++generation;
    parentFolder = QDir::cleanPath(recordingsFolder);
    folder = parentFolder + QLatin1Char('/') + id;
    files->post([path = folder] {
        const FileIO::WriteResult made = FileIO::ensurePrivateFolder(path);
        if (!made) Log::info(QStringLiteral("Recorder: ") + made.error);
    });

    Recording opened;
    opened.id = id;
    opened.title = title;
    opened.startedAt = Clock::now().toUTC();
    recording = std::move(opened);
    frameCount = 0;
    typed.clear();
    typedKept = false;
    typedTarget.reset();
    lastPage.reset();
    lastPress.reset();
    lastMoverAt.reset();
    focusRead.reset();
    steps.clear();

    frontPrivate = false;
    frontUnchecked = false;
    leftOutNoted.clear();

    // The window in front is looked at before anything of it goes in: "Started in", the
    // starting screen and the first page wait for that.
    lastFront = parts.desktop ? parts.desktop->current().front : std::nullopt;
    auto first = std::make_shared<Step>();
    first->kind = Step::Kind::started;
    if (lastFront && lastFront->pid != parts.ownPid) first->front = lastFront;
    first->shot = snapshotStart();
    lookUpWindow(first);
    enqueue(first);

    if (parts.input) {
        const bool watching =
            parts.input->start([self = QPointer<WorkflowRecorder>(this)](const InputEvent& event) {
                if (self) self->onInput(event);
            });
        if (!watching)
            Log::info(QStringLiteral("Recorder: the mouse and keyboard cannot be watched: ") +
                      parts.input->unavailableReason());
    }
    Log::info(QStringLiteral("Recording workflow "), Log::Private(Text::quoted(title)));
}

std::optional<WorkflowRecorder::Stopped> WorkflowRecorder::stop() {
    if (!recording || folder.isEmpty()) return std::nullopt;
    // Input still being looked up goes in with what is known of it.
    drain(true);
    flushTyped();
    stopMonitoring();
    Recording closed = std::move(*recording);
    recording.reset();
    const QString where = std::exchange(folder, QString());
    closed.endedAt = Clock::now().toUTC();
    closed.sortEvents();
    ++generation;

    const QByteArray data = closed.toFile();
    files->post([self = QPointer<WorkflowRecorder>(this), where, data, worker = files.get()] {
        const FileIO::WriteResult written = FileIO::writeAtomically(
            where + QLatin1Char('/') + Recording::fileName, data, FileIO::PrivateFile);
        if (!written) Log::info(QStringLiteral("Recorder: ") + written.error);
        worker->toMainThread([self, where, ok = written.ok] {
            if (self) Q_EMIT self->saved(where, ok);
        });
    });
    Log::info(QStringLiteral("Recorded ") + QString::number(closed.events.size()) +
                  QStringLiteral(" events for "),
              Log::Private(Text::quoted(closed.title)));
    return Stopped{std::move(closed), where};
}

void WorkflowRecorder::cancel() {
    if (!recording) return;
    stopMonitoring();
    dropRecording();
}

void WorkflowRecorder::discard(const QString& where) {
    if (!where.isEmpty() && !parentFolder.isEmpty()) removeFolder(where, parentFolder);
}

void WorkflowRecorder::rename(const QString& title) {
    if (recording) recording->title = title;
}

void WorkflowRecorder::merge(const QList<ConversationWorkflows::TranscriptLine>& lines,
                             Recording& recording) {
    for (const auto& line : lines) {
        if (line.at < recording.startedAt) continue;
        QString label = QStringLiteral("Ixo's result");
        if (line.role == QLatin1String("user"))
            label = QStringLiteral("User said");
        else if (line.role == QLatin1String("assistant"))
            label = QStringLiteral("Ixo said");
        RecordedEvent event;
        event.at = line.at.toUTC();
        event.source = Source::speech;
        event.text = label + QStringLiteral(": ") + Text::quoted(line.text);
        recording.events.push_back(std::move(event));
    }
    recording.sortEvents();
}

void WorkflowRecorder::stopMonitoring() {
    if (parts.input) parts.input->stop();
    pageCheck.cancel();
}

// Forgets the open recording and deletes its folder with whatever was written into it.
void WorkflowRecorder::dropRecording() {
    for (const auto& step : steps)
        if (step->shot && !step->shot->decided.isDone()) step->shot->decide({}, {});
    steps.clear();
    recording.reset();
    typed.clear();
    typedTarget.reset();
    ++generation;
    const QString where = std::exchange(folder, QString());
    if (!where.isEmpty()) removeFolder(where, parentFolder);
}

// Removes a recording's folder on the files worker (after the writes queued before), only when
// it is a real folder (not a link) right inside the recordings folder.
void WorkflowRecorder::removeFolder(const QString& path, const QString& parent) {
    files->post([path, parent] {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) return;
        const QString inside = QFileInfo(parent).canonicalFilePath();
        if (info.isSymLink() || !info.isDir() || inside.isEmpty() ||
            QFileInfo(info.absolutePath()).canonicalFilePath() != inside) {
            Log::info(QStringLiteral("Recorder: left a recording folder that is not one of its "
                                     "own: ") +
                      path);
            return;
        }
        if (!QDir(path).removeRecursively())
            Log::info(QStringLiteral("Recorder: could not remove the recording folder ") + path);
    });
}

// ---- The program's own steps ------------------------------------------------------------------

void WorkflowRecorder::noteIxo(const QString& text, const std::optional<AXInfo>& control) {
    if (!recording) return;
    // What the program did in a private window is as private as what the user did there.
    if (const QString* note = control ? LeftOutWindows::noteFor(*control, 0) : nullptr) {
        noteLeftOut(*note);
        return;
    }
    auto step = std::make_shared<Step>();
    step->kind = Step::Kind::ixo;
    step->text = text;
    step->control = control;
    step->ready = true;
    enqueue(std::move(step));
}

void WorkflowRecorder::noteIxoScreen(const QByteArray& jpegBase64) {
    if (!recording || folder.isEmpty()) return;
    const Clock::Duration now = Clock::instance().monotonicNow();
    if (lastFrameAt && now - *lastFrameAt <= ixoScreenGap) return;
    // Nothing of a private window is kept, its screen least of all.
    if (frontPrivate) return;
    const auto decoded =
        QByteArray::fromBase64Encoding(jpegBase64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return;
    if (!parts.windows) {
        keepIxoScreen(decoded.decoded, Clock::now().toUTC());
        return;
    }
    // The screen is kept only when no left-out window is shown beside the one in front.
    lastFrameAt = now;
    ixoScreenTask(this, areasNow(), decoded.decoded, Clock::now().toUTC(), generation);
}

QCoro::Task<void> WorkflowRecorder::ixoScreenTask(QPointer<WorkflowRecorder> self,
                                                  QCoro::Task<std::optional<QRegion>> areas,
                                                  QByteArray jpeg, QDateTime at,
                                                  std::uint64_t forGeneration) {
    const std::optional<QRegion> hidden = co_await std::move(areas);
    if (!self || !self->recording || self->generation != forGeneration) co_return;
    if (!hidden || !hidden->isEmpty() || self->frontPrivate) co_return;
    self->keepIxoScreen(jpeg, at);
}

void WorkflowRecorder::keepIxoScreen(const QByteArray& jpeg, const QDateTime& at) {
    QString file;
    const QString name = allocateFrame(&file);
    files->post(
        [self = QPointer<WorkflowRecorder>(this), file, name, data = jpeg, worker = files.get()] {
            const bool ok = FileIO::writeAtomically(file, data, FileIO::PrivateFile).ok;
            worker->toMainThread([self, name, ok] {
                if (self) Q_EMIT self->frameWritten(name, ok);
            });
        });
    add(Source::context, QStringLiteral("Screen after Ixo's step"), std::nullopt, name, at);
    checkPage();
}

// ---- Input -------------------------------------------------------------------------------------

void WorkflowRecorder::onInput(const InputEvent& event) {
    if (!recording || event.ours) return;
    auto step = std::make_shared<Step>();
    step->generation = generation;
    // When the desktop took the event in: a main thread that handles it late must not move it
    // past what came after it (the focus moving on, above all).
    const Clock::Duration now = Clock::instance().monotonicNow();
    const Clock::Duration late = event.arrived
                                     ? std::max(Clock::Duration::zero(), now - *event.arrived)
                                     : Clock::Duration::zero();
    step->monotonicAt = now - late;
    step->at = Clock::now()
                   .addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(late).count())
                   .toUTC();

    if (event.kind == InputEvent::Kind::mouseDown) {
        if (event.button != 1 && event.button != 3) return;
        // Click counts as the desktop counts them: the same button again within the
        // double-click interval and distance.
        const auto interval = std::chrono::milliseconds(doubleClickInterval());
        int count = 1;
        if (lastPress && lastPress->button == event.button &&
            step->monotonicAt - lastPress->at <= interval &&
            (event.location - lastPress->where).manhattanLength() <= doubleClickDistance())
            count = lastPress->count + 1;
        lastPress = Press{step->monotonicAt, event.location, event.button, count};

        step->kind = Step::Kind::click;
        step->point = event.location;
        step->button = event.button;
        step->clicks = count;
        step->shot = std::make_shared<Shot>();
        step->shot->mark = event.location;
        startShot(step->shot);
        movedFocus(*step);
        enqueue(step);
        lookUp(step);
        return;
    }
    if (event.kind != InputEvent::Kind::keyDown || isModifier(event.key)) return;
    // Keys meant for the program's own window are not the user's teaching.
    if (parts.desktop) {
        const auto front = parts.desktop->current().front;
        if (front && front->pid == parts.ownPid) return;
    }
    const bool shortcut = bool(event.modifiers & shortcutModifiers);
    const bool typing =
        !shortcut && event.named == InputEvent::Named::none && !event.text.isEmpty();
    if (!shortcut && event.named == InputEvent::Named::none && !typing) return;
    step->kind = Step::Kind::key;
    step->key = event;
    step->focused = typing;
    step->ready = !typing;
    if (!typing && event.named != InputEvent::Named::backspace) movedFocus(*step);
    enqueue(step);
    if (typing) lookUp(step);
}

// Clicks, shortcuts, named keys and switches may move the keyboard focus.
void WorkflowRecorder::movedFocus(Step& step) {
    lastMoverAt = step.monotonicAt;
    // Keys typed from now on are not joined to the read under way: they may go elsewhere.
    if (focusRead) {
        if (!focusRead->nextMoverAt) focusRead->nextMoverAt = step.monotonicAt;
        focusRead.reset();
    }
}

void WorkflowRecorder::onFrontChanged() {
    if (!recording || !parts.desktop) return;
    const auto front = parts.desktop->current().front;
    if (!front) {
        lastFront.reset();
        return;
    }
    // A new title in the same application is no switch, but it may be another window of it, a
    // private one among them: that is looked at again.
    const bool sameApplication =
        lastFront && lastFront->application == front->application && lastFront->pid == front->pid;
    if (sameApplication && lastFront->title == front->title) return;
    lastFront = front;
    auto step = std::make_shared<Step>();
    step->kind = sameApplication ? Step::Kind::retitled : Step::Kind::switched;
    step->monotonicAt = Clock::instance().monotonicNow();
    step->at = Clock::now().toUTC();
    if (front->pid != parts.ownPid) step->front = front;
    if (!sameApplication) movedFocus(*step);
    lookUpWindow(step);
    enqueue(std::move(step));
}

QString WorkflowRecorder::windowSuffix(const Step& step) const {
    // A private window is named by its application alone.
    if (!step.front || step.windowPrivate) return {};
    const QString title = cut(step.front->title);
    if (title.isEmpty()) return {};
    return QStringLiteral(" \u2014 window ") + Text::quoted(title);
}

void WorkflowRecorder::lookUpWindow(const std::shared_ptr<Step>& step) {
    step->generation = generation;
    step->ready = true;
    if (!step->front) return;
    const DesktopSnapshot::Front& front = *step->front;
    step->windowPrivate = isPrivate(front.title, std::nullopt, front.pid);
    if (step->windowPrivate) return;
    // The Chromium family marks a private window in its accessible name alone; without the
    // service to read it, such a window can't be checked.
    if (!parts.ax || front.pid <= 0) {
        step->windowUnchecked = PrivateBrowsing::judge(front.title, std::nullopt, front.pid) ==
                                PrivateBrowsing::Verdict::unchecked;
        step->windowPrivate = step->windowUnchecked;
        return;
    }
    step->ready = false;
    windowNameTask(this, step, parts.ax);
}

QCoro::Task<void> WorkflowRecorder::windowNameTask(QPointer<WorkflowRecorder> self,
                                                   std::shared_ptr<Step> step,
                                                   std::shared_ptr<AX> ax) {
    const qint64 pid = step->front->pid;
    // The window's name, and the program as the accessibility service knows it (empty when the
    // application is not on the bus at all).
    using Looked = std::pair<std::optional<QString>, QString>;
    std::function<Looked()> job = [ax, pid]() -> Looked {
        const auto app = ax->backend().applicationWithPid(pid);
        if (!app || !app->element) return {};
        const AX::Element window = ax->element(app->element, AX::Attribute::FocusedWindow);
        if (!window) return {std::nullopt, app->executable};
        return {ax->string(window, AX::Attribute::Title), app->executable};
    };
    const Looked late;
    const Looked looked = co_await ax->offMain<Looked>(
        job, late, lookupLimit, QStringLiteral("reading the window in front for the recorder"));
    if (!self || step->applied || step->generation != self->generation) co_return;
    const auto& [name, program] = looked;
    const PrivateBrowsing::Verdict verdict =
        PrivateBrowsing::judge(step->front->title, name, pid, program);
    step->windowUnchecked = verdict == PrivateBrowsing::Verdict::unchecked;
    step->windowPrivate = verdict != PrivateBrowsing::Verdict::ordinary;
    step->ready = true;
    self->drain();
}

void WorkflowRecorder::noteLeftOut(const QString& note) {
    // Typing still pending went to the window before.
    flushTyped();
    if (leftOutNoted != note) add(Source::context, note);
}

void WorkflowRecorder::enqueue(std::shared_ptr<Step> step) {
    step->generation = generation;
    if (!step->at.isValid()) {
        step->at = Clock::now().toUTC();
        step->monotonicAt = Clock::instance().monotonicNow();
    }
    steps.push_back(std::move(step));
    drain();
}

// Applies the steps at the front of the line that are ready; `force`: all of them.
void WorkflowRecorder::drain(bool force) {
    while (!steps.empty() && (steps.front()->ready || force)) {
        const std::shared_ptr<Step> step = steps.front();
        steps.pop_front();
        // A window that was not looked at in time may be a private one.
        if (!step->ready && step->front) step->windowPrivate = true;
        step->ready = true;
        step->applied = true;
        apply(*step);
    }
}

void WorkflowRecorder::apply(Step& step) {
    switch (step.kind) {
    case Step::Kind::click:
        applyClick(step);
        return;
    case Step::Kind::key:
        applyKey(step);
        return;
    case Step::Kind::ixo:
        flushTyped();
        add(Source::ixo, QStringLiteral("Ixo ") + step.text, step.control, std::nullopt, step.at);
        return;
    case Step::Kind::started:
        applyStart(step);
        return;
    case Step::Kind::switched: {
        frontPrivate = step.windowPrivate;
        frontUnchecked = step.windowUnchecked;
        if (!step.front) return;
        flushTyped();
        const QString name =
            step.front->application.isEmpty() ? QStringLiteral("an app") : step.front->application;
        add(Source::context, QStringLiteral("Switched to ") + name + windowSuffix(step),
            std::nullopt, std::nullopt, step.at);
        schedulePageCheck(Clock::instance().monotonicNow() - step.monotonicAt);
        return;
    }
    case Step::Kind::retitled:
        frontPrivate = step.windowPrivate;
        frontUnchecked = step.windowUnchecked;
        return;
    }
}

void WorkflowRecorder::applyStart(Step& step) {
    frontPrivate = step.windowPrivate;
    frontUnchecked = step.windowUnchecked;
    if (step.front) {
        const QString name =
            step.front->application.isEmpty() ? QStringLiteral("an app") : step.front->application;
        add(Source::context, QStringLiteral("Started in ") + name + windowSuffix(step),
            std::nullopt, std::nullopt, step.at);
    }
    if (step.shot) {
        if (frontPrivate) {
            step.shot->decide({}, {});
        } else {
            QString file;
            const QString frame = allocateFrame(&file);
            step.shot->decide(file, frame);
            add(Source::context, QStringLiteral("Starting screen"), std::nullopt, frame, step.at);
        }
    }
    checkPage();
}

const QString* WorkflowRecorder::leftOut(const Step& step) const {
    // A click whose window under the pointer was judged: that window decides.
    if (step.window) return LeftOutWindows::noteFor(*step.window);
    if (step.info) {
        if (const QString* note = LeftOutWindows::noteFor(*step.info, step.pid)) return note;
    }
    // Without an element, or in an element of the application in front: the window in front.
    const bool front = !step.info || !lastFront || step.pid == 0 || step.pid == lastFront->pid;
    if (!front || !frontPrivate) return nullptr;
    return frontUnchecked ? &LeftOutWindows::uncheckedNote : &LeftOutWindows::privateNote;
}

void WorkflowRecorder::applyClick(Step& step) {
    flushTyped();
    // A click that lands on the program's own window (a click-through overlay, the island)
    // is not part of the task being shown.
    if (step.info && step.pid && step.pid == parts.ownPid) {
        step.shot->decide({}, {});
        return;
    }
    // Nothing of a private window: neither the element nor the screen.
    if (const QString* note = leftOut(step)) {
        step.shot->decide({}, {});
        noteLeftOut(*note);
        return;
    }
    QString verb = QStringLiteral("clicked");
    if (step.button == 3)
        verb = QStringLiteral("right-clicked");
    else if (step.clicks > 1)
        verb = QStringLiteral("double-clicked");
    const QString description = step.info ? step.info->summary()
                                          : QStringLiteral("at %1, %2")
                                                .arg(qint64(std::trunc(step.point.x())))
                                                .arg(qint64(std::trunc(step.point.y())));
    QString file;
    const QString frame = allocateFrame(&file);
    step.shot->decide(file, frame);
    add(Source::user, QStringLiteral("User ") + verb + QLatin1Char(' ') + description, step.info,
        frame, step.at);
    schedulePageCheck(Clock::instance().monotonicNow() - step.monotonicAt);
}

void WorkflowRecorder::applyKey(Step& step) {
    const InputEvent& key = step.key;
    const Clock::Duration since = Clock::instance().monotonicNow() - step.monotonicAt;
    const auto pressed = [&](const QString& what) {
        add(Source::user, QStringLiteral("User pressed ") + what, std::nullopt, std::nullopt,
            step.at);
    };
    if (const QString* note = leftOut(step)) {
        noteLeftOut(*note);
        return;
    }
    if (key.modifiers & shortcutModifiers) {
        flushTyped();
        pressed(shortcutText(key.modifiers, key.label));
        schedulePageCheck(since);
        return;
    }
    if (isArrow(key.named)) {
        flushTyped();
        pressed(arrow(key.named));
        return;
    }
    switch (key.named) {
    case InputEvent::Named::enter:
        flushTyped();
        pressed(QStringLiteral("Return"));
        schedulePageCheck(since);
        return;
    case InputEvent::Named::tab:
        flushTyped();
        pressed(QStringLiteral("Tab"));
        return;
    case InputEvent::Named::escape:
        flushTyped();
        pressed(QStringLiteral("Esc"));
        return;
    case InputEvent::Named::backspace:
        if (typed.isEmpty()) {
            pressed(QStringLiteral("BackSpace"));
        } else {
            // The last character as a reader sees it, not half of a pair.
            const qsizetype count = Text::graphemeCount(typed);
            typed = Text::prefix(typed, count - 1);
        }
        return;
    default:
        break;
    }
    if (key.text.isEmpty()) return;
    // Typing into the program's own window is not recorded.
    if (step.pid && step.pid == parts.ownPid) return;
    // The focus moved while text was pending: what was typed so far belongs to the element
    // before.
    if (!typed.isEmpty() && !sameTarget(step.info, typedTarget)) flushTyped();
    if (typed.isEmpty()) {
        typedTarget = step.info;
        typedStartedAt = step.at;
        typedKept = keepsCharacters(typedTarget);
    }
    if (typedKept)
        typed += key.text;
    else
        typed += QString(Text::graphemeCount(key.text), hiddenCharacter);
}

void WorkflowRecorder::flushTyped() {
    if (typed.isEmpty()) return;
    const QString suffix =
        typedTarget ? QStringLiteral(" into ") + typedTarget->summary() : QString();
    QString text;
    if (typedTarget && typedTarget->secure)
        text = QStringLiteral("User typed a password") + suffix + QStringLiteral(" (not recorded)");
    else if (!typedKept)
        text = QStringLiteral("User typed text") + suffix + QStringLiteral(" (not recorded)");
    else
        text = QStringLiteral("User typed ") + Text::quoted(typed) + suffix;
    if (recording) add(Source::user, text, typedTarget, std::nullopt, typedStartedAt);
    typed.clear();
    typedTarget.reset();
    typedKept = false;
}

void WorkflowRecorder::add(Source source, const QString& text, std::optional<AXInfo> control,
                           std::optional<QString> frame, std::optional<QDateTime> at) {
    if (!recording) return;
    leftOutNoted = text == LeftOutWindows::privateNote || text == LeftOutWindows::uncheckedNote
                       ? text
                       : QString();
    RecordedEvent event;
    event.at = at ? *at : Clock::now().toUTC();
    event.source = source;
    event.text = text;
    event.control = std::move(control);
    event.frame = std::move(frame);
    recording->events.push_back(std::move(event));
}

QString WorkflowRecorder::shortcutText(Modifiers modifiers, const QString& label) {
    QString text;
    if (modifiers & Modifier::control) text += QStringLiteral("Ctrl+");
    if (modifiers & Modifier::option) text += QStringLiteral("Alt+");
    if (modifiers & Modifier::shift) text += QStringLiteral("Shift+");
    if (modifiers & Modifier::command) text += QStringLiteral("Super+");
    text += Text::graphemeCount(label) == 1 ? label.toUpper() : label;
    return text;
}

// ---- Look-ups ---------------------------------------------------------------------------------

void WorkflowRecorder::lookUp(const std::shared_ptr<Step>& step) {
    if (!parts.ax) {
        lookedUp(step, std::nullopt, 0);
        return;
    }
    if (!step->focused) {
        lookUpTask(this, step, parts.ax);
        return;
    }
    // A key typed while the focus is being read for the keys before it waits for that read.
    if (focusRead) {
        focusRead->keys.push_back(step);
        return;
    }
    focusRead = std::make_shared<FocusRead>();
    focusRead->keys.push_back(step);
    // A key typed right after something that moves the focus is looked up once the
    // application has had time to move it, so that the read does not find the element before.
    Clock::Duration wait{};
    if (lastMoverAt)
        wait = std::max(Clock::Duration::zero(),
                        *lastMoverAt + focusSettle - Clock::instance().monotonicNow());
    readFocusTask(this, focusRead, parts.ax, wait);
}

QCoro::Task<WorkflowRecorder::Found> WorkflowRecorder::locateTask(std::shared_ptr<AX> ax,
                                                                  std::optional<QPointF> point,
                                                                  ShownWindowLister windows,
                                                                  qint64 ownPid) {
    std::function<Found()> job = [ax, point, windows, ownPid] {
        const AX::Located located = ax->locate(point);
        Found found{located.info, located.pid, located.foundAt, std::nullopt};
        // A click on the program's own window is told by the element alone.
        if (!point || !windows || (found.pid && found.pid == ownPid)) return found;
        const auto shown = windows();
        const auto under = shown ? windowAt(*shown, *point, ownPid) : std::nullopt;
        if (!under) return found;
        // The element found belongs to another application's window than the one the pointer
        // is over (that one is not on the bus): the click is that window's, element unknown.
        if (!under->pid || under->pid != found.pid) {
            found.info.reset();
            found.pid = under->pid;
        }
        found.window = found.info && found.info->window && !found.info->window->isEmpty()
                           ? PrivateBrowsing::judge(under->title, found.info->window, under->pid,
                                                    found.info->bundleID.value_or(QString()))
                           : LeftOutWindows::judge(*ax, *under);
        return found;
    };
    const QString what = point ? QStringLiteral("reading a clicked element for the recorder")
                               : QStringLiteral("reading the focused element for the recorder");
    // Every argument named: GCC 12 destroys temporaries of a co_await expression twice.
    const Found late;
    const Found found = co_await ax->offMain<Found>(job, late, lookupLimit, what);
    co_return found;
}

QCoro::Task<void> WorkflowRecorder::lookUpTask(QPointer<WorkflowRecorder> self,
                                               std::shared_ptr<Step> step, std::shared_ptr<AX> ax) {
    const std::optional<QPointF> point = step->point;
    QCoro::Task<Found> locating =
        locateTask(std::move(ax), point, self ? self->parts.windows : ShownWindowLister(),
                   self ? self->parts.ownPid : 0);
    const Found found = co_await std::move(locating);
    if (!self) co_return;
    if (!step->applied && step->generation == self->generation) step->window = found.window;
    self->lookedUp(step, found.info, found.pid);
}

QCoro::Task<void> WorkflowRecorder::readFocusTask(QPointer<WorkflowRecorder> self,
                                                  std::shared_ptr<FocusRead> read,
                                                  std::shared_ptr<AX> ax, Clock::Duration wait) {
    if (wait > Clock::Duration::zero()) {
        const bool waited = co_await sleepFor(wait);
        Q_UNUSED(waited);
        if (!self) co_return;
    }
    const std::optional<QPointF> focus;
    QCoro::Task<Found> locating = locateTask(std::move(ax), focus);
    Found found = co_await std::move(locating);
    if (!self) co_return;
    if (self->focusRead == read) self->focusRead.reset();
    // The read names where the keys went only when the focus was found before anything that
    // may move it came after them; a read that found it later may describe where it went next,
    // so the keys' field counts as unknown and their characters are not kept.
    if (!found.foundAt || (read->nextMoverAt && *found.foundAt >= *read->nextMoverAt)) {
        found.info.reset();
        found.pid = 0;
    }
    for (const std::shared_ptr<Step>& key : read->keys)
        self->lookedUp(key, found.info, found.pid);
}

void WorkflowRecorder::lookedUp(const std::shared_ptr<Step>& step, std::optional<AXInfo> info,
                                qint64 pid) {
    if (step->applied || step->generation != generation) return;
    step->info = std::move(info);
    step->pid = pid;
    step->ready = true;
    drain();
}

// ---- Frames ------------------------------------------------------------------------------------

QString WorkflowRecorder::allocateFrame(QString* file) {
    lastFrameAt = Clock::instance().monotonicNow();
    ++frameCount;
    const QString name = QStringLiteral("frame-%1.jpg").arg(frameCount, 3, 10, QLatin1Char('0'));
    if (file) *file = folder + QLatin1Char('/') + name;
    return name;
}

// The starting screen, taken now unless the last frame was taken less than screenGap ago; it
// gets its name once the window in front is known not to be private.
std::shared_ptr<WorkflowRecorder::Shot> WorkflowRecorder::snapshotStart() {
    if (folder.isEmpty()) return nullptr;
    const Clock::Duration now = Clock::instance().monotonicNow();
    if (lastFrameAt && now - *lastFrameAt < screenGap) return nullptr;
    auto shot = std::make_shared<Shot>();
    startShot(shot);
    return shot;
}

void WorkflowRecorder::startShot(const std::shared_ptr<Shot>& shot) {
    if (!parts.capture) {
        // Nothing to draw from: the frame keeps its name and never gets a file.
        return;
    }
    shootTask(this, parts.capture, areasNow(), files, shot);
}

namespace {

QCoro::Task<std::optional<QRegion>> readyAreas(std::optional<QRegion> areas) {
    co_return areas;
}

} // namespace

QCoro::Task<std::optional<QRegion>> WorkflowRecorder::areasNow() const {
    // A plain function, not a coroutine: offMain() gets a job built here (see AX::offMain).
    if (!parts.windows) return readyAreas(QRegion());
    const ShownWindowLister windows = parts.windows;
    const qint64 own = parts.ownPid;
    if (!parts.ax) {
        const auto shown = windows();
        if (!shown) return readyAreas(QRegion());
        AX quiet(nullptr);
        return readyAreas(LeftOutWindows::areas(quiet, *shown, own));
    }
    std::shared_ptr<AX> ax = parts.ax;
    std::function<std::optional<QRegion>()> job = [ax, windows, own]() -> std::optional<QRegion> {
        const auto shown = windows();
        // No window list: nothing is known to be left out.
        if (!shown) return QRegion();
        return LeftOutWindows::areas(*ax, *shown, own);
    };
    return ax->offMain<std::optional<QRegion>>(
        job, std::nullopt, lookupLimit,
        QStringLiteral("judging the windows on the screen for the recorder"));
}

QCoro::Task<void> WorkflowRecorder::shootTask(QPointer<WorkflowRecorder> self, Capture capture,
                                              QCoro::Task<std::optional<QRegion>> areas,
                                              std::weak_ptr<Worker> files,
                                              std::shared_ptr<Shot> shot) {
    std::optional<Screenshot> taken;
    try {
        QCoro::Task<std::optional<Screenshot>> pending = capture();
        taken = co_await std::move(pending);
    } catch (...) {
        taken.reset();
    }
    // The windows were judged while the screen was taken.
    const std::optional<QRegion> hidden = co_await std::move(areas);
    Completion decided = shot->decided;
    co_await decided;
    const QString file = shot->file;
    const QString name = shot->name;
    if (file.isEmpty()) co_return;
    // Windows that could not be judged in time may be private ones: no pixel of the screen is
    // kept then.
    if (!taken || taken->image.isNull() || !hidden) {
        if (self) Q_EMIT self->frameWritten(name, false);
        co_return;
    }
    LeftOutWindows::blank(taken->image, taken->bounds, taken->scale, *hidden);
    std::optional<QPointF> point;
    if (shot->mark && taken->scale > 0)
        point = QPointF((shot->mark->x() - taken->bounds.x()) / taken->scale,
                        (shot->mark->y() - taken->bounds.y()) / taken->scale);
    std::function<bool()> job = [image = std::move(taken->image), point, file] {
        const QByteArray jpeg = jpegOf(annotate(image, point));
        if (jpeg.isEmpty()) return false;
        return FileIO::writeAtomically(file, jpeg, FileIO::PrivateFile).ok;
    };
    // The worker's owner decides how long it lives: a frame whose worker went is dropped.
    std::optional<QCoro::Task<bool>> writing;
    if (const std::shared_ptr<Worker> worker = files.lock())
        writing.emplace(worker->run<bool>(std::move(job)));
    if (!writing) co_return;
    const bool written = co_await std::move(*writing);
    if (self) Q_EMIT self->frameWritten(name, written);
}

QImage WorkflowRecorder::annotate(const QImage& image, std::optional<QPointF> point) {
    if (image.isNull() || image.width() <= 0) return {};
    const double f = std::min(double(frameWidth) / image.width(), 1.0);
    const int width = std::max(1, int(f * image.width()));
    const int height = std::max(1, int(f * image.height()));
    QImage drawn(width, height, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(0, 0, width, height), image);
    if (point && std::isfinite(point->x()) && std::isfinite(point->y())) {
        const QRectF ring(f * point->x() - ringSize / 2, f * point->y() - ringSize / 2, ringSize,
                          ringSize);
        QColor colour = QColor::fromRgbF(1.0f, 0.15f, 0.2f);
        colour.setAlphaF(0.95f);
        painter.setPen(QPen(colour, ringLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        colour.setAlphaF(0.25f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(ring);
    }
    painter.end();
    return drawn;
}

// ---- Pages -------------------------------------------------------------------------------------

void WorkflowRecorder::schedulePageCheck(Clock::Duration sinceInput) {
    pageCheck.cancel();
    const Clock::Duration delay = std::max(Clock::Duration::zero(), pageCheckDelay - sinceInput);
    pageCheck = WorkItem::after(this, delay, [this] { checkPage(); });
}

void WorkflowRecorder::checkPage() {
    if (!recording || !parts.page) return;
    pageTask(this, parts.page, generation);
}

QCoro::Task<void> WorkflowRecorder::pageTask(QPointer<WorkflowRecorder> self, PageSource source,
                                             std::uint64_t generation) {
    QCoro::Task<std::optional<BrowserPage::Page>> reading = source();
    const std::optional<BrowserPage::Page> page = co_await std::move(reading);
    if (!self) co_return;
    self->pageRead(generation, page);
}

void WorkflowRecorder::pageRead(std::uint64_t forGeneration,
                                const std::optional<BrowserPage::Page>& page) {
    if (!recording || forGeneration != generation || !page) return;
    const auto address = recordableAddress(page->url);
    if (!address || address->isEmpty()) return;
    // A new title on the same address is no new page.
    if (lastPage == *address) return;
    lastPage = *address;
    const QString title = cut(page->title);
    add(Source::context, title.isEmpty() ? QStringLiteral("Page: ") + *address
                                         : QStringLiteral("Page: ") + Text::quoted(title) +
                                               QLatin1Char(' ') + *address);
}

std::optional<QString> WorkflowRecorder::recordableAddress(const QString& url) {
    if (const auto cleaned = PlaceStore::clean(url)) return cleaned->url;
    if (url.size() > 4 * addressLimit) return std::nullopt;
    const QUrl address(Text::trimmed(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || scheme.isEmpty() || scheme == QLatin1String("data") ||
        scheme == QLatin1String("javascript") || scheme == QLatin1String("blob"))
        return std::nullopt;
    QUrl kept;
    kept.setScheme(scheme);
    kept.setHost(address.host());
    kept.setPath(address.path());
    const QString text = kept.toString();
    if (text.isEmpty() || text.size() > addressLimit) return std::nullopt;
    return text;
}

} // namespace ixo

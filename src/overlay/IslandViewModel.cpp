#include "overlay/IslandViewModel.h"

#include "agent/PressWitness.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Clock.h"
#include "tour/Onboarding.h"

#include <QMarginsF>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

bool finiteRect(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

} // namespace

IslandViewModel::IslandViewModel(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)), state(parts.state), takeover(parts.takeover),
      tour(parts.tour) {
    if (state) {
        for (auto signal :
             {&AppState::visibleChanged, &AppState::phaseChanged, &AppState::micVoiceChanged,
              &AppState::userSpeakingChanged, &AppState::taskActiveChanged,
              &AppState::confirmationChanged, &AppState::mutedChanged, &AppState::recordingChanged,
              &AppState::automationChanged, &AppState::tourChanged, &AppState::tourTuckedChanged})
            connect(state, signal, this, &IslandViewModel::refresh);
        connect(state, &AppState::typingChanged, this, [this] {
            refresh();
            followTyping();
        });
    }
    if (takeover) {
        connect(takeover, &UserTakeover::pausedChanged, this, &IslandViewModel::refresh);
        connect(takeover, &UserTakeover::tookOverChanged, this, &IslandViewModel::refresh);
        connect(takeover, &UserTakeover::heldChanged, this, &IslandViewModel::refresh);
        connect(takeover, &UserTakeover::resumeInChanged, this, &IslandViewModel::refresh);
    }
    if (tour) connect(tour, &Onboarding::tuckedChanged, this, &IslandViewModel::refresh);
    connect(&link, &DisplayLink::tick, this, &IslandViewModel::onTick);

    // The view starts closed, in the notch, and opens at once when the island is shown.
    now = Clock::monotonicSeconds();
    current = derive();
    retarget(std::nullopt, false);
    wasShown = shown();
    if (wasShown) {
        isOpen = true;
        retarget(IslandMotion::expand(), false);
    }
    // A view made while the program speaks draws the program's ribbon from the start.
    if (const std::optional<RibbonVoice> r = ribbon()) lastRibbon = *r;
    followTyping();
    watchForAnswer();
}

IslandViewModel::~IslandViewModel() = default;

void IslandViewModel::watchForAnswer() {
    // The press that answers the safety check must be seen as it happens.
    const bool asking = parts.witness && state && state->hasConfirmation();
    if (!asking)
        answerWatch.reset();
    else if (!answerWatch) {
        answerWatch = parts.witness->hold();
        askedAt = Clock::instance().monotonicNow();
    }
}

void IslandViewModel::setDrawnFrame(const QRectF& rect) {
    if (rect.isEmpty() || !finiteRect(rect) || rect == frame) return;
    frame = rect;
    Q_EMIT drawnFrameChanged();
}

bool IslandViewModel::shown() const {
    return state && (state->visible() || state->tour());
}

IslandViewModel::Derived IslandViewModel::derive() const {
    Derived d;
    if (!state) return d;
    if (state->phase().isError()) {
        d.mode = Mode::Message;
        d.message = state->phase().message();
    } else if (state->hasConfirmation()) {
        d.mode = Mode::Confirm;
    } else if (state->typing()) {
        d.mode = Mode::Typing;
    } else if (takeover && takeover->paused() && state->taskActive()) {
        d.mode = Mode::Paused;
    } else if (state->tour() && !state->tourTucked() && tour) {
        d.mode = Mode::Tour;
    } else if (state->automation()) {
        d.mode = Mode::Automation;
        d.automation = *state->automation();
    }
    return d;
}

double IslandViewModel::width() const {
    const double notch = parts.notch.width();
    if (!isOpen) return notch;
    switch (current.mode) {
    case Mode::Live:
        return notch + 2 * ear;
    case Mode::Message:
    case Mode::Automation:
    case Mode::Confirm:
    case Mode::Typing:
        return std::max(notch + 230, 420.0);
    case Mode::Tour:
        return std::max(notch + 2 * ear, tourWidth);
    case Mode::Paused:
        return std::max(notch + 330, 520.0);
    }
    return notch;
}

std::optional<double> IslandViewModel::height() const {
    if (expanded()) return std::nullopt;
    return parts.notch.height() + (ribbon() ? lip : 0);
}

double IslandViewModel::targetHeight() const {
    if (const std::optional<double> fixed = height()) return *fixed;
    const double ribbonBlock = ribbon() ? ribbonHeight() + ribbonBottomPadding() : 0;
    return parts.notch.height() + ribbonBlock + std::max(0.0, reportedContentHeight);
}

bool IslandViewModel::hearingYou() const {
    if (!state) return false;
    return state->userSpeaking() ||
           (state->micVoice() && state->phase().kind() != Phase::Kind::Speaking);
}

std::optional<RibbonVoice> IslandViewModel::ribbon() const {
    if (!isOpen || !state) return std::nullopt;
    const bool follows =
        current.mode == Mode::Live || (current.mode == Mode::Tour && state->visible());
    if (!follows) return std::nullopt;
    if (hearingYou()) return RibbonVoice::you;
    if (state->phase().kind() == Phase::Kind::Speaking) return RibbonVoice::ixo;
    return std::nullopt;
}

double IslandViewModel::topRadius() const {
    return expanded() ? 10 : 0;
}

double IslandViewModel::bottomRadius() const {
    if (expanded()) return current.mode == Mode::Tour ? tourCorner : 22;
    return std::max(parts.notch.height() * 0.4, 10.0);
}

BirdMood IslandViewModel::mood() const {
    if (!state) return BirdMood::resting;
    const Phase& phase = state->phase();
    if (phase.isError()) return BirdMood::trouble;
    if (state->hasConfirmation()) return BirdMood::asking;
    if (current.mode == Mode::Paused) return BirdMood::asking;
    const bool hearing = hearingYou();
    if (state->taskActive() && !hearing) return BirdMood::working;
    if (hearing) return BirdMood::hearing;
    if (state->tour() && !state->visible())
        return state->tourTucked() ? BirdMood::asking : BirdMood::listening;
    switch (phase.kind()) {
    case Phase::Kind::Idle:
    case Phase::Kind::Connecting:
        return BirdMood::resting;
    case Phase::Kind::Listening:
    case Phase::Kind::Acting:
        return BirdMood::listening;
    case Phase::Kind::Thinking:
        return BirdMood::thinking;
    case Phase::Kind::Speaking:
        return BirdMood::speaking;
    case Phase::Kind::Error:
        return BirdMood::trouble;
    }
    return BirdMood::resting;
}

VoiceMode IslandViewModel::voice() const {
    const BirdMood m = mood();
    if (m == BirdMood::asking || m == BirdMood::trouble) return VoiceMode::hush;
    if (m == BirdMood::hearing) return VoiceMode::hearing;
    if (state && state->phase().kind() == Phase::Kind::Speaking) return VoiceMode::speaking;
    if (m == BirdMood::working) return VoiceMode::wind;
    if (m == BirdMood::thinking) return VoiceMode::thinking;
    if (state && state->muted()) return VoiceMode::muted;
    return VoiceMode::quiet;
}

bool IslandViewModel::recording() const {
    return state && state->recording();
}

QString IslandViewModel::automationTitle() const {
    return current.mode == Mode::Automation ? IslandRows::automationTitle(current.automation)
                                            : QString();
}

QString IslandViewModel::confirmMessage() const {
    return state && state->hasConfirmation() ? state->confirmation()->message() : QString();
}

QString IslandViewModel::confirmRefusal() const {
    const bool refusedNow = state && state->hasConfirmation() && !refusedQuestion.isNull() &&
                            state->confirmation()->id() == refusedQuestion;
    if (!refusedNow) return {};
    return refusedWhileActing ? busyWhenAnswered : ownHandsOnly;
}

void IslandViewModel::refused(const ConfirmationRequest& request, bool whileActing) {
    refusedQuestion = request.id();
    refusedWhileActing = whileActing;
    Q_EMIT changed();
}

bool IslandViewModel::nudged() const {
    return takeover && IslandRows::nudged(*takeover);
}

QString IslandViewModel::pausedTitle() const {
    return IslandRows::pausedTitle(nudged());
}

QString IslandViewModel::pausedSubtitle() const {
    if (!takeover) return IslandRows::pausedSubtitle(false, false, std::nullopt);
    return IslandRows::pausedSubtitle(nudged(), takeover->held(), takeover->resumeIn());
}

bool IslandViewModel::waitShown() const {
    return !takeover || IslandRows::waitShown(nudged(), takeover->held());
}

namespace {

// Each mode's space around its content: left, top, right, bottom.
QMarginsF contentPadding(IslandViewModel::Mode mode) {
    using Mode = IslandViewModel::Mode;
    switch (mode) {
    case Mode::Message:
    case Mode::Automation:
        return {22, 6, 22, 16};
    case Mode::Paused:
        return {22, 6, 16, 16};
    case Mode::Confirm:
    case Mode::Typing:
        return {16, 4, 16, 16};
    case Mode::Tour:
    case Mode::Live:
        break;
    }
    return {};
}

} // namespace

double IslandViewModel::contentLeft() const {
    return contentPadding(current.mode).left();
}
double IslandViewModel::contentRight() const {
    return contentPadding(current.mode).right();
}
double IslandViewModel::contentTop() const {
    return contentPadding(current.mode).top();
}
double IslandViewModel::contentBottom() const {
    return contentPadding(current.mode).bottom();
}

void IslandViewModel::setContentHeight(double height) {
    if (!std::isfinite(height) || height < 0 || height == reportedContentHeight) return;
    reportedContentHeight = height;
    now = Clock::monotonicSeconds();
    retarget(IslandMotion::morph(), false);
    Q_EMIT contentHeightChanged();
}

void IslandViewModel::setTyped(const QString& text) {
    if (text == typedText) return;
    typedText = text;
    Q_EMIT typedChanged();
}

QColor IslandViewModel::sendColor() const {
    if (typedText.isEmpty()) return qColor(Rgba{1, 1, 1, 0.25});
    return qColor(BirdPalette::accent()[1]);
}

void IslandViewModel::setFieldFocused(bool value) {
    if (value == focused) return;
    focused = value;
    Q_EMIT fieldFocusedChanged();
}

QColor IslandViewModel::greenFill() const {
    return qColor(IslandRows::greenFill());
}

QColor IslandViewModel::quietFill() const {
    return qColor(IslandRows::quietFill);
}

double IslandViewModel::recordingDotOpacity() const {
    const double presence = unit(springs[Dot].at(now));
    if (!recording()) return presence;
    // Full, then dim, then full again: an endless ease-in-out pulse from when it appeared.
    const double period = IslandRows::recordingPulseSeconds;
    const double phase = std::fmod(std::max(0.0, now - recordingSince), 2 * period);
    const double leg = phase < period ? phase / period : 2 - phase / period;
    const double eased = TimingCurve::easeInEaseOut().value(leg);
    return presence * (1 + (IslandRows::recordingDimOpacity - 1) * eased);
}

double IslandViewModel::recordingDotScale() const {
    return std::max(0.01, springs[Dot].at(now));
}

void IslandViewModel::submit() {
    const QString text = typedText;
    setTyped(QString());
    if (parts.actions.submitText) parts.actions.submitText(text);
}

void IslandViewModel::allow() {
    if (!state || !state->hasConfirmation()) return;
    // A copy: resolving clears the state's own.
    const ConfirmationRequest request = *state->confirmation();
    if (!parts.witness) {
        request.resolve(true);
        return;
    }
    // A click or key the agent posted, or anything Ixo did on the desktop while the question
    // was up, never says yes for the user: the question stays, says why, and counts as put
    // again now. (The program reaches this window only by posted input, seen as such, never
    // through the accessibility service, which leaves this process out.)
    const QPointer<IslandViewModel> self(this);
    parts.witness->judge(askedAt, [self, request](PressWitness::Verdict verdict) {
        if (verdict == PressWitness::Verdict::user) {
            request.resolve(true);
        } else if (self) {
            self->askedAt = Clock::instance().monotonicNow();
            self->refused(request, verdict == PressWitness::Verdict::ixoActing);
        }
    });
}

void IslandViewModel::deny() {
    if (!state || !state->hasConfirmation()) return;
    const ConfirmationRequest request = *state->confirmation();
    request.resolve(false);
}

void IslandViewModel::carryOn() {
    if (takeover) takeover->resume(QStringLiteral("pressed Carry on"));
}

void IslandViewModel::wait() {
    if (takeover) takeover->hold();
}

void IslandViewModel::stopTask() {
    if (takeover) takeover->stop();
}

void IslandViewModel::refresh() {
    now = Clock::monotonicSeconds();
    const bool isShown = shown();
    std::optional<Spring> spring = IslandMotion::morph();
    if (isShown != wasShown) {
        wasShown = isShown;
        isOpen = isShown;
        spring = isShown ? IslandMotion::expand() : IslandMotion::collapse();
        Q_EMIT shownChanged();
    }
    const Derived next = derive();
    const bool modeChanged = next.mode != current.mode;
    current = next;
    if (const std::optional<RibbonVoice> r = ribbon()) lastRibbon = *r;
    const bool isRecording = recording();
    if (isRecording && !wasRecording) recordingSince = now;
    wasRecording = isRecording;
    retarget(spring, modeChanged);
    watchForAnswer();
    Q_EMIT changed();
    Q_EMIT frameChanged();
}

void IslandViewModel::retarget(std::optional<Spring> spring, bool modeChanged) {
    springs[W].set(width(), spring, now);
    springs[H].set(targetHeight(), spring, now);
    springs[Top].set(topRadius(), spring, now);
    springs[Bottom].set(bottomRadius(), spring, now);
    springs[Ears].set(isOpen ? 1 : 0, spring, now);
    springs[Opacity].set(isOpen || parts.physicalNotch ? 1 : 0, spring, now);
    springs[Shadow].set(expanded() ? 0.28 : 0, spring, now);
    springs[Ribbon].set(ribbon() ? 1 : 0, spring, now);
    // A new mode's content fades in from nothing.
    if (modeChanged && expanded()) springs[Content].set(0, std::nullopt, now);
    springs[Content].set(expanded() ? 1 : 0, spring, now);
    springs[Wait].set(waitShown() ? 1 : 0, spring ? std::optional(IslandMotion::snappy()) : spring,
                      now);
    springs[Dot].set(recording() ? 1 : 0, spring, now);
    onTick(now);
}

void IslandViewModel::onTick(double t) {
    now = t;
    // The recording dot pulses only where it can be seen.
    bool moving = recording() && isOpen;
    for (const SpringValue& s : springs)
        moving = moving || s.movingAt(t);
    if (moving)
        link.start();
    else
        link.stop();
    Q_EMIT frameChanged();
}

void IslandViewModel::followTyping() {
    const bool typing = state && state->typing();
    if (typing == wasTyping) return;
    wasTyping = typing;
    focusWork.cancel();
    if (typing) {
        focusWork =
            WorkItem::after(this, seconds(focusDelaySeconds), [this] { setFieldFocused(true); });
    } else {
        setFieldFocused(false);
    }
}

} // namespace ixo

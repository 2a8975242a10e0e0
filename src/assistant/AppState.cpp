#include "assistant/AppState.h"

#include <QPointer>

#include <utility>

namespace ixo {

AppState::AppState(QObject* parent) : QObject(parent) {}

template <typename T, typename U>
void AppState::assign(T& field, U&& value, void (AppState::*changed)()) {
    if (field == value) return;
    field = std::forward<U>(value);
    Q_EMIT(this->*changed)();
}

QString AppState::confirmationMessage() const {
    return fields.confirmation ? fields.confirmation->message() : QString();
}

std::shared_ptr<void> AppState::showingQuestion(QuestionPlace place) {
    const int index = place == QuestionPlace::island ? 0 : 1;
    ++shownQuestions[index];
    Q_EMIT questionsShownChanged();
    return std::shared_ptr<void>(nullptr, [self = QPointer<AppState>(this), index](void*) {
        if (!self) return;
        --self->shownQuestions[index];
        Q_EMIT self->questionsShownChanged();
    });
}

void AppState::setVisible(bool visible) {
    assign(fields.visible, visible, &AppState::visibleChanged);
}

void AppState::setPhase(const Phase& phase) {
    assign(fields.phase, phase, &AppState::phaseChanged);
}

void AppState::setMicLevel(float level) {
    fields.micLevel = level;
    trackMicVoice();
}

void AppState::setOutputLevel(float level) {
    fields.outputLevel = level;
}

void AppState::setUserSpeaking(bool speaking) {
    assign(fields.userSpeaking, speaking, &AppState::userSpeakingChanged);
}

void AppState::setTaskActive(bool active) {
    assign(fields.taskActive, active, &AppState::taskActiveChanged);
}

void AppState::setConfirmation(std::optional<ConfirmationRequest> request) {
    assign(fields.confirmation, std::move(request), &AppState::confirmationChanged);
}

void AppState::setTyping(bool typing) {
    assign(fields.typing, typing, &AppState::typingChanged);
}

void AppState::setMuted(bool muted) {
    assign(fields.muted, muted, &AppState::mutedChanged);
}

void AppState::setRecording(bool recording) {
    assign(fields.recording, recording, &AppState::recordingChanged);
}

void AppState::setAutomation(std::optional<QString> name) {
    assign(fields.automation, std::move(name), &AppState::automationChanged);
}

void AppState::setTour(bool tour) {
    assign(fields.tour, tour, &AppState::tourChanged);
}

void AppState::setTourTucked(bool tucked) {
    assign(fields.tourTucked, tucked, &AppState::tourTuckedChanged);
}

void AppState::setMicVoice(bool voice) {
    assign(fields.micVoice, voice, &AppState::micVoiceChanged);
}

void AppState::reset() {
    setPhase(Phase::idle());
    // Through the setter on purpose: the tracker drops a half-finished loud stretch, so the
    // next conversation needs the full hold before micVoice comes on.
    setMicLevel(0);
    setOutputLevel(0);
    setUserSpeaking(false);
    setTaskActive(false);
    setConfirmation(std::nullopt);
    setTyping(false);
    setMuted(false);
    setRecording(false);
    setMicVoice(false);
}

void AppState::trackMicVoice() {
    const Clock::Duration now = Clock::instance().monotonicNow();
    const float level = fields.micLevel;

    if (!fields.muted && level > loudAbove) {
        quietSince.reset();
        if (!loudSince) loudSince = now;
        if (fields.micVoice) return;
        if (now - *loudSince > voiceOnHold) setMicVoice(true);
        return;
    }
    // The band between the thresholds touches neither hold.
    if (!fields.muted && level >= quietBelow) return;

    loudSince.reset();
    if (!quietSince) quietSince = now;
    if (!fields.micVoice) return;
    // Muting silences the flag at once; plain quiet only after the hold.
    if (fields.muted || now - *quietSince > voiceOffHold) setMicVoice(false);
}

} // namespace ixo

#pragma once

#include "assistant/ConfirmationRequest.h"
#include "assistant/Phase.h"
#include "base/Clock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// The one observable record of what the conversation and its overlays are doing right now.
// The conversation controller writes most of it, the application writes the automation and
// tour fields and the typed-command flag; the island, the bird and the status-area icon read
// it. Each published field has a change signal that fires only when the value really changes.
//
// The two audio levels are plain fields without signals: they are written for every level
// report and the views poll them once per frame, so nothing is sent at audio rate. Every
// write of the microphone level also runs the voice-activity tracker behind micVoice.
//
// Main thread only: level reports from audio threads are handed to the main thread before
// they are written here, which is why the tracker needs no lock.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(ixo::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool micVoice READ micVoice NOTIFY micVoiceChanged)
    Q_PROPERTY(bool userSpeaking READ userSpeaking NOTIFY userSpeakingChanged)
    Q_PROPERTY(bool taskActive READ taskActive NOTIFY taskActiveChanged)
    // The pending question as QML sees it; confirmation() is the source of both.
    Q_PROPERTY(bool hasConfirmation READ hasConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY confirmationChanged)
    Q_PROPERTY(bool typing READ typing NOTIFY typingChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    // The running automation's name for QML, empty when none; automation() is the source.
    Q_PROPERTY(QString automation READ automationName NOTIFY automationChanged)
    Q_PROPERTY(bool tour READ tour NOTIFY tourChanged)
    Q_PROPERTY(bool tourTucked READ tourTucked NOTIFY tourTuckedChanged)

public:
    // Above this level the microphone counts as loud; below quietBelow as quiet; the band
    // between (both ends included) changes nothing, so a wavering level neither starts nor
    // breaks a hold. Compared as float, the type the level is stored in, so a level written
    // as exactly 0.42 or 0.32 sits exactly on its threshold.
    static constexpr float loudAbove = 0.42f;
    static constexpr float quietBelow = 0.32f;
    // How long the level must stay loud before micVoice turns on, and quiet before it turns
    // off; the flag switches only once a hold is strictly longer than this.
    static constexpr Clock::Duration voiceOnHold = std::chrono::milliseconds(80);
    static constexpr Clock::Duration voiceOffHold = std::chrono::milliseconds(500);

    explicit AppState(QObject* parent = nullptr);

    // The conversation island is open.
    bool visible() const { return fields.visible; }
    Phase phase() const { return fields.phase; }
    // Microphone level, 0 to 1. Every write runs the voice-activity tracker, even when the
    // value is the same: the hold times advance with each report.
    float micLevel() const { return fields.micLevel; }
    // Level of the reply audio, 0 to 1.
    float outputLevel() const { return fields.outputLevel; }
    // Voice is heard on the microphone; only the tracker turns it on.
    bool micVoice() const { return fields.micVoice; }
    // The user is speaking, as judged from the live transcript.
    bool userSpeaking() const { return fields.userSpeaking; }
    // A computer task or an automation run is under way; the updater waits while it is set.
    bool taskActive() const { return fields.taskActive; }
    const std::optional<ConfirmationRequest>& confirmation() const { return fields.confirmation; }
    bool hasConfirmation() const { return fields.confirmation.has_value(); }
    QString confirmationMessage() const;
    // Where a question put to the user is on screen.
    enum class QuestionPlace {
        // The island, showing the pending confirmation.
        island,
        // A desktop notification of the program's own (the shell-script consent).
        notification,
    };
    // Whatever puts a question on screen holds the handle for as long as the question is really
    // there, and drops it once it is gone (answered, withdrawn or put away). The handles keep
    // the state weakly.
    std::shared_ptr<void> showingQuestion(QuestionPlace place);
    // The island shows the pending confirmation now. A confirmation nothing shows is answered by
    // nobody, so it keeps nothing waiting for the user.
    bool confirmationShown() const { return shownQuestions[0] > 0; }
    // Some question of the program's is on screen now, anywhere.
    bool questionsShown() const { return shownQuestions[0] + shownQuestions[1] > 0; }
    // The island shows the typed-command field instead of listening.
    bool typing() const { return fields.typing; }
    // The microphone is muted; the tracker treats it as silent.
    bool muted() const { return fields.muted; }
    // A workflow is being recorded while the user teaches it.
    bool recording() const { return fields.recording; }
    // Name of the automation running now.
    const std::optional<QString>& automation() const { return fields.automation; }
    QString automationName() const { return fields.automation.value_or(QString()); }
    // The welcome tour is showing in the island, and whether its panel is tucked away.
    bool tour() const { return fields.tour; }
    bool tourTucked() const { return fields.tourTucked; }

    void setVisible(bool visible);
    void setPhase(const Phase& phase);
    void setMicLevel(float level);
    void setOutputLevel(float level);
    void setUserSpeaking(bool speaking);
    void setTaskActive(bool active);
    // A new request replaces the pending one; a copy of the pending one changes nothing.
    void setConfirmation(std::optional<ConfirmationRequest> request);
    void setTyping(bool typing);
    void setMuted(bool muted);
    void setRecording(bool recording);
    void setAutomation(std::optional<QString> name);
    void setTour(bool tour);
    void setTourTucked(bool tucked);

    // Brings the conversation back to rest at the start and the end of every conversation:
    // phase, levels, speaking, task, confirmation, typing, muted, recording and micVoice, in
    // that order. The island's visibility, the questions on screen, the automation and the tour
    // are left as they are: what shows a question says when it is gone.
    void reset();

Q_SIGNALS:
    void visibleChanged();
    void phaseChanged();
    void micVoiceChanged();
    void userSpeakingChanged();
    void taskActiveChanged();
    void confirmationChanged();
    void typingChanged();
    void mutedChanged();
    void recordingChanged();
    void automationChanged();
    void tourChanged();
    void tourTuckedChanged();
    // A question came on screen or went from it.
    void questionsShownChanged();

private:
    // Turns the noisy microphone level into a steady micVoice with two thresholds and two
    // hold times. Runs after every write of micLevel and nowhere else.
    void trackMicVoice();
    void setMicVoice(bool voice);

    // Writes `value` and emits `changed` only when it differs from what is there.
    template <typename T, typename U> void assign(T& field, U&& value, void (AppState::*changed)());

    struct Fields {
        bool visible = false;
        Phase phase;
        float micLevel = 0;
        float outputLevel = 0;
        bool micVoice = false;
        bool userSpeaking = false;
        bool taskActive = false;
        std::optional<ConfirmationRequest> confirmation;
        bool typing = false;
        bool muted = false;
        bool recording = false;
        std::optional<QString> automation;
        bool tour = false;
        bool tourTucked = false;
    } fields;

    // Handles held now, by QuestionPlace.
    int shownQuestions[2] = {0, 0};

    // Tracker state: monotonic time of the first loud sample of the current loud stretch and
    // of the first quiet sample of the current quiet stretch. Kept in whole nanoseconds so a
    // hold exactly as long as its limit compares as equal however long the process has run.
    std::optional<Clock::Duration> loudSince;
    std::optional<Clock::Duration> quietSince;
};

} // namespace ixo

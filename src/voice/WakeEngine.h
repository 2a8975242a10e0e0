#pragma once

#include "platform/AudioBackend.h"
#include "platform/SpeechRecognizer.h"
#include "voice/PCM16Chunker.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class SerialQueue;

// What the wake-phrase listener needs of the engine that listens for the phrase: turn it on
// and off, know whether it can recognise speech at all, and hear what it has to say. The
// listener owns one; its tests use a recording stand-in.
//
// Every callback runs on the main thread.
class WakeEngineControl {
public:
    // One chunk of the user's audio for the conversation: 24 kHz mono 16-bit PCM. False once
    // the conversation's own microphone has started; the engine then stops feeding.
    using Feed = std::function<bool(const QByteArray& chunk)>;

    struct Callbacks {
        // The phrase was heard: the audio from just before it, in 2400-byte chunks. Returns
        // where the rest of what the user says goes, or an empty Feed when no conversation
        // took it.
        std::function<Feed(const QList<QByteArray>& preRoll)> phrase;
        // A hand-off that had a Feed has ended: the microphone is the conversation's now.
        std::function<void()> released;
        // The engine stopped listening; the message is for the user.
        std::function<void(const QString& message)> failure;
        // The level (0...1) of each buffer passed on during a hand-off. Called on the
        // engine's own queue, not the main thread.
        std::function<void(float level)> level;
    };

    virtual ~WakeEngineControl() = default;

    // Set once, before the first setActive.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Listen (open the microphone) or stop. During a hand-off the wish is kept and acted on
    // when the hand-off ends.
    virtual void setActive(bool active) = 0;
    // Whether an on-device recogniser could be made; without one the engine never hears the
    // phrase.
    virtual bool hasRecognizer() const = 0;
    // The recogniser's language ("en-US"), or "none".
    virtual QString language() const = 0;
};

// Listens for "Hey Ixo" while no conversation runs. It records from the microphone the wake
// microphone choice allows, keeps the last 6 s of audio, opens a speech gate on the level
// against an adaptive noise floor, and runs the recogniser only while the gate is open. When
// the phrase is heard it cuts the audio from just before the phrase, hands it to the
// conversation and keeps feeding the conversation's microphone gate live until the user
// pauses, so nothing said between the phrase and the conversation's own microphone is lost;
// then it gives the microphone up and opens it again afterwards.
//
// All state lives on the serial queue "ixo.wake"; its delays run on Clock. Audio time (the
// `clock` of the rules below) is the length of all audio heard since the microphone opened.
// Made and destroyed on the main thread.
class WakeEngine final : public WakeEngineControl {
public:
    // The engine's own audio format: 24 kHz mono float.
    static constexpr int sampleRate = 24000;
    // Frames a microphone buffer holds.
    static constexpr int bufferFrames = 2048;
    // Bytes of a chunk handed to the conversation: 50 ms of 24 kHz PCM16.
    static constexpr int chunkBytes = 2400;

    // The microphone to listen on, or none. Runs on the engine's queue and may block.
    using DeviceChoice = std::function<std::optional<AudioInputDevice>()>;
    // One diagnostic line; called on the engine's queue.
    using Trace = std::function<void(const QString& line)>;

    // Without `choose` the engine asks WakeMicrophone::listeningDevice of `backend`.
    WakeEngine(std::shared_ptr<AudioBackend> backend, std::unique_ptr<SpeechRecognizer> recognizer,
               DeviceChoice choose = {});
    ~WakeEngine() override;

    WakeEngine(const WakeEngine&) = delete;
    WakeEngine& operator=(const WakeEngine&) = delete;

    void setCallbacks(Callbacks callbacks) override;
    void setActive(bool active) override;
    bool hasRecognizer() const override;
    QString language() const override;

    void setTrace(Trace trace);

    // ---- test hooks, each run on the queue ----
    // Makes the phrase count as heard once the speech gate has been open this many seconds.
    void setTriggerAfterSpeech(std::optional<double> seconds);
    // Listens without a microphone: the detector starts afresh and takes what feed() gives.
    void startOffline();
    // Cancels recognition and stops listening.
    void stopOffline();
    // One buffer of 24 kHz mono float, as if it came from the microphone.
    void feed(std::vector<float> samples);
    // While listening and not handing off: as if the phrase had been heard just now.
    void triggerNow();
    // Waits until everything handed to the queue so far has run.
    void drain();

    // The level of a buffer in dB: 20 log10 of its root mean square (at least 1e-6); -120
    // for no samples. A sample that is no number counts as silence, an infinite one and one
    // past full scale as full scale: the level is always a number, at most 0 dB.
    static float decibels(const float* samples, int frames);

private:
    using Buffer = std::shared_ptr<const std::vector<float>>;
    struct Input;
    struct Link;

    // All of these run on the queue.
    void startAudio();
    void stopAudio();
    void reset();
    void fail(const QString& message);
    void drainInput(const std::shared_ptr<Input>& input);
    void scheduleCheck(const std::shared_ptr<Input>& input);
    void checkInput(const std::shared_ptr<Input>& input);
    void hear(const Buffer& given);
    void gate(float level);
    void startRecognition(double lookback);
    void finishRecognition();
    void cancelRecognition();
    void recognized(const RecognitionResult& result, quint64 generation, double origin);
    void phraseHeard(const QString& text, std::optional<double> position, bool atStart,
                     bool request);
    void startHandoff(Feed feed);
    void pass(const Buffer& buffer);
    void deliver(const Buffer& buffer, float level);
    void finishHandoff();
    void trace(const QString& line);
    void after(double delaySeconds, std::function<void()> fn);

    const std::shared_ptr<AudioBackend> backend;
    const std::unique_ptr<SpeechRecognizer> recognizer;
    const DeviceChoice choose;
    const QString recognizerLanguage;
    // Reached from the backend's threads and the main thread; cleared when the engine goes.
    std::shared_ptr<Link> link;
    Callbacks callbacks;
    Trace traceLine;

    // ---- queue state ----
    std::optional<double> triggerAfterSpeech;
    bool wanted = false;
    bool listening = false;
    std::shared_ptr<Input> input;
    std::vector<double> restarts; // monotonic seconds of recent microphone starts
    std::vector<quint64> timers;  // Clock::scheduleOn ids not yet fired
    double clock = 0;
    std::deque<std::pair<double, Buffer>> recent; // (clock after the buffer, buffer)
    float noiseFloor = -60;
    int loudStreak = 0;
    bool speaking = false;
    double speechStart = 0;
    double lastLoud = 0;
    // The recognition request being fed, and the one whose audio ended but whose final
    // result may still come.
    std::unique_ptr<SpeechRecognizer::Request> request;
    std::unique_ptr<SpeechRecognizer::Request> finishing;
    quint64 generation = 0;       // of the newest request
    quint64 cancelledThrough = 0; // results of requests up to this one are dropped
    double requestStart = 0;
    double requestOrigin = 0;
    bool handingOff = false;
    Feed handoff;
    quint64 handoffGeneration = 0;
    std::vector<Buffer> held;
    PCM16Chunker chunker{chunkBytes};
    double handoffStart = 0;
    float handoffFloor = -60;
    bool spokeAfterPhrase = false;

    // Last: goes first, so no job runs on a half-destroyed engine.
    std::unique_ptr<SerialQueue> queue;
};

} // namespace ixo

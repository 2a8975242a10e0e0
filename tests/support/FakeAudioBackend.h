#pragma once

#include "platform/AudioBackend.h"

#include <QStringList>

#include <deque>
#include <mutex>

namespace ixo::test {

// A sound server in memory. Tests play the real-time threads themselves: capture() hands
// audio to the open input, render() pulls the open output, stopStreams() makes the streams
// die the way an unplugged device does. Opens, closes and sounds are recorded in `events`.
class FakeAudioBackend final : public AudioBackend {
public:
    // What the next open() does; when none is queued the streams open fine.
    struct Outcome {
        std::optional<AudioDeviceError> error;
        AudioStreamFormat input{24000, 1};
    };

    ~FakeAudioBackend() override { *self = nullptr; }

    std::unique_ptr<Streams> open(const StreamsRequest& request) override;
    std::unique_ptr<Playback> playSound(std::shared_ptr<const std::vector<std::int16_t>> samples,
                                        int sampleRate, double volume) override;
    void watchDefaultDevices(std::function<void()> changed) override;
    std::optional<QString> defaultInputDevice() override { return defaultInput; }
    QList<AudioInputDevice> inputDevices() override { return devices; }
    // `recordings`, and with `listOwnStreams` the open capture itself (as the server lists
    // every client's, its own included).
    QList<AudioRecordingStream> recordingStreams() override;

    // ---- driving ----
    void queueOutcome(Outcome outcome) { outcomes.push_back(std::move(outcome)); }
    bool hasOpenStreams() const { return current != nullptr; }
    bool isCapturing() const;
    // The open streams are corked.
    bool isPaused() const;
    // Hands `samples` (`channels` floats a frame, interleaved) to the open input's capture
    // callback; false without one.
    bool capture(const std::vector<float>& samples, int channels = 1);
    // Pulls `frames` frames from the open output.
    std::vector<float> render(int frames);
    // The open streams stop on their own and report it.
    void stopStreams();
    // The user picked another default device.
    void changeDefaultDevice();

    // "open capture", "open output", "open capture only from <device id>", "close", "pause",
    // "resume", "play 44100 0.40 48510", "stop sound" ...
    QStringList events;
    std::optional<QString> defaultInput;
    QList<AudioInputDevice> devices;
    QList<AudioRecordingStream> recordings;
    bool listOwnStreams = false;
    // Pausing or resuming the streams throws.
    bool refusePause = false;

private:
    friend struct FakeStreams;
    friend struct FakePlayback;
    std::deque<Outcome> outcomes;
    struct FakeStreams* current = nullptr;
    // Sounds may outlive the backend (the chime cache lives as long as the process).
    std::shared_ptr<FakeAudioBackend*> self = std::make_shared<FakeAudioBackend*>(this);
    std::vector<std::function<void()>> watchers;
};

} // namespace ixo::test

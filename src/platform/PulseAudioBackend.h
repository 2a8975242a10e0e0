#pragma once

#include "platform/AudioBackend.h"

#include <memory>

namespace ixo {

// The desktop's PulseAudio server (or PipeWire's PulseAudio service), reached through
// libpulse's threaded main loop: one connection per backend, its own thread for every
// stream callback. The server converts rates and channels, so the streams carry exactly
// the formats asked for. A server that is missing or restarts is connected to again on the
// next call that needs it. A server that takes the connection but does not answer holds a
// call at most answerTimeoutMs from the start of the attempt; the calls after it read it as
// not answering at once, until the attempt ends.
class PulseAudioBackend final : public AudioBackend {
public:
    PulseAudioBackend();
    ~PulseAudioBackend() override;

    static constexpr int answerTimeoutMs = 5000;

    std::unique_ptr<Streams> open(const StreamsRequest& request) override;
    std::unique_ptr<Playback> playSound(std::shared_ptr<const std::vector<std::int16_t>> samples,
                                        int sampleRate, double volume) override;
    void watchDefaultDevices(std::function<void()> changed) override;
    Server server() override;
    std::optional<QString> defaultInputDevice() override;
    QList<AudioInputDevice> inputDevices() override;
    QList<AudioRecordingStream> recordingStreams() override;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace ixo

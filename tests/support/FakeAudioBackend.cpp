#include "FakeAudioBackend.h"

namespace ixo::test {

struct FakeStreams final : AudioBackend::Streams {
    FakeAudioBackend* backend = nullptr;
    AudioBackend::StreamsRequest request;
    AudioStreamFormat input;
    bool running = true;

    ~FakeStreams() override {
        backend->events.append(QStringLiteral("close"));
        if (backend->current == this) backend->current = nullptr;
    }
    AudioStreamFormat inputFormat() const override { return input; }
    bool isRunning() const override { return running; }
    double roundTripLatency() const override { return 0.05; }
    void setPaused(bool paused) override {
        if (backend->refusePause)
            throw AudioDeviceError(AudioDeviceError::Kind::Failed, QStringLiteral("refused"));
        backend->events.append(paused ? QStringLiteral("pause") : QStringLiteral("resume"));
        corked = paused;
    }
    bool corked = false;
};

struct FakePlayback final : AudioBackend::Playback {
    std::shared_ptr<FakeAudioBackend*> backend;
    ~FakePlayback() override {
        if (*backend) (*backend)->events.append(QStringLiteral("stop sound"));
    }
    bool isPlaying() const override { return true; }
};

std::unique_ptr<AudioBackend::Streams> FakeAudioBackend::open(const StreamsRequest& request) {
    Outcome outcome;
    if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
    }
    QString event =
        request.capture ? QStringLiteral("open capture") : QStringLiteral("open output");
    if (!request.withOutput) event += QStringLiteral(" only");
    if (!request.inputDevice.isEmpty()) event += QStringLiteral(" from ") + request.inputDevice;
    if (request.deviceChannels) event += QStringLiteral(" in its own channels");
    events.append(event);
    if (outcome.error) throw *outcome.error;
    auto streams = std::make_unique<FakeStreams>();
    streams->backend = this;
    streams->request = request;
    streams->input = request.capture ? outcome.input : AudioStreamFormat{};
    current = streams.get();
    return streams;
}

std::unique_ptr<AudioBackend::Playback>
FakeAudioBackend::playSound(std::shared_ptr<const std::vector<std::int16_t>> samples,
                            int sampleRate, double volume) {
    events.append(QStringLiteral("play %1 %2 %3")
                      .arg(sampleRate)
                      .arg(volume, 0, 'f', 2)
                      .arg(samples ? qsizetype(samples->size()) : 0));
    auto playback = std::make_unique<FakePlayback>();
    playback->backend = self;
    return playback;
}

void FakeAudioBackend::watchDefaultDevices(std::function<void()> changed) {
    events.append(QStringLiteral("watch devices"));
    watchers.push_back(std::move(changed));
}

bool FakeAudioBackend::isCapturing() const {
    return current && bool(current->request.capture);
}

QList<AudioRecordingStream> FakeAudioBackend::recordingStreams() {
    QList<AudioRecordingStream> streams = recordings;
    if (listOwnStreams && current && current->request.capture) {
        AudioRecordingStream own;
        own.applicationName = QStringLiteral("Ixo");
        own.deviceId = current->request.inputDevice.isEmpty() ? defaultInput.value_or(QString())
                                                              : current->request.inputDevice;
        own.paused = current->corked;
        streams.append(own);
    }
    return streams;
}

bool FakeAudioBackend::isPaused() const {
    return current && current->corked;
}

bool FakeAudioBackend::capture(const std::vector<float>& samples, int channels) {
    if (!current || !current->request.capture || !current->running || current->corked ||
        channels < 1)
        return false;
    current->request.capture(samples.data(), int(samples.size()) / channels, channels);
    return true;
}

std::vector<float> FakeAudioBackend::render(int frames) {
    std::vector<float> out(std::size_t(frames), 0.0f);
    if (current && current->running && current->request.render)
        current->request.render(out.data(), frames);
    return out;
}

void FakeAudioBackend::stopStreams() {
    if (!current || !current->running) return;
    current->running = false;
    if (current->request.stopped) current->request.stopped();
}

void FakeAudioBackend::changeDefaultDevice() {
    for (const auto& watcher : watchers)
        watcher();
}

} // namespace ixo::test

#pragma once

#include "base/Worker.h"
#include "platform/AudioBackend.h"
#include "selftest/AudioDiagnostics.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace ixo::AudioDiagnostics {

// The streams one diagnostic round opened. Every blocking call to the sound server runs on the
// devices' control worker (inline without one); whatever is still open when the round's
// object goes is closed then, so no early way out of a round leaves a stream behind.
class Streams {
public:
    explicit Streams(const Parts& parts)
        : sound(parts.devices ? parts.devices->backend() : nullptr),
          worker(parts.dispatch == AudioIO::Dispatch::Queues && parts.devices
                     ? parts.devices->control()
                     : nullptr) {}
    ~Streams() {
        if (!streams) return;
        if (worker)
            worker->sync([this] { streams.reset(); });
        else
            streams.reset();
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    // Runs `job` where the server's blocking calls run; its exception comes back here.
    QCoro::Task<void> control(std::function<void()> job) {
        if (!worker) {
            job();
            co_return;
        }
        Worker* on = worker;
        QCoro::Task<void> running = on->run(std::move(job));
        co_await running;
    }
    template <typename T> QCoro::Task<T> query(std::function<T()> job) {
        if (!worker) co_return job();
        Worker* on = worker;
        QCoro::Task<T> running = on->run<T>(std::move(job));
        T value = co_await running;
        co_return value;
    }

    // On the control worker (inside control()): throws AudioDeviceError.
    void open(const AudioBackend::StreamsRequest& request) {
        if (!sound)
            throw AudioDeviceError(AudioDeviceError::Kind::Failed,
                                   QStringLiteral("no sound server"));
        streams = sound->open(request);
        channels = request.capture ? streams->inputFormat().channels : 0;
    }
    void setPaused(bool paused) {
        if (streams) streams->setPaused(paused);
    }
    void reset() { streams.reset(); }
    // What an echo canceller lines its two signals up by; 0 while closed.
    double roundTripLatency() const { return streams ? streams->roundTripLatency() : 0.0; }

    // Main thread, between jobs.
    bool isOpen() const { return streams != nullptr; }
    int inputChannels() const { return channels; }
    QCoro::Task<void> close() {
        if (!streams) co_return;
        std::function<void()> closing = [this] { streams.reset(); };
        QCoro::Task<void> running = control(std::move(closing));
        co_await running;
    }

    AudioBackend* backend() const { return sound.get(); }

private:
    std::shared_ptr<AudioBackend> sound;
    Worker* worker = nullptr;
    std::unique_ptr<AudioBackend::Streams> streams;
    int channels = 0;
};

} // namespace ixo::AudioDiagnostics

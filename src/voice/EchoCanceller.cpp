#include "voice/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

namespace ixo {

struct EchoCanceller::Impl {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    webrtc::StreamConfig config{sampleRate, 1};
    int delayMs = 0;
    float far[frameSamples] = {};
    int farFill = 0;
    float near[frameSamples] = {};
    int nearFill = 0;
    float processed[frameSamples] = {};
};

std::unique_ptr<EchoCanceller> EchoCanceller::create(double delaySeconds, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::unique_ptr<EchoCanceller>();
    };
    webrtc::Config config;
    // The delay between playout and capture through the sound server is only estimated:
    // let the canceller find it, and give it a filter long enough for room echo.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    if (!apm) return fail(QStringLiteral("the echo canceller could not be created"));
    webrtc::ProcessingConfig streams{
        {webrtc::StreamConfig(sampleRate, 1), webrtc::StreamConfig(sampleRate, 1),
         webrtc::StreamConfig(sampleRate, 1), webrtc::StreamConfig(sampleRate, 1)}};
    int status = apm->Initialize(streams);
    if (status == webrtc::AudioProcessing::kNoError)
        status = apm->echo_cancellation()->Enable(true);
    if (status == webrtc::AudioProcessing::kNoError)
        status = apm->echo_cancellation()->set_suppression_level(
            webrtc::EchoCancellation::kHighSuppression);
    if (status == webrtc::AudioProcessing::kNoError) status = apm->high_pass_filter()->Enable(true);
    if (status == webrtc::AudioProcessing::kNoError)
        status = apm->noise_suppression()->Enable(true);
    if (status != webrtc::AudioProcessing::kNoError)
        return fail(
            QStringLiteral("the echo canceller refused its settings (error %1)").arg(status));

    std::unique_ptr<EchoCanceller> canceller(new EchoCanceller());
    canceller->impl = std::make_unique<Impl>();
    canceller->impl->apm = std::move(apm);
    canceller->impl->delayMs = std::clamp(int(delaySeconds * 1000.0), 0, 500);
    return canceller;
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::setDelay(double seconds) {
    impl->delayMs = std::clamp(int(seconds * 1000.0), 0, 500);
}

void EchoCanceller::playout(const float* samples, int count) {
    Impl& d = *impl;
    while (count > 0) {
        const int n = std::min(count, frameSamples - d.farFill);
        std::copy_n(samples, n, d.far + d.farFill);
        d.farFill += n;
        samples += n;
        count -= n;
        if (d.farFill == frameSamples) {
            const float* in[1] = {d.far};
            float* out[1] = {d.far};
            d.apm->ProcessReverseStream(in, d.config, d.config, out);
            d.farFill = 0;
        }
    }
}

void EchoCanceller::capture(const float* samples, int count, std::vector<float>& out) {
    Impl& d = *impl;
    while (count > 0) {
        const int n = std::min(count, frameSamples - d.nearFill);
        std::copy_n(samples, n, d.near + d.nearFill);
        d.nearFill += n;
        samples += n;
        count -= n;
        if (d.nearFill == frameSamples) {
            d.apm->set_stream_delay_ms(d.delayMs);
            const float* in[1] = {d.near};
            float* result[1] = {d.processed};
            // A frame the canceller rejects passes unprocessed rather than leaving a gap.
            if (d.apm->ProcessStream(in, d.config, d.config, result) !=
                webrtc::AudioProcessing::kNoError)
                std::copy_n(d.near, frameSamples, d.processed);
            out.insert(out.end(), d.processed, d.processed + frameSamples);
            d.nearFill = 0;
        }
    }
}

} // namespace ixo

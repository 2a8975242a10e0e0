#include "platform/PulseAudioBackend.h"

#include <pulse/pulseaudio.h>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace ixo {

namespace {

// Holds the main loop's lock for a scope; every libpulse call outside its own callbacks
// needs it.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop;
};

QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

QString property(const pa_proplist* list, const char* key) {
    return list ? text(pa_proplist_gets(list, key)) : QString();
}

// Buffers of 10 ms keep the microphone's chunks on their 20 ms pace and the echo canceller
// close to what is heard.
constexpr pa_usec_t fragment = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t outputTarget = 40 * PA_USEC_PER_MSEC;

} // namespace

struct PulseSound;

struct PulseAudioBackend::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::vector<std::function<void()>> watchers;
    bool subscribed = false;
    QString defaultSink;
    QString defaultSource;
    bool knowDefaults = false;
    std::vector<PulseSound*> waitingSounds;
    // The connection under way was given until this time to answer; past it, it reads as a
    // server that does not answer, at once for every caller, while the attempt goes on (the
    // library ends it after its own 30 s) and a later call finds it ready if it answered.
    pa_usec_t answerBy = 0;
    pa_time_event* deadline = nullptr;
    bool pastDeadline = false;

    Impl() {
        loop = pa_threaded_mainloop_new();
        if (loop) {
            pa_threaded_mainloop_set_name(loop, "ixo.pulse");
            if (pa_threaded_mainloop_start(loop) < 0) {
                pa_threaded_mainloop_free(loop);
                loop = nullptr;
            }
        }
    }

    ~Impl() {
        if (!loop) return;
        {
            LoopLock lock(loop);
            dropContext();
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void dropContext() {
        dropDeadline();
        if (!context) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        subscribed = false;
    }

    // Starts a connection unless one is alive or under way. Lock held; does not wait.
    void connect() {
        if (context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return;
        dropContext();
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Ixo");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "app.ixo.Ixo");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Ixo", props);
        pa_proplist_free(props);
        if (!context) return;
        pa_context_set_state_callback(context, &Impl::contextChanged, this);
        // Never start a server of our own: no server means no audio, said plainly.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        // The library's own timer: a bound on waiting for another process.
        pastDeadline = false;
        answerBy = pa_rtclock_now() + pa_usec_t(answerTimeoutMs) * PA_USEC_PER_MSEC;
        deadline = pa_context_rttime_new(context, answerBy, &Impl::deadlinePassed, this);
    }

    void dropDeadline() {
        if (deadline) pa_threaded_mainloop_get_api(loop)->time_free(deadline);
        deadline = nullptr;
    }

    // Connects and waits until the server answered, at most until the attempt's deadline.
    // Lock held; never on the loop's thread.
    AudioBackend::Server reach(QString* error) {
        if (!loop || pa_threaded_mainloop_in_thread(loop)) {
            if (error) *error = QStringLiteral("the sound server cannot be reached from here");
            return AudioBackend::Server::Missing;
        }
        connect();
        for (;;) {
            const pa_context_state_t state =
                context ? pa_context_get_state(context) : PA_CONTEXT_FAILED;
            if (state == PA_CONTEXT_READY) return AudioBackend::Server::Answers;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                if (error)
                    *error = QStringLiteral("no sound server (%1)")
                                 .arg(text(pa_strerror(context ? pa_context_errno(context)
                                                               : PA_ERR_CONNECTIONREFUSED)));
                return AudioBackend::Server::Missing;
            }
            if (pastDeadline) {
                if (error) *error = QStringLiteral("the sound server does not answer");
                return AudioBackend::Server::Silent;
            }
            pa_threaded_mainloop_wait(loop);
        }
    }
    bool ready(QString* error) { return reach(error) == AudioBackend::Server::Answers; }

    static void deadlinePassed(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                               void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        api->time_free(event);
        if (self->deadline == event) self->deadline = nullptr;
        self->pastDeadline = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Runs an introspection call and waits for its end. Lock held.
    void finish(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

    static void contextChanged(pa_context* c, void* userdata);
    static void serverEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                            void* userdata);
    static void serverInfo(pa_context* c, const pa_server_info* info, void* userdata);
    void startWaitingSounds();
};

// ---- conversation streams ----

namespace {

struct PulseStreams final : AudioBackend::Streams {
    std::shared_ptr<PulseAudioBackend::Impl> backend;
    pa_stream* output = nullptr;
    pa_stream* input = nullptr;
    AudioBackend::Render render;
    AudioBackend::Capture capture;
    std::function<void()> stopped;
    int outputChannels = 1;
    AudioStreamFormat inputSpec;
    double latency = 0;
    std::atomic<bool> running{true};
    bool open = false;
    bool reported = false;

    ~PulseStreams() override {
        LoopLock lock(backend->loop);
        for (pa_stream* s : {output, input}) {
            if (!s) continue;
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_set_write_callback(s, nullptr, nullptr);
            pa_stream_set_read_callback(s, nullptr, nullptr);
            pa_stream_disconnect(s);
            pa_stream_unref(s);
        }
    }

    AudioStreamFormat inputFormat() const override { return inputSpec; }
    bool isRunning() const override { return running.load(); }
    double roundTripLatency() const override { return latency; }

    void setPaused(bool paused) override {
        LoopLock lock(backend->loop);
        for (pa_stream* s : {output, input}) {
            if (!s) continue;
            struct Answer {
                pa_threaded_mainloop* loop;
                bool done = false;
                bool ok = false;
            } answer{backend->loop};
            pa_operation* op = pa_stream_cork(
                s, paused ? 1 : 0,
                [](pa_stream*, int success, void* userdata) {
                    auto* a = static_cast<Answer*>(userdata);
                    a->ok = success != 0;
                    a->done = true;
                    pa_threaded_mainloop_signal(a->loop, 0);
                },
                &answer);
            if (!op)
                throw AudioDeviceError(AudioDeviceError::Kind::Failed,
                                       text(pa_strerror(pa_context_errno(backend->context))));
            while (!answer.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(backend->loop);
            pa_operation_unref(op);
            if (!answer.ok)
                throw AudioDeviceError(AudioDeviceError::Kind::Failed,
                                       text(pa_strerror(pa_context_errno(backend->context))));
        }
    }

    static void changed(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseStreams*>(userdata);
        pa_threaded_mainloop_signal(self->backend->loop, 0);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (self->open && !PA_STREAM_IS_GOOD(state)) {
            self->running.store(false);
            if (!self->reported && self->stopped) {
                self->reported = true;
                self->stopped();
            }
        }
    }

    static void writable(pa_stream* s, size_t bytes, void* userdata) {
        auto* self = static_cast<PulseStreams*>(userdata);
        const size_t frameBytes = sizeof(float) * size_t(self->outputChannels);
        while (bytes >= frameBytes) {
            void* data = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
            const int frames = int(std::min(size, bytes) / frameBytes);
            if (frames == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            self->render(static_cast<float*>(data), frames);
            pa_stream_write(s, data, size_t(frames) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= size_t(frames) * frameBytes;
        }
    }

    static void readable(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<PulseStreams*>(userdata);
        for (;;) {
            const void* data = nullptr;
            size_t size = 0;
            if (pa_stream_peek(s, &data, &size) < 0 || size == 0) return;
            // A hole (no data) is audio the server lost; there is nothing to hand on.
            if (data) {
                // The stream's own count: a device's, when the request left it to the device.
                const pa_sample_spec* format = pa_stream_get_sample_spec(s);
                const int channels = format && format->channels > 0 ? format->channels : 1;
                const int frames = int(size / (sizeof(float) * size_t(channels)));
                if (frames > 0) self->capture(static_cast<const float*>(data), frames, channels);
            }
            pa_stream_drop(s);
        }
    }
};

pa_stream* newStream(pa_context* context, const char* name, const AudioStreamFormat& format,
                     pa_sample_format_t sample) {
    pa_sample_spec sampleFormat;
    sampleFormat.format = sample;
    sampleFormat.rate = uint32_t(format.sampleRate);
    sampleFormat.channels = uint8_t(format.channels);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, name);
    pa_stream* s = pa_stream_new_with_proplist(context, name, &sampleFormat, nullptr, props);
    pa_proplist_free(props);
    return s;
}

} // namespace

// ---- one-shot sounds ----

struct PulseSound final : AudioBackend::Playback {
    std::shared_ptr<PulseAudioBackend::Impl> backend;
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    int rate = 44100;
    double volume = 1.0;
    pa_stream* stream = nullptr;
    size_t offset = 0;
    std::atomic<bool> playing{true};

    ~PulseSound() override {
        LoopLock lock(backend->loop);
        auto& waiting = backend->waitingSounds;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
    }

    bool isPlaying() const override { return playing.load(); }

    // Lock held, context ready.
    void start() {
        stream = newStream(backend->context, "Ixo chime", {rate, 1}, PA_SAMPLE_S16LE);
        if (!stream) {
            playing.store(false);
            return;
        }
        pa_cvolume level;
        pa_cvolume_set(&level, 1, pa_sw_volume_from_linear(volume));
        pa_stream_set_state_callback(stream, &PulseSound::changed, this);
        pa_stream_set_write_callback(stream, &PulseSound::writable, this);
        if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, &level,
                                       nullptr) < 0)
            playing.store(false);
    }

    static void changed(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->playing.store(false);
    }

    static void writable(pa_stream* s, size_t bytes, void* userdata) {
        auto* self = static_cast<PulseSound*>(userdata);
        const size_t left = (self->samples->size() - self->offset) * sizeof(std::int16_t);
        const size_t n = std::min(bytes, left) & ~size_t(1);
        if (n > 0) {
            pa_stream_write(s, self->samples->data() + self->offset, n, nullptr, 0,
                            PA_SEEK_RELATIVE);
            self->offset += n / sizeof(std::int16_t);
        }
        if (self->offset >= self->samples->size()) {
            pa_stream_set_write_callback(s, nullptr, nullptr);
            if (pa_operation* op = pa_stream_drain(s, &PulseSound::drained, self))
                pa_operation_unref(op);
        }
    }

    static void drained(pa_stream*, int, void* userdata) {
        static_cast<PulseSound*>(userdata)->playing.store(false);
    }
};

void PulseAudioBackend::Impl::startWaitingSounds() {
    auto sounds = std::exchange(waitingSounds, {});
    for (PulseSound* sound : sounds)
        sound->start();
}

void PulseAudioBackend::Impl::contextChanged(pa_context* c, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
        self->startWaitingSounds();
        if (!self->watchers.empty() && !self->subscribed) {
            self->subscribed = true;
            pa_context_set_subscribe_callback(c, &Impl::serverEvent, self);
            if (pa_operation* op =
                    pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_server_info(c, &Impl::serverInfo, self))
                pa_operation_unref(op);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        for (PulseSound* sound : std::exchange(self->waitingSounds, {}))
            sound->playing.store(false);
    }
    pa_threaded_mainloop_signal(self->loop, 0);
}

void PulseAudioBackend::Impl::serverEvent(pa_context* c, pa_subscription_event_type_t type,
                                          uint32_t, void* userdata) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    if (pa_operation* op = pa_context_get_server_info(c, &Impl::serverInfo, userdata))
        pa_operation_unref(op);
}

void PulseAudioBackend::Impl::serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (!info) return;
    const QString sink = text(info->default_sink_name);
    const QString source = text(info->default_source_name);
    const bool changed =
        self->knowDefaults && (sink != self->defaultSink || source != self->defaultSource);
    self->defaultSink = sink;
    self->defaultSource = source;
    self->knowDefaults = true;
    if (changed)
        for (const auto& watcher : self->watchers)
            watcher();
}

// ---- the backend ----

PulseAudioBackend::PulseAudioBackend() : d(std::make_shared<Impl>()) {}

PulseAudioBackend::~PulseAudioBackend() = default;

std::unique_ptr<AudioBackend::Streams> PulseAudioBackend::open(const StreamsRequest& request) {
    if (!d->loop)
        throw AudioDeviceError(AudioDeviceError::Kind::Failed,
                               QStringLiteral("the audio thread did not start"));
    if (!request.withOutput && !request.capture)
        throw AudioDeviceError(AudioDeviceError::Kind::Failed,
                               QStringLiteral("neither an output nor a capture was asked for"));
    auto streams = std::make_unique<PulseStreams>();
    streams->backend = d;
    streams->render = request.render;
    streams->capture = request.capture;
    streams->stopped = request.stopped;
    streams->outputChannels = std::max(request.output.channels, 1);

    LoopLock lock(d->loop);
    QString error;
    if (!d->ready(&error)) throw AudioDeviceError(AudioDeviceError::Kind::Failed, error);
    PulseStreams* s = streams.get();

    auto failure = [&](pa_stream* which, AudioDeviceError::Kind kind) {
        const int code = pa_context_errno(d->context);
        if (which == s->input && code == PA_ERR_NOENTITY) kind = AudioDeviceError::Kind::NoInput;
        return AudioDeviceError(kind, text(pa_strerror(code)));
    };

    if (request.withOutput) {
        s->output = newStream(d->context, "Ixo conversation", request.output, PA_SAMPLE_FLOAT32LE);
        if (!s->output) throw failure(nullptr, AudioDeviceError::Kind::Failed);
        pa_stream_set_state_callback(s->output, &PulseStreams::changed, s);
        pa_stream_set_write_callback(s->output, &PulseStreams::writable, s);
        pa_buffer_attr playback;
        const pa_sample_spec* outSpec = pa_stream_get_sample_spec(s->output);
        playback.maxlength = uint32_t(-1);
        playback.tlength = uint32_t(pa_usec_to_bytes(outputTarget, outSpec));
        playback.prebuf = uint32_t(-1);
        playback.minreq = uint32_t(pa_usec_to_bytes(fragment, outSpec));
        playback.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(s->output, nullptr, &playback, flags, nullptr, nullptr) < 0)
            throw failure(s->output, AudioDeviceError::Kind::Failed);
    }

    if (request.capture) {
        AudioStreamFormat asked = request.input;
        asked.channels = std::max(asked.channels, 1);
        s->input = newStream(d->context, "Ixo microphone", asked, PA_SAMPLE_FLOAT32LE);
        if (!s->input) throw failure(nullptr, AudioDeviceError::Kind::Failed);
        pa_stream_set_state_callback(s->input, &PulseStreams::changed, s);
        pa_stream_set_read_callback(s->input, &PulseStreams::readable, s);
        pa_buffer_attr record;
        record.maxlength = uint32_t(-1);
        record.tlength = record.prebuf = record.minreq = uint32_t(-1);
        record.fragsize = uint32_t(pa_usec_to_bytes(fragment, pa_stream_get_sample_spec(s->input)));
        const QByteArray device = request.inputDevice.toUtf8();
        pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
        if (request.deviceChannels) flags = pa_stream_flags_t(flags | PA_STREAM_FIX_CHANNELS);
        if (pa_stream_connect_record(s->input, device.isEmpty() ? nullptr : device.constData(),
                                     &record, flags) < 0)
            throw failure(s->input, AudioDeviceError::Kind::Failed);
    }

    for (pa_stream* stream : {s->output, s->input}) {
        if (!stream) continue;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) throw failure(stream, AudioDeviceError::Kind::Failed);
            pa_threaded_mainloop_wait(d->loop);
        }
    }

    double latency = 0;
    if (const pa_buffer_attr* attr = s->output ? pa_stream_get_buffer_attr(s->output) : nullptr)
        latency += double(pa_bytes_to_usec(attr->tlength, pa_stream_get_sample_spec(s->output))) /
                   PA_USEC_PER_SEC;
    if (s->input) {
        const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(s->input);
        s->inputSpec = {int(sampleFormat->rate), int(sampleFormat->channels)};
        if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s->input))
            latency += double(pa_bytes_to_usec(attr->fragsize, sampleFormat)) / PA_USEC_PER_SEC;
    }
    s->latency = latency;
    s->open = true;
    return streams;
}

std::unique_ptr<AudioBackend::Playback>
PulseAudioBackend::playSound(std::shared_ptr<const std::vector<std::int16_t>> samples,
                             int sampleRate, double volume) {
    if (!d->loop || !samples || samples->empty() || sampleRate <= 0) return nullptr;
    auto sound = std::make_unique<PulseSound>();
    sound->backend = d;
    sound->samples = std::move(samples);
    sound->rate = sampleRate;
    sound->volume = std::clamp(volume, 0.0, 1.0);
    LoopLock lock(d->loop);
    d->connect();
    if (!d->context) return nullptr;
    // The chime plays from the main thread, which never waits for the server: a sound
    // asked for while the connection is under way starts once it is up.
    if (pa_context_get_state(d->context) == PA_CONTEXT_READY)
        sound->start();
    else
        d->waitingSounds.push_back(sound.get());
    return sound;
}

void PulseAudioBackend::watchDefaultDevices(std::function<void()> changed) {
    if (!d->loop) return;
    LoopLock lock(d->loop);
    d->watchers.push_back(std::move(changed));
    d->connect();
    if (d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY)
        Impl::contextChanged(d->context, d.get());
}

AudioBackend::Server PulseAudioBackend::server() {
    if (!d->loop) return Server::Missing;
    LoopLock lock(d->loop);
    return d->reach(nullptr);
}

std::optional<QString> PulseAudioBackend::defaultInputDevice() {
    if (!d->loop) return std::nullopt;
    LoopLock lock(d->loop);
    if (!d->ready(nullptr)) return std::nullopt;
    struct Answer {
        pa_threaded_mainloop* loop;
        std::optional<QString> name;
    } answer{d->loop, std::nullopt};
    d->finish(pa_context_get_server_info(
        d->context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* a = static_cast<Answer*>(userdata);
            if (info && info->default_source_name) a->name = text(info->default_source_name);
            pa_threaded_mainloop_signal(a->loop, 0);
        },
        &answer));
    return answer.name;
}

namespace {

struct SourceList {
    pa_threaded_mainloop* loop;
    QList<AudioInputDevice> devices;
    QHash<uint32_t, QString> names; // every source by index
    QHash<uint32_t, bool> monitors;
};

void listSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* list = static_cast<SourceList*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(list->loop, 0);
        return;
    }
    const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    list->names.insert(info->index, text(info->name));
    list->monitors.insert(info->index, monitor);
    if (monitor) return;
    AudioInputDevice device;
    device.id = text(info->name);
    device.name = text(info->description);
    device.bus = property(info->proplist, PA_PROP_DEVICE_BUS);
    device.formFactor = property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    list->devices.append(device);
}

} // namespace

QList<AudioInputDevice> PulseAudioBackend::inputDevices() {
    if (!d->loop) return {};
    LoopLock lock(d->loop);
    if (!d->ready(nullptr)) return {};
    SourceList list{d->loop, {}, {}, {}};
    d->finish(pa_context_get_source_info_list(d->context, &listSource, &list));
    return list.devices;
}

QList<AudioRecordingStream> PulseAudioBackend::recordingStreams() {
    if (!d->loop) return {};
    LoopLock lock(d->loop);
    if (!d->ready(nullptr)) return {};
    SourceList sources{d->loop, {}, {}, {}};
    d->finish(pa_context_get_source_info_list(d->context, &listSource, &sources));
    struct Answer {
        SourceList* sources;
        QList<AudioRecordingStream> streams;
    } answer{&sources, {}};
    d->finish(pa_context_get_source_output_info_list(
        d->context,
        [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
            auto* a = static_cast<Answer*>(userdata);
            if (eol || !info) {
                pa_threaded_mainloop_signal(a->sources->loop, 0);
                return;
            }
            // Recording what an output plays is not using the microphone.
            if (a->sources->monitors.value(info->source, false)) return;
            AudioRecordingStream stream;
            stream.pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
            stream.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
            stream.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
            stream.deviceId = a->sources->names.value(info->source);
            stream.paused = info->corked != 0;
            a->streams.append(stream);
        },
        &answer));
    return answer.streams;
}

std::shared_ptr<AudioBackend> AudioBackend::system() {
    return std::make_shared<PulseAudioBackend>();
}

} // namespace ixo

#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ixo {

// What the audio device layer could not do, in words for the log.
class AudioDeviceError : public std::runtime_error {
public:
    enum class Kind {
        Failed,  // the server refused or is gone
        NoInput, // there is no capture device to record from
    };
    AudioDeviceError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind(kind), message(message) {}
    Kind kind;
    QString message;
};

// Interleaved 32-bit float audio.
struct AudioStreamFormat {
    int sampleRate = 0;
    int channels = 0;
};

// A capture device (a microphone, not a monitor of an output).
struct AudioInputDevice {
    QString id;         // the server's stable name for it
    QString name;       // display name
    QString bus;        // "pci", "usb", "bluetooth", "platform" ... or empty when unknown
    QString formFactor; // "internal", "headset", "webcam", "microphone" ... or empty
};

// A stream that records from a capture device right now.
struct AudioRecordingStream {
    qint64 pid = 0;          // 0 when the client did not say
    QString applicationName; // as the client named itself, or empty
    QString binary;          // executable path or name the client gave, or empty
    QString deviceId;        // the capture device it records from
    bool paused = false;     // corked: connected but not recording
};

// The desktop's audio devices: playback and capture streams, one-shot sounds, and the
// device inventory. On Linux this is the PulseAudio server (also PipeWire's PulseAudio
// service); tests use tests/support/FakeAudioBackend.
//
// Calls marked "blocks" wait for the server's answer (milliseconds) and belong on a
// background queue, never the main thread.
class AudioBackend {
public:
    // Fills `frames` frames of the output format. Runs on the backend's real-time thread:
    // it must not allocate, block or touch objects of the main thread.
    using Render = std::function<void(float* out, int frames)>;
    // Receives `frames` frames of captured audio, `channels` floats each, interleaved. Same
    // rules as Render.
    using Capture = std::function<void(const float* samples, int frames, int channels)>;

    struct StreamsRequest {
        AudioStreamFormat output{24000, 1};
        // False opens the capture alone (no output stream; `render` is never called), which
        // then needs `capture`.
        bool withOutput = true;
        // Without `capture` only the output is opened.
        Capture capture;
        // Asked of the server, which converts from the device's own rate and channels.
        AudioStreamFormat input{24000, 1};
        // The capture device to record from (AudioInputDevice::id); empty for the default.
        QString inputDevice;
        // The capture keeps the device's own channel count instead of `input.channels`
        // (inputFormat() then says how many).
        bool deviceChannels = false;
        Render render;
        // The streams stopped on their own (the device or the server went away). Called at
        // most once, on a backend thread, never for a close we asked for.
        std::function<void()> stopped;
    };

    // An open output and, when asked, input (or an input alone). Closing (destruction) blocks.
    class Streams {
    public:
        virtual ~Streams() = default;
        // The format the capture delivers; zero rate and channels without capture.
        virtual AudioStreamFormat inputFormat() const = 0;
        // False once the streams stopped on their own.
        virtual bool isRunning() const = 0;
        // Seconds from a rendered sample to the speaker plus from the microphone to its
        // capture callback: what an echo canceller lines its two signals up by.
        virtual double roundTripLatency() const = 0;
        // Corks (true) or uncorks both streams: a corked stream stays connected but neither
        // records nor plays. Blocks. Throws AudioDeviceError when the server refuses.
        virtual void setPaused(bool paused) = 0;
    };

    // A one-shot sound that plays until it ends or the handle is dropped.
    class Playback {
    public:
        virtual ~Playback() = default;
        virtual bool isPlaying() const = 0;
    };

    virtual ~AudioBackend() = default;

    // Opens and starts the streams. Blocks. Throws AudioDeviceError.
    virtual std::unique_ptr<Streams> open(const StreamsRequest& request) = 0;

    // Plays 16-bit mono samples at `sampleRate` on the default output at `volume` (0...1).
    // Does not wait for the server; nothing when there is no server.
    virtual std::unique_ptr<Playback>
    playSound(std::shared_ptr<const std::vector<std::int16_t>> samples, int sampleRate,
              double volume) = 0;

    // Calls `changed` (on a backend thread) whenever the default input or output device
    // changes, for as long as the backend lives. Does not block.
    virtual void watchDefaultDevices(std::function<void()> changed) = 0;

    // Whether a sound server answers now: it does, there is none (or it refused), or it took
    // the connection but said nothing in the backend's time. Blocks, for a bounded time. A
    // backend that needs no server always answers.
    enum class Server { Answers, Missing, Silent };
    virtual Server server() { return Server::Answers; }
    bool serverAnswers() { return server() == Server::Answers; }

    // The inventory. Each blocks; empty or nothing when the server cannot be reached.
    virtual std::optional<QString> defaultInputDevice() = 0;
    virtual QList<AudioInputDevice> inputDevices() = 0;
    virtual QList<AudioRecordingStream> recordingStreams() = 0;

    // A connection to the desktop's sound server. The composition root makes the one the
    // application shares.
    static std::shared_ptr<AudioBackend> system();
};

} // namespace ixo

#pragma once

#include "base/Clock.h"
#include "voice/AudioIO.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ixo {

// The audio diagnostics of the command line: "--audio-test" checks that the conversation
// engine captures the microphone while it plays a tone, and reports the default source's level
// channel by channel; "--audio-latency" times how long the sound server takes to record, with
// echo cancellation and without, reusing one set of streams (corked or closed in between)
// against opening new ones each time. Both print one line per measurement.
//
// Both run on the main thread and wait only on Clock, so tests play them on virtual time over
// a fake backend. Every stream and canceller a round opens is closed by the end of that round,
// a failed start included.
namespace AudioDiagnostics {

// What the diagnostics work with.
struct Parts {
    // The sound server, and where its blocking calls run (none: on the main thread, as tests
    // with a fake backend want).
    std::shared_ptr<AudioDevices> devices;
    AudioIO::Dispatch dispatch = AudioIO::Dispatch::Queues;
    // Whether the desktop lets the program record (a capture source is there and opens).
    std::function<bool()> microphoneGranted;
    // One line on standard output; one on standard error.
    std::function<void(const QString&)> print;
    std::function<void(const QString&)> printError;
};

// `seconds` of a sine at `hz` with `amplitude` (0...1) as 24 kHz mono 16-bit little-endian PCM,
// each sample truncated toward zero. Nothing for a duration that is not a finite number of
// frames below ten minutes.
QByteArray tone(double seconds, double hz, double amplitude);

// The level line of the channel report: mean square per channel in dBFS, floored at -120, and
// -120 for every channel when no frame was counted.
QString channelLine(int channels, const std::vector<double>& sums, long long frames);

// "--audio-test": three passes of the conversation engine, each playing the tone for 1.5 s,
// then the channel report (1.2 s of the default source in its own channels). True when at
// least one pass started.
QCoro::Task<bool> run(Parts parts);

// The one-shot signal of the first microphone buffer since the last reset: fire() on the
// audio thread keeps the first arrival's time and wakes the waiter once; reset() forgets it and
// every wake-up still on its way, so a buffer of the previous round never ends the next wait.
class FirstBuffer : public std::enable_shared_from_this<FirstBuffer> {
public:
    // Any thread.
    void fire();
    // Main thread.
    void reset();
    // The arrival time (Clock's monotonic time) of the first buffer since the reset, waiting
    // up to `timeout` for it; none when nothing came. Main thread.
    QCoro::Task<std::optional<Clock::Duration>> wait(Clock::Duration timeout);

private:
    struct Waiter;
    void arrived(unsigned long long round);

    std::mutex lock;
    std::optional<Clock::Duration> at; // guarded by `lock`
    unsigned long long round = 0;      // guarded by `lock`
    // Main thread: the first buffer of this round has been handed over.
    bool signalled = false;
    std::shared_ptr<Waiter> waiter;
};

// "--audio-latency": the header, the reuse rounds ("pause", "stop") and the fresh rounds
// ("fresh, echo-cancelled", "fresh, plain"), then what echo cancellation added to the first
// microphone buffer. Echo cancellation is the conversation's own: the recording runs through
// the program's canceller, with the output as its reference, and a round's first buffer is the
// canceller's first processed frame. With `out`, the file is emptied first and gets every line
// too; a file that can't be written is said once on standard error. True when at least one
// round started.
QCoro::Task<bool> latency(Parts parts, std::optional<QString> out);

// The closing line of the latency rounds: the mean seconds to the first microphone buffer of
// the fresh echo-cancelled and plain rounds and the difference, or that there is none worth a
// figure; empty when either variant heard nothing.
QString echoCostLine(const std::vector<double>& echoCancelled, const std::vector<double>& plain);

// The modes as the command line runs them, over the desktop's sound server: each waits for
// its work on the main thread and answers whether anything was measured.
bool runMode();
bool latencyMode(const std::optional<QString>& out);

} // namespace AudioDiagnostics
} // namespace ixo

#include "selftest/WakeWordTools.h"

#include "assistant/MicGate.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/MainThread.h"
#include "base/Text.h"
#include "base/Worker.h"
#include "platform/AudioFileDecoder.h"
#include "platform/LoginSession.h"
#include "platform/PermissionProbes.h"
#include "platform/PowerSource.h"
#include "platform/SystemSleep.h"
#include "selftest/WavFile.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "voice/AudioIO.h"
#include "voice/WakeEngine.h"
#include "voice/WakeWordListener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace ixo::WakeWordTest {

namespace {

constexpr int rate = WakeEngine::sampleRate;
// The detector's buffers when it reads a file: about 43 ms each.
constexpr int feedFrames = 1024;
// Silence after a file, so that the end of speech can be heard (2.048 s).
constexpr int silentBuffers = 48;
// After the feed, time for recognition and the hand-off to finish.
constexpr double afterFeed = 3.2;
// live: the stand-in conversation goes live this long after the phrase ...
constexpr double conversationReady = 0.8;
// ... and the run ends this long after the release or the phrase at the latest.
constexpr double afterRelease = 4.0;
constexpr double afterPhrase = 15.0;
constexpr double step = 0.1;

void printToStandardOutput(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString fixed(double value, int decimals = 2) {
    return QString::number(value, 'f', decimals);
}

QCoro::Task<void> pause(double secondsToWait) {
    QCoro::Task<bool> sleep = sleepFor(seconds(secondsToWait));
    co_await std::move(sleep);
}

// Lets the detector's queue and the main thread's part of a hand-off run to rest: a result
// goes from the recogniser to the queue, the phrase to the main thread, the hand-off back to
// the queue, and the release to the main thread again.
void settle(WakeEngine& engine) {
    for (int round = 0; round < 4; ++round) {
        engine.drain();
        QCoreApplication::processEvents();
    }
    engine.drain();
}

// Where the voice in a clip ends: the end of its last 10 ms whose peak passes -30 dB.
std::optional<double> voiceEnd(const std::vector<float>& samples) {
    constexpr std::size_t window = rate / 100;
    std::optional<double> end;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        float peak = 0;
        for (std::size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        if (peak > 0.0316f) end = double(at + window) / rate;
    }
    return end;
}

// Whether a file begins as a WAV file does: its reader's complaint is then the one to show.
bool startsLikeWav(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "RIFF";
}

// clip.wav gives clip.handed.wav beside it.
QString handedPath(const QString& path) {
    const QFileInfo info(path);
    return QDir::cleanPath(
        info.dir().absoluteFilePath(info.completeBaseName() + QStringLiteral(".handed.wav")));
}

QString describe(const WakeWordListener::Status& status) {
    using Kind = WakeWordListener::Status::Kind;
    switch (status.kind) {
    case Kind::Off:
        return QStringLiteral("off");
    case Kind::Listening:
        return QStringLiteral("listening");
    case Kind::Paused:
        return QStringLiteral("paused(\"") + status.reason + QStringLiteral("\")");
    case Kind::Unavailable:
        return QStringLiteral("unavailable(\"") + status.reason + QStringLiteral("\")");
    }
    return QStringLiteral("?");
}

// What one file's run has seen, on the main thread.
struct FileRun {
    // Seconds of the file fed so far.
    double clock = 0;
    std::optional<double> phrase;
    std::optional<double> release;
    std::shared_ptr<Received> received = std::make_shared<Received>();
    std::shared_ptr<MicGate> gate;
};

// What the live run has seen, on the main thread (times are monotonic seconds).
struct LiveRun {
    double start = 0;
    std::optional<double> phrase;
    std::optional<double> release;
    // What the stand-in conversation passed on, and what its own microphone recorded.
    std::shared_ptr<Received> session = std::make_shared<Received>();
    std::shared_ptr<Received> microphone = std::make_shared<Received>();
    std::shared_ptr<MicGate> gate;
    std::unique_ptr<AudioIO> audio;
    Clock::TimerId goLive = 0;
};

} // namespace

// ---- Output ----

Output::Output(Print p) : print(p ? std::move(p) : Print(printToStandardOutput)) {}

void Output::setFile(const QString& path) {
    file = path;
    text.clear();
    write();
}

void Output::say(const QString& line) {
    print(line);
    if (file.isEmpty()) return;
    text += line.toUtf8();
    text += '\n';
    pending = true;
    if (Clock::monotonicSeconds() - writtenAt >= 0.2) write();
}

void Output::flush() {
    if (pending) write();
}

void Output::write() {
    pending = false;
    if (file.isEmpty()) return;
    writtenAt = Clock::monotonicSeconds();
    const FileIO::WriteResult written = FileIO::writeAtomically(file, text, FileIO::PrivateFile);
    if (!written && !warned) {
        warned = true;
        std::fprintf(stderr, "ixo: no copy of the output: %s\n", qPrintable(written.error));
    }
}

// ---- Received ----

void Received::append(const QByteArray& chunk) {
    std::lock_guard guard(lock);
    items.append(chunk);
}

QList<QByteArray> Received::chunks() const {
    std::lock_guard guard(lock);
    return items;
}

qsizetype Received::count() const {
    std::lock_guard guard(lock);
    return items.size();
}

double Received::seconds() const {
    return secondsOf(chunks());
}

// ---- files ----

QCoro::Task<void> files(Command command, Tools tools, std::shared_ptr<Output> out,
                        WakeNetOptions options) {
    const std::clock_t cpuAtStart = std::clock();
    if (!command.fake)
        out->say(QStringLiteral("listening for “hey ixo” at probability ") +
                 QString::number(options.threshold, 'g', 6) +
                 (command.threshold ? QString() : QStringLiteral(" (the configured one)")) +
                 (command.fast ? QStringLiteral(", as fast as the detector takes it")
                               : QStringLiteral(", in real time")));
    QStringList inputs;
    for (const QString& clip : std::as_const(command.clips))
        inputs.append(QDir::cleanPath(QDir::current().absoluteFilePath(clip)));

    auto decoder = std::make_shared<Worker>(QStringLiteral("ixo.wake.decode"));
    int detected = 0;
    double audioSeconds = 0;
    std::vector<double> delays;
    bool toldNoRecognizer = false;
    for (const QString& path : std::as_const(command.clips)) {
        // "./clips/" names the folder "clips".
        QString name = QFileInfo(QDir::cleanPath(path)).fileName();
        if (name.isEmpty()) name = path;
        const QFileInfo info(path);
        if (info.isDir()) {
            out->say(QStringLiteral("✗ ") + name + QStringLiteral(": a folder, not a file"));
            continue;
        }
        // Neither reader may open anything but a regular file: a FIFO would hold the run
        // waiting for a writer, and a device such as /dev/zero never ends.
        if (info.exists()) {
            if (const std::optional<QString> why = FileIO::unfitFile(
                    info.canonicalFilePath(), std::numeric_limits<qint64>::max())) {
                out->say(QStringLiteral("✗ ") + name + QStringLiteral(": can't read (") + *why +
                         QLatin1Char(')'));
                continue;
            }
        }
        WavFile::Reading clip = WavFile::read(path);
        if (!clip.error.isEmpty()) {
            // Not a WAV file this reader takes: whatever the installed decoders open.
            std::function<AudioFileDecoder::Decoded()> job = [path] {
                return AudioFileDecoder::decode(path, rate);
            };
            QCoro::Task<AudioFileDecoder::Decoded> decoding =
                decoder->run<AudioFileDecoder::Decoded>(std::move(job));
            AudioFileDecoder::Decoded decoded = co_await std::move(decoding);
            if (decoded.error.isEmpty()) {
                clip.samples = std::move(decoded.samples);
                clip.error.clear();
            } else if (!startsLikeWav(path)) {
                clip.error = decoded.error;
            }
        }
        if (!clip.error.isEmpty()) {
            out->say(QStringLiteral("✗ ") + name + QStringLiteral(": can't read (") + clip.error +
                     QLatin1Char(')'));
            continue;
        }

        std::unique_ptr<SpeechRecognizer> recognizer = makeRecognizer(tools, options);
        // Faked detection needs no recogniser.
        if (!recognizer && !command.fake && !toldNoRecognizer) {
            toldNoRecognizer = true;
            out->say(QStringLiteral("✗ no recogniser: the wake network built into Ixo is "
                                    "damaged (see the log)"));
        }
        auto state = std::make_shared<FileRun>();
        auto engine = std::make_unique<WakeEngine>(
            nullptr, std::move(recognizer), [] { return std::optional<AudioInputDevice>(); });
        engine->setTriggerAfterSpeech(command.fake);
        engine->setTrace([out](const QString& line) {
            runOnMain([out, line] { out->say(QStringLiteral("    ") + line); });
        });
        WakeEngineControl::Callbacks callbacks;
        callbacks.phrase = [state](const QList<QByteArray>& heard) -> WakeEngineControl::Feed {
            // The first phrase of a file is the one reported; nothing takes a later one.
            if (state->gate) return {};
            state->phrase = state->clock;
            auto gate = std::make_shared<MicGate>();
            const std::shared_ptr<Received> received = state->received;
            gate->setSend([received](const QByteArray& chunk) { received->append(chunk); });
            gate->goLive();
            for (const QByteArray& chunk : heard)
                received->append(chunk);
            state->gate = gate;
            return [gate](const QByteArray& chunk) { return gate->pushEarly(chunk); };
        };
        callbacks.released = [state] { state->release = state->clock; };
        engine->setCallbacks(std::move(callbacks));

        out->say(QStringLiteral("▶ ") + name);
        engine->startOffline();
        const std::size_t fileBuffers = (clip.samples.size() + feedFrames - 1) / feedFrames;
        for (std::size_t index = 0; index < fileBuffers + silentBuffers; ++index) {
            std::vector<float> buffer;
            if (index < fileBuffers) {
                const std::size_t at = index * feedFrames;
                const std::size_t end = std::min(clip.samples.size(), at + feedFrames);
                buffer.assign(clip.samples.begin() + std::ptrdiff_t(at),
                              clip.samples.begin() + std::ptrdiff_t(end));
            } else {
                buffer.assign(feedFrames, 0.0f);
            }
            const double length = double(buffer.size()) / rate;
            engine->feed(std::move(buffer));
            state->clock += length;
            if (command.fast) {
                settle(*engine);
            } else {
                QCoro::Task<void> paced = pause(length);
                co_await std::move(paced);
            }
        }
        if (!command.fast) {
            QCoro::Task<void> finishing = pause(afterFeed);
            co_await std::move(finishing);
        }
        engine->stopOffline();
        // The trace lines still on their way, before the report.
        settle(*engine);
        engine.reset();

        const double duration = double(clip.samples.size()) / rate;
        audioSeconds += duration;
        if (!state->phrase) {
            out->say(QStringLiteral("  · no phrase (") + fixed(duration) + QStringLiteral("s)"));
            continue;
        }
        ++detected;
        const QString handed = handedPath(path);
        QString saved = QFileInfo(handed).fileName();
        if (inputs.contains(handed) || handed == command.out) {
            saved = QStringLiteral("not saved: ") + saved + QStringLiteral(" is one of the inputs");
        } else {
            const FileIO::WriteResult written = WavFile::write(state->received->chunks(), handed);
            if (!written) saved = QStringLiteral("not saved: ") + written.error;
        }
        out->say(
            QStringLiteral("  ✓ phrase at ") + fixed(*state->phrase) + QStringLiteral("s of ") +
            fixed(duration) + QStringLiteral("s, microphone released at ") +
            (state->release ? fixed(*state->release) + QLatin1Char('s') : QStringLiteral("never")) +
            QStringLiteral("; handed ") + fixed(state->received->seconds()) +
            QStringLiteral("s of audio → ") + saved);
        if (const std::optional<double> end = voiceEnd(clip.samples);
            end && *state->phrase >= *end) {
            delays.push_back(*state->phrase - *end);
            out->say(QStringLiteral("    heard ") + fixed(delays.back()) +
                     QStringLiteral("s after the voice ended at ") + fixed(*end) +
                     QLatin1Char('s'));
        }
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        out->say(QStringLiteral("median delay after the voice: ") +
                 fixed(delays[delays.size() / 2]) + QLatin1Char('s'));
    }
    if (audioSeconds > 0) {
        const double cpu = double(std::clock() - cpuAtStart) / CLOCKS_PER_SEC;
        out->say(QStringLiteral("CPU ") + fixed(cpu) + QStringLiteral("s for ") +
                 fixed(audioSeconds, 1) + QStringLiteral("s of audio (") +
                 fixed(cpu / audioSeconds, 3) + QStringLiteral(" s a second)"));
    }
    out->say(QStringLiteral("detected in %1 of %2 files").arg(detected).arg(command.clips.size()));
}

// ---- live ----

QCoro::Task<void> live(Command command, Tools tools, std::shared_ptr<Output> out,
                       WakeNetOptions options) {
    QString first = QStringLiteral("Listening for ") + QString::number(qint64(command.seconds)) +
                    QLatin1Char('s');
    if (command.fake)
        first += QStringLiteral(" (") + Text::shortestDecimal(*command.fake) +
                 QStringLiteral("s of speech counts as the phrase)");
    out->say(first + QStringLiteral("…"));

    const std::shared_ptr<AudioBackend> sound = tools.sound ? tools.sound : AudioBackend::system();
    const std::shared_ptr<AudioDevices> devices =
        sound ? std::make_shared<AudioDevices>(
                    sound, std::make_shared<Worker>(QStringLiteral("ixo.audio.control")))
              : nullptr;
    auto state = std::make_shared<LiveRun>();
    state->start = Clock::monotonicSeconds();
    auto engine = std::make_unique<WakeEngine>(sound, makeRecognizer(tools, options));
    engine->setTriggerAfterSpeech(command.fake);
    engine->setTrace([out](const QString& line) {
        runOnMain([out, line] { out->say(QStringLiteral("  ") + line); });
    });

    WakeEngineControl::Callbacks callbacks;
    callbacks.phrase = [state, out,
                        devices](const QList<QByteArray>& heard) -> WakeEngineControl::Feed {
        // One stand-in conversation per run: a later phrase finds nobody to take it.
        if (state->gate) {
            out->say(QStringLiteral("  phrase heard again: no conversation takes it"));
            return {};
        }
        const double now = Clock::monotonicSeconds();
        state->phrase = now;
        auto gate = std::make_shared<MicGate>();
        const std::shared_ptr<Received> session = state->session;
        gate->setSend([session](const QByteArray& chunk) { session->append(chunk); });
        for (const QByteArray& chunk : heard)
            gate->pushEarly(chunk);
        if (devices) {
            auto audio = std::make_unique<AudioIO>(devices);
            const std::shared_ptr<Received> microphone = state->microphone;
            audio->onMicChunk = [microphone, gate, out, now](const QByteArray& chunk) {
                if (microphone->count() == 0) {
                    const double since = Clock::monotonicSeconds() - now;
                    runOnMain([out, since] {
                        out->say(QStringLiteral("  first session microphone chunk ") +
                                 fixed(since) + QStringLiteral("s after the phrase"));
                    });
                }
                microphone->append(chunk);
                gate->push(chunk);
            };
            state->audio = std::move(audio);
        }
        state->gate = gate;
        // Standing in for the conversation becoming ready: what the gate held goes on, in order.
        state->goLive =
            Clock::instance().schedule(seconds(conversationReady), [gate] { gate->goLive(); });
        out->say(QStringLiteral("  phrase after ") + fixed(now - state->start, 1) +
                 QStringLiteral("s: handed ") + fixed(secondsOf(heard)) +
                 QStringLiteral("s of audio heard before it"));
        return [gate](const QByteArray& chunk) { return gate->pushEarly(chunk); };
    };
    callbacks.released = [state, out] {
        const double now = Clock::monotonicSeconds();
        state->release = now;
        out->say(QStringLiteral("  listener let go ") +
                 fixed(state->phrase ? now - *state->phrase : 0.0) +
                 QStringLiteral("s after the phrase; starting the session's audio"));
        if (!state->audio) return;
        state->audio->startAsync(true, [out, now](std::optional<AudioError> error) {
            const double took = Clock::monotonicSeconds() - now;
            out->say(
                QStringLiteral("  session audio ") +
                (error ? QStringLiteral("failed: ") + error->message : QStringLiteral("started")) +
                QStringLiteral(" after ") + fixed(took) + QLatin1Char('s'));
        });
    };
    callbacks.failure = [out](const QString& message) { out->say(QStringLiteral("✗ ") + message); };
    engine->setCallbacks(std::move(callbacks));
    engine->setActive(true);

    Clock::TimerId trigger = 0;
    if (command.triggerAt) {
        WakeEngine* listening = engine.get();
        trigger = Clock::instance().schedule(seconds(*command.triggerAt),
                                             [listening] { listening->triggerNow(); });
    }
    for (;;) {
        const double now = Clock::monotonicSeconds();
        if (now - state->start >= command.seconds) break;
        if (state->release && now - *state->release > afterRelease) break;
        if (state->phrase && now - *state->phrase > afterPhrase) break;
        QCoro::Task<void> waiting = pause(step);
        co_await std::move(waiting);
    }
    Clock::instance().cancel(trigger);
    engine->setActive(false);
    if (state->gate) {
        // A run that ended before the conversation was ready still passes on what it held.
        Clock::instance().cancel(state->goLive);
        state->gate->goLive();
    }
    if (state->audio) {
        QCoro::Task<void> stopping = state->audio->stop();
        co_await std::move(stopping);
    }
    QCoro::Task<void> last = pause(0.3);
    co_await std::move(last);
    engine.reset();

    if (!state->phrase) {
        out->say(QStringLiteral("· no phrase heard"));
        co_return;
    }
    const QList<QByteArray> received = state->session->chunks();
    const FileIO::WriteResult written = WavFile::write(received, command.wav);
    out->say(QStringLiteral("  session microphone produced ") +
             fixed(state->microphone->seconds()) + QLatin1Char('s'));
    if (written)
        out->say(QStringLiteral("✓ saved ") + fixed(secondsOf(received)) +
                 QStringLiteral("s the session received → ") + command.wav);
    else
        out->say(QStringLiteral("✗ the ") + fixed(secondsOf(received)) +
                 QStringLiteral("s the session received were not saved: ") + written.error);
}

// ---- listen ----

QCoro::Task<void> listen(Command command, Tools tools, std::shared_ptr<Output> out,
                         WakeNetOptions options) {
    // The setting is on for this run only: the listener reads a copy of the user's settings,
    // and the copy is all that is written.
    QTemporaryDir folder;
    auto store = std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                             QSettings::IniFormat);
    {
        const std::unique_ptr<QSettings> user = Settings::openStandardStore();
        for (const QString& key : user->allKeys())
            store->setValue(key, user->value(key));
    }
    Settings settings(std::move(store));
    settings.setWakeWord(true);

    const std::shared_ptr<AudioBackend> sound = tools.sound ? tools.sound : AudioBackend::system();
    // A server that took the connection but says nothing would have every question of the run
    // wait for it in turn: asked once, within the backend's bound, and the run ends saying so.
    auto asking = std::make_shared<Worker>(QStringLiteral("ixo.wake.server"));
    std::function<AudioBackend::Server()> askServer = [sound] { return sound->server(); };
    QCoro::Task<AudioBackend::Server> reaching =
        asking->run<AudioBackend::Server>(std::move(askServer));
    const AudioBackend::Server server = co_await std::move(reaching);
    if (server == AudioBackend::Server::Silent) {
        out->say(QStringLiteral("✗ never listened: ") + WakeWordListener::soundServerSilent);
        co_return;
    }
    Permissions permissions(makeDesktopPermissionProbes(),
                            std::make_shared<Worker>(QStringLiteral("permissions")));
    SystemSleep sleep(QDBusConnection::systemBus());
    LoginSession session(QDBusConnection::systemBus());
    PowerSource power(QDBusConnection::systemBus());
    // Made as the program makes it.
    WakeWordListener::Parts parts = WakeWordListener::desktopParts(
        sound, makeRecognizer(tools, options), &sleep, &session, &power,
        std::make_shared<Worker>(QStringLiteral("ixo.wake.microphone")));
    WakeWordListener listener(settings, permissions, std::move(parts));
    // The grants as the desktop has them before the run is timed: on a busy machine the first
    // reading of the sound server can take longer than a short run, which would then show only
    // the initial "not granted".
    QCoro::Task<void> reading = permissions.refresh();
    co_await std::move(reading);

    struct Seen {
        std::optional<WakeWordListener::Status> shown;
        int pauses = 0;
        // Whether it listened at all; why it could not, last; whether that came after it had.
        bool listened = false;
        std::optional<QString> unavailable;
        bool stopped = false;
    };
    auto seen = std::make_shared<Seen>();
    const double start = Clock::monotonicSeconds();
    const auto stamp = [start] {
        return QString::asprintf("%5.1fs ", Clock::monotonicSeconds() - start);
    };
    WakeWordListener* followed = &listener;
    const auto report = [followed, seen, out, stamp] {
        const WakeWordListener::Status status = followed->status();
        if (seen->shown && *seen->shown == status) return;
        seen->shown = status;
        if (status.kind == WakeWordListener::Status::Kind::Paused) ++seen->pauses;
        if (status.kind == WakeWordListener::Status::Kind::Listening) seen->listened = true;
        if (status.kind == WakeWordListener::Status::Kind::Unavailable) {
            seen->unavailable = status.reason;
            seen->stopped = seen->listened;
        }
        out->say(stamp() + describe(status));
    };
    report();
    const QMetaObject::Connection following =
        QObject::connect(&listener, &WakeWordListener::statusChanged, &listener, report);
    listener.onWake = [out, stamp](const QList<QByteArray>& heard) -> WakeEngineControl::Feed {
        out->say(stamp() + QStringLiteral("phrase heard, with ") + fixed(secondsOf(heard)) +
                 QStringLiteral("s of audio before it; no conversation takes it"));
        return {};
    };
    listener.start();

    QCoro::Task<void> listening = pause(command.seconds);
    co_await std::move(listening);
    QObject::disconnect(following);
    listener.onWake = nullptr;

    const QString length = QString::number(qint64(command.seconds)) + QLatin1Char('s');
    // Success is claimed only for a run that listened throughout.
    const QString why = seen->unavailable ? QStringLiteral(": ") + *seen->unavailable : QString();
    if (seen->pauses > 0)
        out->say(QStringLiteral("✗ paused %1 times in ").arg(seen->pauses) + length);
    else if (!seen->listened)
        out->say(QStringLiteral("✗ never listened in ") + length + why);
    else if (seen->stopped)
        out->say(QStringLiteral("✗ stopped listening in ") + length + why);
    else
        out->say(QStringLiteral("✓ kept listening for ") + length);
}

} // namespace ixo::WakeWordTest

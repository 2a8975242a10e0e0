#include "selftest/WakeWordTest.h"

#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/MainThread.h"
#include "base/Worker.h"
#include "platform/OwnProcesses.h"
#include "platform/PermissionProbes.h"
#include "selftest/WakeWordTools.h"
#include "settings/Settings.h"
#include "voice/WakeMicrophone.h"
#include "voice/WakePhrase.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace ixo::WakeWordTest {

namespace {

// The longest run of live and listen: a day.
constexpr double longestRun = 86400;

bool isOption(const QString& argument) {
    return argument.startsWith(QLatin1String("--"));
}

// A number as the C locale writes it ("0.7", "2", "1e-5"), into `value`; infinities and
// not-a-number included, so that the caller can say what is wrong with them.
bool readNumber(const QString& text, double& value) {
    bool ok = false;
    const double read = text.toDouble(&ok);
    if (!ok || text.trimmed() != text) return false;
    value = read;
    return true;
}

QString absolute(const QString& path, const QString& folder) {
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString onOff(bool value) {
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// The executable of this process, as the system names it.
QString ownExecutable() {
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return target.isEmpty() ? QCoreApplication::applicationFilePath() : target;
}

// Whether the computer runs on its battery, asked of UPower now; none when it does not
// answer. Blocks.
std::optional<bool> askOnBattery() {
    QDBusInterface upower(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::systemBus());
    if (!upower.isValid()) return std::nullopt;
    const QDBusReply<QDBusVariant> reply =
        upower.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.UPower"),
                    QStringLiteral("OnBattery"));
    if (!reply.isValid()) return std::nullopt;
    return reply.value().variant().toBool();
}

// The name a process gives itself (/proc/<pid>/comm), empty when it cannot be read.
QString processName(qint64 pid) {
    const std::optional<QByteArray> name =
        FileIO::readAll(QStringLiteral("/proc/%1/comm").arg(pid));
    return name ? QString::fromUtf8(name->left(256)).trimmed() : QString();
}

// Everything the report tells that has to be asked of the system. Blocks: run it on a worker.
StatusFacts gather(const std::shared_ptr<AudioBackend>& sound, const WakeNetOptions& options,
                   const Tools& tools) {
    StatusFacts facts;
    const std::shared_ptr<PermissionProbes> probes = makeDesktopPermissionProbes();
    facts.microphoneGranted = probes && probes->microphoneAvailable();
    facts.networkLoads = WakeNetwork::shipped().has_value();
    facts.threshold = options.threshold;
    const std::unique_ptr<SpeechRecognizer> recognizer = makeRecognizer(tools, options);
    facts.language = recognizer ? recognizer->language() : QStringLiteral("none");
    if (sound) {
        facts.device = WakeMicrophone::listeningDevice(*sound);
        const qint64 own = OwnProcesses::self();
        for (const AudioRecordingStream& stream : sound->recordingStreams()) {
            if (stream.pid < 1 || stream.pid == own || stream.paused) continue;
            const bool seen =
                std::any_of(facts.recorders.begin(), facts.recorders.end(),
                            [&](const StatusFacts::Recorder& r) { return r.pid == stream.pid; });
            if (seen) continue;
            StatusFacts::Recorder recorder;
            recorder.pid = stream.pid;
            recorder.process = processName(stream.pid);
            // As the listener counts it: by its executable, or by the name it gives when
            // its executable cannot be looked into.
            const QString path =
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(stream.pid)).symLinkTarget();
            if (!path.isEmpty())
                recorder.app = WakeMicrophone::appAtPath(path);
            else if (!stream.applicationName.isEmpty())
                recorder.app = stream.applicationName;
            facts.recorders.append(recorder);
        }
        facts.pausingApp = WakeMicrophone::appUsingMicrophone(*sound);
    }
    facts.onBattery = askOnBattery();
    facts.lidClosed = WakeMicrophone::lidClosed();
    return facts;
}

QCoro::Task<void> status(Tools tools, std::shared_ptr<Output> out, WakeNetOptions options) {
    // Read once; nothing is written back.
    const Settings settings(Settings::openStandardStore());
    const bool wakeWord = settings.wakeWord();
    const bool wakeOnBattery = settings.wakeOnBattery();
    const std::shared_ptr<AudioBackend> sound = tools.sound ? tools.sound : AudioBackend::system();
    auto worker = std::make_shared<Worker>(QStringLiteral("ixo.wake.status"));
    std::function<StatusFacts()> job = [sound, options, tools] {
        return gather(sound, options, tools);
    };
    QCoro::Task<StatusFacts> asked = worker->run<StatusFacts>(std::move(job));
    StatusFacts facts = co_await std::move(asked);
    facts.wakeWord = wakeWord;
    facts.wakeOnBattery = wakeOnBattery;
    for (const QString& line : statusLines(facts))
        out->say(line);
}

} // namespace

std::unique_ptr<SpeechRecognizer> makeRecognizer(const Tools& tools,
                                                 const WakeNetOptions& options) {
    return tools.recognizer ? tools.recognizer(options) : makeWakeNetRecognizer(options);
}

Command parse(const QStringList& arguments, const QString& folder, const QString& defaultWav) {
    Command c;
    if (arguments.isEmpty()) return c;
    const QString& tool = arguments.first();
    if (tool == u"unit")
        c.tool = Command::Tool::Unit;
    else if (tool == u"status")
        c.tool = Command::Tool::Status;
    else if (tool == u"files")
        c.tool = Command::Tool::Files;
    else if (tool == u"live")
        c.tool = Command::Tool::Live;
    else if (tool == u"listen")
        c.tool = Command::Tool::Listen;
    else
        return c;

    const auto fail = [&c](const QString& why) {
        if (c.error.isEmpty()) c.error = why;
    };
    QStringList positional;
    const qsizetype count = arguments.size();
    for (qsizetype i = 1; i < count; ++i) {
        const QString& argument = arguments[i];
        const bool hasNext = i + 1 < count;
        const QString next = hasNext ? arguments[i + 1] : QString();
        double value = 0;
        const bool isNumber = hasNext && readNumber(next, value);
        if (argument == u"--out") {
            if (hasNext && !isOption(next) && !next.isEmpty()) {
                c.out = absolute(next, folder);
                ++i;
            } else {
                c.notes.append(QStringLiteral("no copy of the output: --out needs a file name"));
            }
        } else if (argument == u"--fake") {
            c.fake = 0.5;
            if (isNumber) {
                ++i;
                if (std::isfinite(value) && value >= 0)
                    c.fake = value;
                else
                    c.notes.append(QStringLiteral("--fake ") + next +
                                   QStringLiteral(" is no number of seconds: 0.5s of speech "
                                                  "counts as the phrase"));
            }
        } else if (argument == u"--now") {
            if (isNumber) ++i;
            if (isNumber && std::isfinite(value) && value >= 0)
                c.triggerAt = value;
            else
                c.notes.append(QStringLiteral("no trigger: --now needs a number of seconds"));
        } else if (argument == u"--threshold") {
            if (isNumber) ++i;
            if (isNumber && value > 0 && value < 1)
                c.threshold = value;
            else
                c.notes.append(QStringLiteral("the configured threshold: --threshold needs a "
                                              "probability between 0 and 1, such as 0.5"));
        } else if (argument == u"--fast") {
            c.fast = true;
        } else if (argument == u"--request") {
            // Speech is recognised on this computer: there is no permission to ask for.
            if (c.tool == Command::Tool::Status)
                c.notes.append(QStringLiteral("nothing to ask for: speech is recognised on "
                                              "this computer without a permission"));
        } else if (isOption(argument)) {
            c.notes.append(QStringLiteral("ignored: ") + argument);
        } else {
            positional.append(argument);
        }
    }

    // live and listen: how long, then (live) where to save.
    const auto takeSeconds = [&](double fallback) {
        c.seconds = fallback;
        if (positional.isEmpty()) return;
        double seconds = 0;
        const QString given = positional.takeFirst();
        if (readNumber(given, seconds) && std::isfinite(seconds) && seconds >= 0 &&
            seconds <= longestRun)
            c.seconds = seconds;
        else
            c.notes.append(given + QStringLiteral(" is no length from 0 to 86400 seconds: ") +
                           QStringLiteral("running for %1s").arg(fallback));
    };
    switch (c.tool) {
    case Command::Tool::Files:
        // A file is named with a slash ("./clip.wav"), so a stray word is never read as one.
        for (const QString& clip : std::as_const(positional)) {
            if (!clip.contains(QLatin1Char('/')))
                c.notes.append(QStringLiteral("ignored: ") + clip +
                               QStringLiteral(" (name a file with a /, such as ./") + clip +
                               QLatin1Char(')'));
            else if (!c.out.isEmpty() && absolute(clip, folder) == c.out)
                c.notes.append(QStringLiteral("left out ") + clip +
                               QStringLiteral(": it is the copy of the output"));
            else
                c.clips.append(clip);
        }
        positional.clear();
        break;
    case Command::Tool::Live:
        takeSeconds(20);
        c.wav = positional.isEmpty() ? defaultWav : absolute(positional.takeFirst(), folder);
        if (!c.out.isEmpty() && c.wav == c.out)
            fail(QStringLiteral("the audio and the copy of the output need different files"));
        break;
    case Command::Tool::Listen:
        takeSeconds(12);
        break;
    default:
        break;
    }
    for (const QString& left : std::as_const(positional))
        c.notes.append(QStringLiteral("ignored: ") + left);
    return c;
}

// ---- unit ----

const QList<PhraseCase>& phraseCases() {
    static const QList<PhraseCase> cases{
        {QStringLiteral("Hey Ixo open my calendar"), 0},
        {QStringLiteral("hey ixo"), 0},
        {QStringLiteral("Hey, Ixo."), 0},
        // The other greetings.
        {QStringLiteral("Okay Ixo what's next"), 0},
        {QStringLiteral("OK Ixo"), 0},
        {QStringLiteral("Hi Ixo"), 0},
        // The name as the recogniser misspells it, and split in two.
        {QStringLiteral("hey ickso open files"), 0},
        {QStringLiteral("Hey exo what time is it"), 0},
        {QStringLiteral("hey ix oh open slack"), 0},
        {QStringLiteral("so anyway hey ixo open slack"), 2},
        {QStringLiteral("O.K. Ixo"), 0},
        {QStringLiteral("hey ekso open mail"), 0},
        // First names close to the name.
        {QStringLiteral("Hey Enzo how are you"), std::nullopt},
        {QStringLiteral("Hey Nico"), std::nullopt},
        // A greeting and ordinary words.
        {QStringLiteral("Okay, see you"), std::nullopt},
        {QStringLiteral("Hey, keep my tea warm"), std::nullopt},
        // The name alone, or starting a sentence.
        {QStringLiteral("ixo"), std::nullopt},
        {QStringLiteral("Ixo is the app I'm building"), std::nullopt},
        {QStringLiteral("hey there"), std::nullopt},
        // Another assistant's wake phrase.
        {QStringLiteral("Hey Siri"), std::nullopt},
        {QString(), std::nullopt},
    };
    return cases;
}

QList<MicrophoneCase> microphoneCases(const QString& own) {
    return {
        // The desktop's own speech service and sound servers.
        {QStringLiteral("/usr/libexec/speech-dispatcher-modules/sd_espeak-ng"), std::nullopt},
        {QStringLiteral("/usr/bin/pipewire-pulse"), std::nullopt},
        // This program.
        {own, std::nullopt},
        // An application under /opt whose folder name has a dot in it.
        {QStringLiteral("/opt/Video.Meet/bin/videomeet"), QStringLiteral("Video.Meet")},
        // A helper nested deep inside an application counts as the application.
        {QStringLiteral("/opt/Web Browser/lib/helpers/renderer/Web Browser Helper"),
         QStringLiteral("Web Browser")},
        // A recorder of the sound server's family is not the server.
        {QStringLiteral("/usr/bin/pw-record"), QStringLiteral("pw-record")},
        {QStringLiteral("/usr/bin/arecord"), QStringLiteral("arecord")},
    };
}

bool unit(const Print& say, const QString& own) {
    const QList<PhraseCase>& phrases = phraseCases();
    int failed = 0;
    for (const PhraseCase& c : phrases) {
        const std::optional<int> found = WakePhrase::findInText(c.phrase);
        const bool pass = found == c.start;
        const auto index = [](std::optional<int> at) {
            return at ? QString::number(*at) : QStringLiteral("no match");
        };
        QString line = (pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")) +
                       QStringLiteral(" “") + c.phrase + QStringLiteral("” → ") + index(found);
        if (!pass) line += QStringLiteral(" (expected ") + index(c.start) + QLatin1Char(')');
        say(line);
        failed += pass ? 0 : 1;
    }
    say(failed == 0 ? QStringLiteral("✓ all %1 phrase cases pass").arg(phrases.size())
                    : QStringLiteral("✗ %1 of %2 failed").arg(failed).arg(phrases.size()));
    const int phraseFailures = failed;

    const QList<MicrophoneCase> microphones = microphoneCases(own);
    failed = 0;
    for (const MicrophoneCase& c : microphones) {
        const std::optional<QString> app = WakeMicrophone::appAtPath(c.path, own);
        const bool pass = app == c.app;
        QString line = (pass ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) +
                       QFileInfo(c.path).fileName() + QStringLiteral(" → ") +
                       app.value_or(QStringLiteral("ignored"));
        if (!pass)
            line += QStringLiteral(" (expected ") + c.app.value_or(QStringLiteral("ignored")) +
                    QLatin1Char(')');
        say(line);
        failed += pass ? 0 : 1;
    }
    say(failed == 0 ? QStringLiteral("✓ all %1 microphone cases pass").arg(microphones.size())
                    : QStringLiteral("✗ %1 of %2 failed").arg(failed).arg(microphones.size()));
    return phraseFailures == 0 && failed == 0;
}

// ---- status ----

QStringList statusLines(const StatusFacts& f) {
    QStringList lines;
    lines.append(QStringLiteral("microphone permission: ") +
                 (f.microphoneGranted ? QStringLiteral("granted")
                                      : QStringLiteral("not granted (no capture source, or no "
                                                       "recording stream opens on it)")));
    lines.append(QStringLiteral("recogniser en-US: on-device true, available ") +
                 yesNo(f.language != u"none"));
    lines.append(
        QStringLiteral("recogniser model: the wake network built into Ixo ") +
        (f.networkLoads ? QStringLiteral("(loads)") : QStringLiteral("(damaged: reinstall Ixo)")));
    lines.append(QStringLiteral("wake phrase: “hey ixo” at probability ") +
                 QString::number(f.threshold, 'g', 6));
    lines.append(QStringLiteral("wake word language: ") + f.language);
    lines.append(f.device ? QStringLiteral("would listen on: ") + WakeMicrophone::name(*f.device)
                          : QStringLiteral("would listen on: nothing (no usable microphone)"));
    QStringList recorders;
    for (const StatusFacts::Recorder& r : f.recorders)
        recorders.append(
            QString::number(r.pid) + QLatin1Char(' ') + r.process + QStringLiteral(" (") +
            (r.app ? QStringLiteral("counts as ") + *r.app : QStringLiteral("ignored")) +
            QLatin1Char(')'));
    lines.append(
        QStringLiteral("other processes recording: ") +
        (recorders.isEmpty() ? QStringLiteral("none") : recorders.join(QStringLiteral(", "))));
    lines.append(QStringLiteral("app the listener would pause for: ") +
                 f.pausingApp.value_or(QStringLiteral("none")));
    lines.append(
        QStringLiteral("on battery: ") +
        (f.onBattery ? yesNo(*f.onBattery) : QStringLiteral("false (UPower does not answer)")));
    lines.append(QStringLiteral("lid closed: ") + yesNo(f.lidClosed));
    lines.append(QStringLiteral("wake word setting: ") + onOff(f.wakeWord) +
                 QStringLiteral(", on battery power: ") + onOff(f.wakeOnBattery));
    return lines;
}

double secondsOf(const QList<QByteArray>& chunks) {
    qint64 bytes = 0;
    for (const QByteArray& chunk : chunks)
        bytes += chunk.size();
    return double(bytes) / (2.0 * 24000.0);
}

// ---- the command ----

QCoro::Task<bool> run(QStringList arguments, Tools tools) {
    if (tools.defaultWav.isEmpty())
        tools.defaultWav = AppPaths::support() + QStringLiteral("/wake-live.wav");
    const Command command = parse(arguments, QDir::currentPath(), tools.defaultWav);
    auto out = std::make_shared<Output>(tools.print);
    if (!command.out.isEmpty()) out->setFile(command.out);
    for (const QString& note : command.notes)
        out->say(note);
    if (!command.error.isEmpty()) {
        out->say(command.error);
        out->say(usageLine);
        out->flush();
        co_return true;
    }
    WakeNetOptions options;
    if (command.threshold) options.threshold = *command.threshold;
    switch (command.tool) {
    case Command::Tool::Usage:
        out->say(usageLine);
        break;
    case Command::Tool::Unit:
        unit([out](const QString& line) { out->say(line); }, ownExecutable());
        break;
    case Command::Tool::Status: {
        QCoro::Task<void> report = status(tools, out, options);
        co_await std::move(report);
        break;
    }
    case Command::Tool::Files: {
        QCoro::Task<void> feed = files(command, tools, out, options);
        co_await std::move(feed);
        break;
    }
    case Command::Tool::Live: {
        QCoro::Task<void> heard = live(command, tools, out, options);
        co_await std::move(heard);
        break;
    }
    case Command::Tool::Listen: {
        QCoro::Task<void> followed = listen(command, tools, out, options);
        co_await std::move(followed);
        break;
    }
    }
    out->flush();
    co_return true;
}

} // namespace ixo::WakeWordTest

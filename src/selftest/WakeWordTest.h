#pragma once

#include "platform/AudioBackend.h"
#include "platform/SpeechRecognizer.h"
#include "voice/WakeNetRecognizer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo::WakeWordTest {

// "ixo --wake-test": a tool for the wake phrase that narrates what it checks and measures.
//
//   unit      the phrase matcher and the rule of which recording applications pause the
//             listener, against fixed cases ("PASS"/"FAIL" lines and a summary each)
//   status    everything the listener depends on, as this computer has it now
//   files     WAV files through the real detector, offline; hits, delays, the audio handed on
//   live      the real detector on the microphone, with stand-ins for the conversation
//   listen    the wake-phrase listener itself, with the setting on for this run only
//
// Every line goes to standard output and, with "--out <file>", into a copy of the output that
// is replaced whole after each line (never half written). The tool always exits with 0:
// failed cases show only in its lines.

using Print = std::function<void(const QString& line)>;

inline const QString usageLine = QStringLiteral(
    "usage: ixo --wake-test unit | status | files <audio>… [--fake [s]] [--threshold <t>] "
    "[--fast] | live [seconds] [wav] [--fake [s]] [--now <s>] [--threshold <t>] | "
    "listen [seconds]   (any of them with --out <file>)");

// What the arguments after "--wake-test" ask for.
struct Command {
    enum class Tool { Usage, Unit, Status, Files, Live, Listen };
    Tool tool = Tool::Usage;
    // The copy of the output, as an absolute path; empty for none.
    QString out;
    // Seconds of continuous speech that count as the phrase, without recognition.
    std::optional<double> fake;
    // The wake network's threshold (a probability) in place of the configured one.
    std::optional<double> threshold;
    // live: seconds after the start at which the phrase counts as heard, whatever was said.
    std::optional<double> triggerAt;
    // files: feed each file as fast as the detector takes it instead of in real time.
    bool fast = false;
    // files: the clips, in order.
    QStringList clips;
    // live and listen: how long to run.
    double seconds = 0;
    // live: where what the conversation would have received is saved.
    QString wav;
    // Lines said before the run: arguments that were left out and why.
    QStringList notes;
    // Not empty: the arguments cannot be used; the run says this and the usage line.
    QString error;
};

// The command of `arguments` (those after "--wake-test"). The tool is the first argument,
// matched exactly. Options may stand anywhere after it, and a value is never another option:
// "--out --fast" names no file. A relative path is taken from `folder`. `defaultWav` is live's
// file when none is given.
Command parse(const QStringList& arguments, const QString& folder, const QString& defaultWav);

// What the tools are built on; a test replaces any of them.
struct Tools {
    // Where each line goes before the copy; standard output when empty.
    Print print;
    // The recogniser the detector listens with; the wake phrase's network when empty.
    std::function<std::unique_ptr<SpeechRecognizer>(const WakeNetOptions&)> recognizer;
    // live's file when the arguments name none; a file in the support folder when empty.
    QString defaultWav;
    // The sound server of live, listen and status; the desktop's when empty.
    std::shared_ptr<AudioBackend> sound;
};

// Runs the command of `arguments` to the end; answers true (the tool's exit status is 0 in
// every case). Main thread, with the event loop running.
QCoro::Task<bool> run(QStringList arguments, Tools tools = {});

// ---- the parts, for the tests ----

// One case of the phrase matcher: the words of `phrase` and where the phrase starts in them.
struct PhraseCase {
    QString phrase;
    std::optional<int> start;
};
// One case of the microphone rule: a recording program's executable and the application it
// counts as, or none when the listener does not pause for it.
struct MicrophoneCase {
    QString path;
    std::optional<QString> app;
};
const QList<PhraseCase>& phraseCases();
// The program's own executable is the third case's path.
QList<MicrophoneCase> microphoneCases(const QString& ownExecutable);
// Prints one line per case and a summary for each table; answers whether every case passed.
bool unit(const Print& say, const QString& ownExecutable);

// What the status report tells, gathered off the main thread.
struct StatusFacts {
    // A capture source is there and a recording stream on it opens.
    bool microphoneGranted = false;
    // The network shipped with the program loads (it is checked when read).
    bool networkLoads = false;
    // The recogniser's language when it starts, "none" when it does not.
    QString language;
    // The least probability the recogniser takes as the phrase.
    double threshold = 0;
    std::optional<AudioInputDevice> device;
    struct Recorder {
        qint64 pid = 0;
        QString process;            // the process's own name, empty when it cannot be read
        std::optional<QString> app; // what it counts as, none when it is not counted
    };
    QList<Recorder> recorders;
    std::optional<QString> pausingApp;
    std::optional<bool> onBattery; // none: UPower does not answer
    bool lidClosed = false;
    bool wakeWord = false;
    bool wakeOnBattery = false;
};
QStringList statusLines(const StatusFacts& facts);

// The chunks' length in seconds of 24 kHz mono 16-bit audio, from their real sizes.
double secondsOf(const QList<QByteArray>& chunks);

} // namespace ixo::WakeWordTest

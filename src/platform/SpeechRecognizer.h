#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ixo {

// One stretch of a transcription: its text and where it lies, in seconds from the first
// audio of the request. Both numbers come from the recogniser: check them before use.
struct RecognizedSegment {
    QString text;
    double timestamp = 0;
    double duration = 0;
};

// One reading of what was said.
struct Transcription {
    QString text; // formatted, words apart by spaces
    QList<RecognizedSegment> segments;
};

// What the recogniser has heard so far in a request: at most three readings, best first.
// A final result is the request's last.
struct RecognitionResult {
    QList<Transcription> transcriptions;
    bool final = false;
};

// Speech recognition on this computer, for the wake phrase. A request takes 24 kHz mono
// float audio as it comes and reports what it heard, partial results included when asked.
// Tests use tests/support/ScriptedRecognizer.
//
// A recogniser and its requests are used from one thread at a time (the wake engine's
// queue). Results may be delivered from inside append() or endAudio(): the handler must not
// call back into the request; the wake engine posts each result onto its queue.
class SpeechRecognizer {
public:
    struct Options {
        // Words and phrases the audio is likely to hold ("Hey Ixo").
        QStringList hints;
        bool partialResults = true;
    };
    using Results = std::function<void(const RecognitionResult& result)>;

    // One recognition request. Dropping it cancels it.
    class Request {
    public:
        virtual ~Request() = default;
        // More audio: `frames` samples of 24 kHz mono float.
        virtual void append(const float* samples, int frames) = 0;
        // No more audio; a final result may still come.
        virtual void endAudio() = 0;
        // Stop at once; nothing more is delivered.
        virtual void cancel() = 0;
    };

    virtual ~SpeechRecognizer() = default;

    // The locale the recogniser understands ("en-US").
    virtual QString language() const = 0;
    // Starts a request whose results go to `results`; a recogniser that serves one request at
    // a time ends the previous one first.
    virtual std::unique_ptr<Request> start(const Options& options, Results results) = 0;
};

} // namespace ixo

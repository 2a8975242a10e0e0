#pragma once

#include "platform/SpeechRecognizer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ixo::test {

// A recogniser that hears what the test says it heard. Every request is recorded (its
// options, how much audio it got, whether its audio ended or it was cancelled); deliver()
// hands a result to a request's handler as the real one would, from the engine's thread or
// the test's. The record outlives the engine, so hold the recogniser's `log` pointer.
class ScriptedRecognizer final : public SpeechRecognizer {
public:
    struct Record {
        Options options;
        Results results;
        int frames = 0; // 24 kHz samples appended
        bool ended = false;
        bool cancelled = false;
        bool dropped = false; // the request object is gone
    };
    struct Log {
        std::mutex lock;
        std::vector<std::shared_ptr<Record>> requests;
        std::size_t count() {
            std::lock_guard guard(lock);
            return requests.size();
        }
        std::shared_ptr<Record> at(std::size_t i) {
            std::lock_guard guard(lock);
            return i < requests.size() ? requests[i] : nullptr;
        }
        std::shared_ptr<Record> last() {
            std::lock_guard guard(lock);
            return requests.empty() ? nullptr : requests.back();
        }
    };

    QString language() const override { return QStringLiteral("en-US"); }

    std::unique_ptr<Request> start(const Options& options, Results results) override {
        auto record = std::make_shared<Record>();
        record->options = options;
        record->results = std::move(results);
        {
            std::lock_guard guard(log->lock);
            log->requests.push_back(record);
        }
        return std::make_unique<ScriptedRequest>(record);
    }

    // Hands `result` to the handler of request `index`, as a recogniser would.
    void deliver(std::size_t index, const RecognitionResult& result) {
        if (auto record = log->at(index); record && record->results) record->results(result);
    }

    // A final result whose one transcription is `text`, as one segment per word, each
    // `wordSeconds` long from `start` on (seconds from the request's first audio).
    static RecognitionResult words(const QString& text, double start = 0.0,
                                   double wordSeconds = 0.3, bool final = true) {
        RecognitionResult result;
        result.final = final;
        Transcription t;
        t.text = text;
        double at = start;
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            t.segments.append({word, at, wordSeconds});
            at += wordSeconds;
        }
        result.transcriptions.append(t);
        return result;
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();

private:
    class ScriptedRequest final : public Request {
    public:
        explicit ScriptedRequest(std::shared_ptr<Record> record) : record(std::move(record)) {}
        ~ScriptedRequest() override { record->dropped = true; }
        void append(const float*, int frames) override { record->frames += frames; }
        void endAudio() override { record->ended = true; }
        void cancel() override { record->cancelled = true; }

    private:
        std::shared_ptr<Record> record;
    };
};

} // namespace ixo::test

#include "platform/PocketSphinxRecognizer.h"

#include "platform/Resampler.h"

#include <pocketsphinx.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sphinxbase/ckd_alloc.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace ixo {

namespace {

// The decoder's rate: the acoustic model is trained on 16 kHz audio.
constexpr int decoderRate = 16000;
// Audio goes to the decoder in 10 ms steps, one feature frame each, so a hit is noticed on
// the frame that makes it and its place in time is known to within a frame.
constexpr int stepSamples = 160;

QByteArray number(double value) {
    return QByteArray::number(value, 'g', 10);
}

struct Decoder {
    ps_decoder_t* ps = nullptr;
    // The key phrases as the spotter writes them ("hey ixo(2)").
    QStringList keyphrases;
    // Frames a second, and how many frames the spotter waits after a phrase's end before it
    // reports it.
    int frameRate = 100;
    int delay = 10;
    // The request that owns the utterance in progress, if any.
    void* owner = nullptr;

    ~Decoder() {
        if (ps) ps_free(ps);
    }
};

class SphinxRecognizer final : public SpeechRecognizer {
public:
    explicit SphinxRecognizer(std::shared_ptr<Decoder> decoder) : decoder(std::move(decoder)) {}

    QString language() const override { return QStringLiteral("en-US"); }
    std::unique_ptr<Request> start(const Options& options, Results results) override;

private:
    std::shared_ptr<Decoder> decoder;
};

class SphinxRequest final : public SpeechRecognizer::Request {
public:
    SphinxRequest(std::shared_ptr<Decoder> decoder, SpeechRecognizer::Results results)
        : decoder(std::move(decoder)), results(std::move(results)), resampler(24000, decoderRate) {
        if (!resampler.isValid() || ps_start_utt(this->decoder->ps) < 0) {
            open = false;
            return;
        }
        this->decoder->owner = this;
    }

    ~SphinxRequest() override { cancel(); }

    void append(const float* samples, int frames) override {
        if (!open || !samples || frames <= 0) return;
        for (const float v : resampler.process(samples, frames)) {
            const float clamped = std::clamp(v, -1.0f, 1.0f);
            pending.push_back(static_cast<int16>(std::lround(clamped * 32767.0f)));
        }
        std::size_t used = 0;
        while (pending.size() - used >= std::size_t(stepSamples)) {
            ps_process_raw(decoder->ps, pending.data() + used, stepSamples, FALSE, FALSE);
            used += stepSamples;
            fed += stepSamples;
            if (ps_get_hyp(decoder->ps, nullptr)) {
                // The handler may drop this request: deliver() is the last thing done.
                deliver(hit(true));
                return;
            }
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
    }

    void endAudio() override {
        if (!open) return;
        if (!pending.empty()) {
            ps_process_raw(decoder->ps, pending.data(), pending.size(), FALSE, FALSE);
            fed += qint64(pending.size());
            pending.clear();
        }
        ps_end_utt(decoder->ps);
        decoder->owner = nullptr;
        // The phrase may end on the utterance's last frames.
        const bool found = ps_get_hyp(decoder->ps, nullptr) != nullptr;
        std::optional<RecognitionResult> result;
        if (found) result = hit(false);
        open = false;
        if (result) deliver(*result);
    }

    void cancel() override {
        if (!open) return;
        open = false;
        pending.clear();
        if (decoder->owner == this) {
            ps_end_utt(decoder->ps);
            decoder->owner = nullptr;
        }
    }

private:
    // The result for the phrase just spotted; ends the utterance when it is still going.
    RecognitionResult hit(bool spottedNow) {
        RecognitionResult result;
        result.final = true;
        Transcription reading;
        reading.text = spotted();
        if (auto segment = lastSegment(spottedNow)) reading.segments.append(*segment);
        result.transcriptions.append(reading);
        if (decoder->owner == this) {
            ps_end_utt(decoder->ps);
            decoder->owner = nullptr;
        }
        open = false;
        pending.clear();
        return result;
    }

    // The phrase the spotter found, as the phrase's words without pronunciation marks. Phrases
    // found on the same frame come one after the other: the first is the one reported.
    QString spotted() const {
        const char* hyp = ps_get_hyp(decoder->ps, nullptr);
        const QString text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
        for (const QString& phrase : std::as_const(decoder->keyphrases))
            if (text == phrase || text.startsWith(phrase + QLatin1Char(' ')))
                return written(phrase);
        return written(text);
    }

    static QString written(QString text) {
        static const QRegularExpression mark(QStringLiteral("\\([0-9]+\\)"));
        return text.remove(mark).simplified();
    }

    void deliver(const RecognitionResult& result) {
        const auto handler = results;
        if (handler) handler(result);
    }

    // Where the phrase lies. The spotter numbers its frames across utterances and leaves out
    // silence, so its frame numbers are no times; what holds is the phrase's length in frames
    // and that it is reported `delay` frames after its last one, on the frame just fed.
    std::optional<RecognizedSegment> lastSegment(bool spottedNow) const {
        int start = -1, end = -1;
        QString word;
        for (ps_seg_t* seg = ps_seg_iter(decoder->ps); seg; seg = ps_seg_next(seg)) {
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            if (ef >= sf && ef >= end) {
                start = sf;
                end = ef;
                const char* text = ps_seg_word(seg);
                word = text ? QString::fromUtf8(text) : QString();
            }
        }
        if (end < 0) return std::nullopt;
        const double rate = decoder->frameRate;
        const double heardAt = double(fed) / decoderRate;
        // Found only when the audio ended: its end lies somewhere in the last frames.
        const double lag = spottedNow ? double(decoder->delay + 1) / rate : 0.0;
        const double phraseEnd = std::max(0.0, heardAt - lag);
        const double duration = std::min(double(end - start + 1) / rate, phraseEnd);
        if (duration <= 0) return std::nullopt;
        return RecognizedSegment{word.isEmpty() ? spotted() : written(word), phraseEnd - duration,
                                 duration};
    }

    std::shared_ptr<Decoder> decoder;
    SpeechRecognizer::Results results;
    Resampler::Stream resampler;
    std::vector<int16> pending;
    // 16 kHz samples given to the decoder in this request.
    qint64 fed = 0;
    bool open = true;
};

std::unique_ptr<SpeechRecognizer::Request> SphinxRecognizer::start(const Options&,
                                                                   Results results) {
    // One utterance at a time: a request still open is ended as if its audio had stopped.
    if (decoder->owner) static_cast<SphinxRequest*>(decoder->owner)->endAudio();
    return std::make_unique<SphinxRequest>(decoder, std::move(results));
}

} // namespace

QList<PocketSphinxOptions::Keyphrase> PocketSphinxOptions::defaultKeyphrases() {
    // Below 1e-4 they wake on look-alikes: "ick-so" on "kick soccer", "eek-so" on "Ixo." said
    // alone.
    return {{QStringLiteral("hey ixo"), 1e-4},
            {QStringLiteral("hey ixo(2)"), 1e-4},
            {QStringLiteral("hey ixo(3)"), 1e-4}};
}

QList<QPair<QString, QString>> PocketSphinxOptions::defaultDictionary() {
    return {{QStringLiteral("hey"), QStringLiteral("HH EY")},
            {QStringLiteral("ixo"), QStringLiteral("IH K S OW")},
            {QStringLiteral("ixo(2)"), QStringLiteral("AY K S OW")},
            {QStringLiteral("ixo(3)"), QStringLiteral("IY K S OW")}};
}

void PocketSphinxOptions::setThreshold(double threshold) {
    for (Keyphrase& keyphrase : keyphrases)
        keyphrase.threshold = threshold;
}

std::unique_ptr<SpeechRecognizer> makePocketSphinxRecognizer(const PocketSphinxOptions& options) {
    if (!QFileInfo(options.model + QStringLiteral("/mdef")).isFile()) return nullptr;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // One phrase a line, each with its threshold.
    QByteArray list;
    QStringList phrases;
    QStringList words;
    for (const PocketSphinxOptions::Keyphrase& keyphrase : options.keyphrases) {
        const QStringList own = keyphrase.words.split(space, Qt::SkipEmptyParts);
        if (own.isEmpty()) continue;
        if (!std::isfinite(keyphrase.threshold) || keyphrase.threshold <= 0) return nullptr;
        phrases.append(own.join(QLatin1Char(' ')));
        list += phrases.last().toUtf8() + " /" + number(keyphrase.threshold) + "/\n";
        words += own;
    }
    if (words.isEmpty()) return nullptr;

    // The dictionary holds the key phrases' words alone: the spotter needs nothing else, and
    // loading the model's full dictionary costs a second and megabytes.
    QTemporaryFile dictionary;
    if (!dictionary.open()) return nullptr;
    for (const auto& [word, phones] : options.dictionary)
        dictionary.write((word + QLatin1Char(' ') + phones + QLatin1Char('\n')).toUtf8());
    dictionary.flush();
    QTemporaryFile keywords;
    if (!keywords.open()) return nullptr;
    keywords.write(list);
    keywords.flush();

    const QByteArray model = QFile::encodeName(options.model);
    const QByteArray dict = QFile::encodeName(dictionary.fileName());
    const QByteArray kws = QFile::encodeName(keywords.fileName());
    const QByteArray prespeech = QByteArray::number(std::max(options.vadPrespeech, 0));
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.constData(), "-dict",
                                   dict.constData(), "-kws", kws.constData(), "-vad_prespeech",
                                   prespeech.constData(), "-logfn", "/dev/null", nullptr);
    if (!config) return nullptr;
    auto decoder = std::make_shared<Decoder>();
    decoder->ps = ps_init(config);
    // The decoder holds its own reference to the configuration.
    cmd_ln_free_r(config);
    if (!decoder->ps) return nullptr;
    decoder->keyphrases = phrases;
    // A key phrase word missing from the dictionary is only logged by the library, and the
    // phrase then never fires.
    for (const QString& word : std::as_const(words)) {
        char* phones = ps_lookup_word(decoder->ps, word.toUtf8().constData());
        if (!phones) return nullptr;
        ckd_free(phones);
    }
    cmd_ln_t* used = ps_get_config(decoder->ps);
    decoder->frameRate = std::max(1, int(cmd_ln_int32_r(used, "-frate")));
    decoder->delay = std::max(0, int(cmd_ln_int32_r(used, "-kws_delay")));
    return std::make_unique<SphinxRecognizer>(std::move(decoder));
}

} // namespace ixo

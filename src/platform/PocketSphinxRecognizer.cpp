#include "platform/PocketSphinxRecognizer.h"

#include "platform/Resampler.h"

#include <pocketsphinx.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sphinxbase/ckd_alloc.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
    // The second look at each candidate, if the options ask for one.
    std::unique_ptr<struct Verifier> verifier;

    ~Decoder();
};

// A decoder of its own with two searches over the same frames: "phrase", a grammar of the key
// phrase's words (each with every pronunciation, silence allowed around them), and "phones",
// the free phone loop. Every senone is scored on every frame, so both searches' acoustic
// scores are measured against the same best senone of each frame and can be compared.
struct Verifier {
    ps_decoder_t* ps = nullptr;
    PocketSphinxOptions::Verification options;
    double logBase = 1.0001;

    ~Verifier() {
        if (ps) ps_free(ps);
    }

    // One search's best reading of the samples: its stretches (words or phones) with their
    // frames and acoustic scores (natural log of the decoder's scaled scores); nothing when
    // the search found no reading.
    struct Stretch {
        QString word;
        int first = 0;
        int last = 0;
        double score = 0;
    };
    std::optional<std::vector<Stretch>> read(const char* search,
                                             const std::vector<int16>& samples) {
        if (ps_set_search(ps, search) < 0 || ps_start_utt(ps) < 0) return std::nullopt;
        ps_process_raw(ps, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(ps);
        if (!ps_get_hyp(ps, nullptr)) return std::nullopt;
        std::vector<Stretch> stretches;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            int32 ascr = 0, lscr = 0, lback = 0;
            ps_seg_prob(seg, &ascr, &lscr, &lback);
            Stretch stretch;
            const char* word = ps_seg_word(seg);
            stretch.word = word ? QString::fromUtf8(word) : QString();
            ps_seg_frames(seg, &stretch.first, &stretch.last);
            stretch.score = double(ascr) * std::log(logBase);
            if (stretch.last >= stretch.first && stretch.first >= 0) stretches.push_back(stretch);
        }
        if (stretches.empty()) return std::nullopt;
        return stretches;
    }

    // How well the phrase's words fit the audio against free phones over the same frames: the
    // mean log-likelihood ratio a frame of the word that fits worst, so that neither a missing
    // greeting ("kick so...") nor another name ("hey Ni...") is made up for by the other word.
    // Nothing when the phrase can't be read into the audio at all.
    std::optional<double> ratio(const std::vector<int16>& samples) {
        const auto forced = read("phrase", samples);
        if (!forced) return std::nullopt;
        const auto free = read("phones", samples);
        if (!free) return std::nullopt;
        // The free reading's score frame by frame, each phone's spread over its frames.
        std::vector<double> freeFrames;
        for (const Stretch& phone : *free) {
            if (std::size_t(phone.last) >= freeFrames.size())
                freeFrames.resize(std::size_t(phone.last) + 1, 0.0);
            const double each = phone.score / double(phone.last - phone.first + 1);
            for (int f = phone.first; f <= phone.last; ++f)
                freeFrames[std::size_t(f)] = each;
        }
        std::optional<double> worst;
        for (const Stretch& word : *forced) {
            if (word.word.startsWith(QLatin1Char('<')) || word.word.startsWith(QLatin1Char('[')) ||
                word.word.startsWith(QLatin1Char('(')))
                continue;
            double freeScore = 0;
            for (int f = word.first; f <= word.last; ++f)
                freeScore += std::size_t(f) < freeFrames.size() ? freeFrames[std::size_t(f)] : 0.0;
            const double own = (word.score - freeScore) / double(word.last - word.first + 1);
            if (!worst || own < *worst) worst = own;
        }
        return worst;
    }
};

Decoder::~Decoder() {
    verifier.reset();
    if (ps) ps_free(ps);
}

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
            remember(pending.data() + used, stepSamples);
            used += stepSamples;
            fed += stepSamples;
            if (ps_get_hyp(decoder->ps, nullptr)) {
                if (!confirmed(true)) {
                    // Turned down: the spotter starts afresh on the audio that follows.
                    ps_end_utt(decoder->ps);
                    if (ps_start_utt(decoder->ps) < 0) {
                        decoder->owner = nullptr;
                        open = false;
                        pending.clear();
                        return;
                    }
                    continue;
                }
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
            remember(pending.data(), pending.size());
            fed += qint64(pending.size());
            pending.clear();
        }
        ps_end_utt(decoder->ps);
        decoder->owner = nullptr;
        // The phrase may end on the utterance's last frames.
        const bool found = ps_get_hyp(decoder->ps, nullptr) != nullptr && confirmed(false);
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
    // Keeps the newest audio fed to the spotter, enough for the longest phrase and margins.
    void remember(const int16* samples, std::size_t count) {
        if (!decoder->verifier) return;
        history.insert(history.end(), samples, samples + count);
        constexpr std::size_t keep = 3 * decoderRate;
        if (history.size() > keep + decoderRate) {
            const std::size_t drop = history.size() - keep;
            history.erase(history.begin(), history.begin() + std::ptrdiff_t(drop));
            historyStart += qint64(drop);
        }
    }

    // Whether the phrase the spotter just proposed stands a second look (always, without one).
    bool confirmed(bool spottedNow) {
        Verifier* verifier = decoder->verifier.get();
        if (!verifier) return true;
        const auto segment = lastSegment(spottedNow);
        if (!segment) return false;
        const double margin = std::max(0.0, verifier->options.margin);
        const qint64 from =
            std::max(historyStart, qint64(std::floor((segment->timestamp - margin) * decoderRate)));
        const qint64 to = std::min(
            historyStart + qint64(history.size()),
            qint64(std::ceil((segment->timestamp + segment->duration + margin) * decoderRate)));
        if (to - from < stepSamples) return false;
        const std::vector<int16> candidate(history.begin() + std::ptrdiff_t(from - historyStart),
                                           history.begin() + std::ptrdiff_t(to - historyStart));
        const std::optional<double> ratio = verifier->ratio(candidate);
        if (verifier->options.observe)
            verifier->options.observe(ratio.value_or(-std::numeric_limits<double>::infinity()));
        return ratio && *ratio >= verifier->options.threshold;
    }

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
    // The newest of them, for the verifier, and the place of the first in `fed`.
    std::vector<int16> history;
    qint64 historyStart = 0;
    bool open = true;
};

std::unique_ptr<SpeechRecognizer::Request> SphinxRecognizer::start(const Options&,
                                                                   Results results) {
    // One utterance at a time: a request still open is ended as if its audio had stopped.
    if (decoder->owner) static_cast<SphinxRequest*>(decoder->owner)->endAudio();
    return std::make_unique<SphinxRequest>(decoder, std::move(results));
}

std::unique_ptr<Verifier> makeVerifier(const PocketSphinxOptions::Verification& options,
                                       const QByteArray& model, const QByteArray& dict) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = options.phrase.split(space, Qt::SkipEmptyParts);
    if (words.isEmpty() || !std::isfinite(options.threshold) || !std::isfinite(options.margin))
        return nullptr;
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.constData(), "-dict", dict.constData(),
                    "-compallsen", "yes", "-remove_silence", "no", "-logfn", "/dev/null", nullptr);
    if (!config) return nullptr;
    auto verifier = std::make_unique<Verifier>();
    verifier->options = options;
    verifier->ps = ps_init(config);
    cmd_ln_free_r(config);
    if (!verifier->ps) return nullptr;
    for (const QString& word : words) {
        char* phones = ps_lookup_word(verifier->ps, word.toUtf8().constData());
        if (!phones) return nullptr;
        ckd_free(phones);
    }
    verifier->logBase = cmd_ln_float32_r(ps_get_config(verifier->ps), "-logbase");
    const QByteArray grammar =
        "#JSGF V1.0;\ngrammar wake;\npublic <wake> = " + words.join(QLatin1Char(' ')).toUtf8() +
        ";\n";
    if (ps_set_jsgf_string(verifier->ps, "phrase", grammar.constData()) < 0 ||
        ps_set_allphone(verifier->ps, "phones", nullptr) < 0)
        return nullptr;
    return verifier;
}

} // namespace

QList<PocketSphinxOptions::Keyphrase> PocketSphinxOptions::defaultKeyphrases() {
    // "ick-so" alone at 100. With "eye-kso" and "eek-so" too, at 1e-4, held-out recall rose
    // from 3.7% to 9.3% of clean clips, but flite's voices then woke on the name said without
    // "hey" ("ickso.", "Ixo.") and on "Exo skeleton"; below 1e-4 on "kick soccer" as well. At
    // 1e3, where those stay quiet, the phrases themselves were missed. So the other
    // pronunciations stay in the dictionary for the benchmark to try, and the spotter follows
    // the one that wakes on no look-alike.
    return {{QStringLiteral("hey ixo"), 100}};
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
    if (options.verification) {
        decoder->verifier = makeVerifier(*options.verification, model, dict);
        if (!decoder->verifier) return nullptr;
    }
    return std::make_unique<SphinxRecognizer>(std::move(decoder));
}

} // namespace ixo

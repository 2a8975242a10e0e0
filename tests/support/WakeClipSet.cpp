#include "support/WakeClipSet.h"

#include "voice/WakeEngine.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

namespace ixo::test {

namespace {

constexpr int rate = 24000;
// The microphone's buffers as the wake test's file tool feeds them: about 43 ms.
constexpr int feedFrames = 1024;
constexpr double silenceAfter = 2.0;

struct Speaker {
    Voicing voicing;
    // How this synthesiser is made to say the name each way people say it.
    QStringList names;
};

QList<Speaker> festivalSpeakers() {
    // Festival reads the names as flite does.
    const QStringList names{QStringLiteral("Ickso"), QStringLiteral("Ixo"),
                            QStringLiteral("Eekso")};
    QList<Speaker> list;
    for (const char* voice : {"kal_diphone", "ked_diphone", "cmu_us_slt_arctic_hts"})
        for (const double stretch : {0.9, 1.0, 1.2})
            list.append(
                {{QStringLiteral("festival"), QString::fromLatin1(voice), 0, -1, stretch}, names});
    return list;
}

QList<Speaker> speakers(bool full) {
    // espeak-ng reads "Ixo" as "eye-kso"; the other ways are given as its phonemes. flite
    // reads "Ickso" as ick-so, "Ixo" as eye-kso and "Eekso" as ex-so.
    const QStringList espeakNames{QStringLiteral("[['IksoU]]"), QStringLiteral("[['aIksoU]]"),
                                  QStringLiteral("[['i:ksoU]]")};
    const QStringList fliteNames{QStringLiteral("Ickso"), QStringLiteral("Ixo"),
                                 QStringLiteral("Eekso")};
    QList<Speaker> list;
    if (!full) {
        list.append({{QStringLiteral("espeak-ng"), QStringLiteral("en-us"), 175, 50}, espeakNames});
        list.append({{QStringLiteral("flite"), QStringLiteral("slt")}, fliteNames});
        list.append({{QStringLiteral("flite"), QStringLiteral("rms")}, fliteNames});
        list.append({{QStringLiteral("flite"), QStringLiteral("awb")}, fliteNames});
        return list;
    }
    const char* const espeakVoices[] = {"en-us", "en-gb+f3", "en-us+m3", "en-gb-scotland+f2"};
    const int speeds[] = {140, 175, 210};
    const int pitches[] = {35, 65};
    for (const char* voice : espeakVoices)
        for (const int speed : speeds)
            for (const int pitch : pitches)
                list.append(
                    {{QStringLiteral("espeak-ng"), QString::fromLatin1(voice), speed, pitch},
                     espeakNames});
    const char* const fliteVoices[] = {"awb", "rms", "slt", "kal"};
    const double stretches[] = {0.85, 1.0, 1.25};
    for (const char* voice : fliteVoices)
        for (const double stretch : stretches)
            list.append({{QStringLiteral("flite"), QString::fromLatin1(voice), 0, -1, stretch},
                         fliteNames});
    return list;
}

const QStringList requests{QStringLiteral("open my mail"),
                           QStringLiteral("what's the weather like tomorrow"),
                           QStringLiteral("turn the volume down a bit")};

const QStringList otherSpeech{
    QStringLiteral("The meeting moved to Thursday afternoon, so please update the calendar."),
    QStringLiteral("I picked up some bread, eggs and a bag of coffee on the way home."),
    QStringLiteral("Next week we will review the budget and decide which projects go on."),
    QStringLiteral("Can you believe how cold it was this morning? I had to scrape the car."),
    QStringLiteral("She said the train was late again because of work on the tracks."),
    QStringLiteral("Open the window, it is getting warm in here, and turn off the heater."),
    QStringLiteral("My brother bought a new bicycle and rides it to the office every day."),
    QStringLiteral("Hey, did you see the game last night? The last minute was incredible."),
    QStringLiteral("Okay, so the plan is to leave at six and stop for lunch halfway."),
    QStringLiteral("Hello everyone, thanks for joining, let's get started with the agenda."),
    QStringLiteral("The kids spent the whole afternoon building a fort out of boxes."),
    QStringLiteral("Please send me the report by Friday, with the numbers from last quarter."),
};

double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    to = std::min(to, s.size());
    if (to <= from) return 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

QString WakeClip::label() const {
    QString text = voicing + QStringLiteral(" | ") + this->text;
    if (std::isfinite(snr)) text += QStringLiteral(" | %1 dB").arg(snr);
    return text;
}

std::vector<float> withPinkNoise(const std::vector<float>& clip, double snr, unsigned seed) {
    // The speech level: the loud part of the clip, its 10 ms windows above -40 dB.
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t at = 0; at + 240 <= clip.size(); at += 240) {
        const double level = rms(clip, at, at + 240);
        if (level > 0.01) {
            sum += level * level * 240;
            counted += 240;
        }
    }
    const double speech = counted ? std::sqrt(sum / double(counted)) : 0.0;
    // Paul Kellet's filter of white noise: -3 dB an octave, like a room's hum and hiss.
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> pink(clip.size());
    double b0 = 0, b1 = 0, b2 = 0;
    for (double& value : pink) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        value = b0 + b1 + b2 + w * 0.1848;
    }
    double noiseSum = 0;
    for (const double v : pink)
        noiseSum += v * v;
    const double noise = pink.empty() ? 0.0 : std::sqrt(noiseSum / double(pink.size()));
    const double gain = noise > 0 ? speech / std::pow(10.0, snr / 20.0) / noise : 0.0;
    std::vector<float> out(clip.size());
    for (std::size_t i = 0; i < clip.size(); ++i)
        out[i] = std::clamp(float(clip[i] + pink[i] * gain), -1.0f, 1.0f);
    return out;
}

std::optional<std::vector<WakeClip>> makeWakeClipSet(const WakeClipSetOptions& options) {
    if (!SpeechClips::available()) return std::nullopt;
    SpeechClips synthesiser(options.folder);
    std::vector<WakeClip> clips;
    const QList<Speaker> list = options.festival ? festivalSpeakers() : speakers(options.full);
    for (const Speaker& speaker : list)
        if (speaker.voicing.program == QStringLiteral("festival") &&
            !SpeechClips::festivalHas(speaker.voicing.voice))
            return std::nullopt;
    unsigned seed = 11;
    for (int v = 0; v < list.size(); ++v) {
        const Speaker& speaker = list[v];
        const auto add = [&](WakeClip::Kind kind, const QString& text, bool alone) -> bool {
            const auto spoken = synthesiser.speak(speaker.voicing, text);
            if (!spoken) return false;
            WakeClip clip;
            clip.kind = kind;
            clip.voicing = speaker.voicing.describe();
            clip.text = text;
            clip.voicingIndex = v;
            clip.heldOut = options.festival || v % 2 == 1;
            clip.phraseAlone = alone;
            clip.samples = spoken->samples;
            clip.speechEnd = spoken->speechEnd;
            clips.push_back(clip);
            if (kind != WakeClip::Kind::Phrase) return true;
            for (const double snr : options.noise) {
                WakeClip noisy = clip;
                noisy.snr = snr;
                noisy.samples = withPinkNoise(clip.samples, snr, seed++);
                clips.push_back(std::move(noisy));
            }
            return true;
        };
        // Each phrase says the name another way, turning with the voicing.
        const QString& first = speaker.names[v % 3];
        const QString& second = speaker.names[(v + 1) % 3];
        const QString& third = speaker.names[(v + 2) % 3];
        const QString request = requests[v % requests.size()];
        if (!add(WakeClip::Kind::Phrase, QStringLiteral("Hey %1.").arg(first), true) ||
            !add(WakeClip::Kind::Phrase, QStringLiteral("Hey %1, %2.").arg(second, request),
                 false) ||
            !add(WakeClip::Kind::Phrase, QStringLiteral("Um, hey %1, what time is it?").arg(third),
                 false))
            return std::nullopt;
        const QStringList nearMisses{
            QStringLiteral("Hey Nixon."),
            QStringLiteral("Hey taxi!"),
            QStringLiteral("Hey, echo."),
            QStringLiteral("Kick soccer."),
            QStringLiteral("Hicks, oh."),
            QStringLiteral("I think %1 is a good name for it.").arg(first),
        };
        for (const QString& text : nearMisses)
            if (!add(WakeClip::Kind::NearMiss, text, false)) return std::nullopt;
        if (options.full) {
            QStringList talk;
            for (int s = 0; s < 5; ++s)
                talk.append(otherSpeech[(v * 5 + s) % otherSpeech.size()]);
            if (!add(WakeClip::Kind::Other, talk.join(QLatin1Char(' ')), false))
                return std::nullopt;
        }
    }
    return clips;
}

namespace {

// One engine and the clip it is being fed.
struct Lane {
    std::unique_ptr<WakeEngine> engine;
    std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::optional<double>> heard = std::make_shared<std::optional<double>>();
    std::shared_ptr<double> fed = std::make_shared<double>(0);
    std::size_t clip = 0;
    std::size_t at = 0; // frames of the clip (and the silence after it) fed
    bool busy = false;
};

} // namespace

std::vector<WakeOutcome>
runWakeEngine(const std::vector<const WakeClip*>& clips,
              const std::function<std::unique_ptr<SpeechRecognizer>()>& make, int lanes) {
    std::vector<WakeOutcome> outcomes(clips.size());
    std::vector<Lane> running(std::size_t(std::max(1, lanes)));
    for (Lane& lane : running) {
        lane.engine = std::make_unique<WakeEngine>(
            nullptr, make(), [] { return std::optional<AudioInputDevice>(); });
        const auto gate = lane.gate;
        lane.engine->setTrace([gate](const QString& line) {
            if (line.contains(QStringLiteral("s speech (level"))) gate->store(true);
        });
        WakeEngineControl::Callbacks callbacks;
        const auto heard = lane.heard;
        const auto fed = lane.fed;
        callbacks.phrase = [heard, fed](const QList<QByteArray>&) {
            if (!*heard) *heard = *fed;
            return WakeEngineControl::Feed{};
        };
        lane.engine->setCallbacks(std::move(callbacks));
    }
    const std::size_t silence = std::size_t(silenceAfter * rate);
    std::size_t next = 0;
    for (;;) {
        bool any = false;
        for (Lane& lane : running) {
            if (!lane.busy && next < clips.size()) {
                lane.busy = true;
                lane.clip = next++;
                lane.at = 0;
                *lane.fed = 0;
                *lane.heard = std::nullopt;
                lane.gate->store(false);
                lane.engine->startOffline();
            }
            if (!lane.busy) continue;
            any = true;
            const std::vector<float>& samples = clips[lane.clip]->samples;
            const std::size_t total = samples.size() + silence;
            const std::size_t end = std::min(total, lane.at + feedFrames);
            std::vector<float> buffer(end - lane.at, 0.0f);
            for (std::size_t i = lane.at; i < end && i < samples.size(); ++i)
                buffer[i - lane.at] = samples[i];
            lane.engine->feed(std::move(buffer));
            lane.at = end;
            *lane.fed = double(lane.at) / rate;
        }
        if (!any) break;
        // The lanes work side by side; the main thread then takes what they reported.
        // A result the recogniser gives inside a job is handled by a job queued behind it.
        for (int round = 0; round < 2; ++round)
            for (Lane& lane : running)
                if (lane.busy) lane.engine->drain();
        QCoreApplication::processEvents();
        for (Lane& lane : running) {
            if (!lane.busy) continue;
            const std::size_t total = clips[lane.clip]->samples.size() + silence;
            if (lane.at < total && !*lane.heard) continue;
            // Done: the phrase was heard, or the clip and its silence are through.
            lane.engine->stopOffline();
            lane.engine->drain();
            WakeOutcome& outcome = outcomes[lane.clip];
            outcome.woke = lane.heard->has_value();
            outcome.heardAt = lane.heard->value_or(0);
            outcome.gateOpened = lane.gate->load();
            lane.busy = false;
        }
    }
    return outcomes;
}

} // namespace ixo::test

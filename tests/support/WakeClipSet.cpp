#include "support/WakeClipSet.h"

#include "support/WakeConditions.h"
#include "voice/WakeEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>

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
    const QList<Speaker> list = speakers(options.full);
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
            clip.heldOut = v % 2 == 1;
            clip.phraseAlone = alone;
            clip.samples = spoken->samples;
            clip.speechEnd = spoken->speechEnd;
            clips.push_back(clip);
            if (kind != WakeClip::Kind::Phrase) return true;
            for (const double snr : options.noise) {
                WakeClip noisy = clip;
                noisy.snr = snr;
                noisy.condition = QStringLiteral("pink %1 dB").arg(snr);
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

// ---- the held-out set ----

namespace {

const char* const festivalVoices[] = {"kal_diphone", "ked_diphone", "cmu_us_slt_arctic_hts"};

struct SpeechJob {
    Voicing voicing;
    QString text;
};

// Every text spoken, several synthesisers at a time; in the order given. Texts of one voicing
// go in runs, so Festival starts once a run; each run's room noise has its own seed, so the
// result does not depend on which thread spoke it.
std::vector<std::optional<SpeechClip>> speakJobs(const std::vector<SpeechJob>& jobs,
                                                 const HeldOutOptions& options) {
    std::vector<std::optional<SpeechClip>> out(jobs.size());
    std::vector<std::vector<std::size_t>> runs;
    {
        std::map<QString, std::vector<std::size_t>> byVoicing;
        for (std::size_t j = 0; j < jobs.size(); ++j)
            byVoicing[jobs[j].voicing.describe()].push_back(j);
        const std::size_t threads = std::size_t(std::max(1, options.threads));
        const std::size_t length =
            std::clamp<std::size_t>((jobs.size() + 2 * threads - 1) / (2 * threads), 1, 40);
        for (const auto& [voicing, indices] : byVoicing)
            for (std::size_t at = 0; at < indices.size(); at += length)
                runs.emplace_back(indices.begin() + std::ptrdiff_t(at),
                                  indices.begin() +
                                      std::ptrdiff_t(std::min(indices.size(), at + length)));
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t r = next++; r < runs.size(); r = next++) {
            const std::vector<std::size_t>& run = runs[r];
            const QString folder = options.folder + QStringLiteral("/said%1").arg(r);
            QDir().mkpath(folder);
            SpeechClips synthesiser(folder, 5000u + unsigned(run.front()));
            if (!options.keep.isEmpty()) synthesiser.keepIn(options.keep);
            QStringList texts;
            for (const std::size_t j : run)
                texts.append(jobs[j].text);
            auto said = synthesiser.speakAll(jobs[run.front()].voicing, texts);
            for (std::size_t k = 0; k < run.size(); ++k)
                out[run[k]] = std::move(said[k]);
            QDir(folder).removeRecursively();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, options.threads); ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    return out;
}

bool festivalReady() {
    if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty()) return false;
    for (const char* voice : festivalVoices)
        if (!SpeechClips::festivalHas(QString::fromLatin1(voice))) return false;
    return true;
}

Voicing festivalVoicing(int voice) {
    return {QStringLiteral("festival"), QString::fromLatin1(festivalVoices[voice % 3])};
}

// Look-alikes of our own, none of which training says: a greeting before a word with the
// name's sounds, those sounds inside longer phrases, and "hey" before another name.
const QStringList& heldOutNearMisses() {
    static const QStringList texts{
        // A greeting, then a word that shares the name's sounds.
        QStringLiteral("Hey, excellent work."),
        QStringLiteral("Hey, it's so cold outside."),
        QStringLiteral("Hey, echo."),
        QStringLiteral("Hey Nixon."),
        QStringLiteral("Hey, taxi!"),
        QStringLiteral("Hey, expo tickets."),
        QStringLiteral("Hey, extra cheese please."),
        QStringLiteral("Hey, exit here."),
        QStringLiteral("Hey, exactly."),
        QStringLiteral("Hi, Exxon station."),
        QStringLiteral("Hey, icky stuff."),
        QStringLiteral("Hey, kicks off at nine."),
        QStringLiteral("Okay, excuse me."),
        QStringLiteral("Hi, it's Soho."),
        QStringLiteral("Hello, Mexico City."),
        QStringLiteral("Hey, sicko."),
        QStringLiteral("Hey, picks up."),
        QStringLiteral("Hey, Rick, so."),
        QStringLiteral("Hey, Chico."),
        QStringLiteral("Hey, Nick, so what?"),
        QStringLiteral("Hey, Ezio."),
        QStringLiteral("Hey, Lucio."),
        QStringLiteral("Hey, expert."),
        QStringLiteral("Hey, hexagon."),
        QStringLiteral("Hi, Hicks."),
        QStringLiteral("Hey, six, oh."),
        QStringLiteral("Hey, it's Ozzie."),
        QStringLiteral("Okay, extra time."),
        QStringLiteral("Hey, ex-boss."),
        QStringLiteral("Hey, Jackson."),
        // The name's sounds inside a longer phrase.
        QStringLiteral("I picked some lemons."),
        QStringLiteral("The mix of colors is nice."),
        QStringLiteral("Six o'clock works for me."),
        QStringLiteral("Sticks and stones."),
        QStringLiteral("I expect so."),
        QStringLiteral("Tricks or treats."),
        QStringLiteral("Fix it so it works."),
        QStringLiteral("Thick soup again."),
        QStringLiteral("The boxer sold his car."),
        QStringLiteral("Don't kick so hard."),
        QStringLiteral("Mexico sounds lovely."),
        QStringLiteral("It's an exotic place."),
        QStringLiteral("Next, so what?"),
        QStringLiteral("He was sick so often."),
        QStringLiteral("A quick sofa nap."),
        QStringLiteral("The text so far."),
        QStringLiteral("Picks, oh well."),
        QStringLiteral("We kicked off at noon."),
        QStringLiteral("The sixth solo."),
        QStringLiteral("Axel sold it."),
        QStringLiteral("Big socks, oh no."),
        QStringLiteral("Like so."),
        // "Hey" and another name.
        QStringLiteral("Hey Mike."),
        QStringLiteral("Hey Rosa."),
        QStringLiteral("Hey Alex."),
        QStringLiteral("Hey Simon."),
        QStringLiteral("Hey Otto."),
        QStringLiteral("Hey Iris."),
        QStringLiteral("Hey Milo."),
        QStringLiteral("Hey Theo."),
        QStringLiteral("Hey Leo."),
        QStringLiteral("Hey Hugo."),
        QStringLiteral("Hey Bruno."),
        QStringLiteral("Hey Eliza."),
        QStringLiteral("Hey Oscar."),
        QStringLiteral("Hey Ingo."),
        QStringLiteral("Hey Iko."),
        QStringLiteral("Hey Isaac."),
        QStringLiteral("Hey Pico."),
        QStringLiteral("Hey Mateo."),
        QStringLiteral("Hey Marco."),
        QStringLiteral("Hey Felix."),
    };
    return texts;
}

// Other speech for babble: nobody's sentences but the babble's.
const QStringList babbleTexts{
    QStringLiteral("So then we went down to the river and had a picnic by the old bridge."),
    QStringLiteral("I really don't know what time they close on Sundays, maybe at five."),
    QStringLiteral("The new manager wants the numbers by the end of the month, all of them."),
    QStringLiteral("Have you tried the bakery on Elm Street? Their rolls are wonderful."),
};

std::vector<float> babbleTrack(const HeldOutOptions& options, bool& ok) {
    std::vector<SpeechJob> jobs;
    for (int v = 0; v < 3; ++v)
        for (const QString& text : babbleTexts)
            jobs.push_back({festivalVoicing(v), text});
    std::vector<std::vector<float>> utterances;
    for (auto& said : speakJobs(jobs, options)) {
        if (!said) {
            ok = false;
            return {};
        }
        // The voice alone, without the room noise around it.
        const auto from = std::size_t(said->speechStart * 24000);
        const auto to = std::size_t(said->speechEnd * 24000);
        utterances.emplace_back(said->samples.begin() + std::ptrdiff_t(from),
                                said->samples.begin() + std::ptrdiff_t(to));
    }
    return babble(utterances, 6, 30.0, 21);
}

} // namespace

const QStringList& heldOutConditions() {
    static const QStringList names{
        QStringLiteral("clean"),        QStringLiteral("slower"),
        QStringLiteral("faster"),       QStringLiteral("pitch down"),
        QStringLiteral("pitch up"),     QStringLiteral("room"),
        QStringLiteral("telephone"),    QStringLiteral("babble 10 dB"),
        QStringLiteral("steady 10 dB"), QStringLiteral("pink 20 dB"),
    };
    return names;
}

namespace {

// `clip` as rooms, channels and other speakers change it, in each condition but "clean" of
// heldOutConditions(), added to `into`; the room and the noises take their seeds from `seed`.
void addConditions(const WakeClip& clip, const std::vector<float>& babbling, unsigned& seed,
                   std::vector<WakeClip>& into) {
    const auto changed = [&](const QString& condition, std::vector<float> samples, double end) {
        WakeClip other = clip;
        other.condition = condition;
        other.samples = std::move(samples);
        other.speechEnd = end;
        into.push_back(std::move(other));
    };
    const double slower = 1.18, faster = 1 / 1.18;
    changed(QStringLiteral("slower"), withTempo(clip.samples, slower), clip.speechEnd * slower);
    changed(QStringLiteral("faster"), withTempo(clip.samples, faster), clip.speechEnd * faster);
    changed(QStringLiteral("pitch down"), withPitch(clip.samples, -3), clip.speechEnd);
    changed(QStringLiteral("pitch up"), withPitch(clip.samples, 3), clip.speechEnd);
    changed(QStringLiteral("room"), inRoom(clip.samples, 0.5, seed++), clip.speechEnd);
    changed(QStringLiteral("telephone"), throughTelephone(clip.samples), clip.speechEnd);
    changed(QStringLiteral("babble 10 dB"),
            withNoise(clip.samples, babbling, 10.0, std::size_t(seed++) * 7919u * 24u),
            clip.speechEnd);
    changed(QStringLiteral("steady 10 dB"), withPinkNoise(clip.samples, 10.0, seed++),
            clip.speechEnd);
    changed(QStringLiteral("pink 20 dB"), withPinkNoise(clip.samples, 20.0, seed++),
            clip.speechEnd);
}

} // namespace

std::vector<WakeClip> inConditions(const std::vector<WakeClip>& set, bool heldOut) {
    // Babble of the set's own other speech, voiced parts only.
    std::vector<std::vector<float>> utterances;
    for (const WakeClip& clip : set)
        if (clip.kind == WakeClip::Kind::Other) {
            const double level = speechLevel(clip.samples) * 0.1;
            std::size_t from = 0, to = clip.samples.size();
            while (from < to && std::abs(clip.samples[from]) < level)
                ++from;
            while (to > from && std::abs(clip.samples[to - 1]) < level)
                --to;
            utterances.emplace_back(clip.samples.begin() + std::ptrdiff_t(from),
                                    clip.samples.begin() + std::ptrdiff_t(to));
        }
    const std::vector<float> babbling = babble(utterances, 6, 30.0, 5021);
    std::vector<WakeClip> out;
    unsigned seed = 5001;
    for (const WakeClip& clip : set)
        if (clip.kind == WakeClip::Kind::Phrase && clip.heldOut == heldOut &&
            clip.condition == u"clean")
            addConditions(clip, babbling, seed, out);
    return out;
}

std::optional<std::vector<WakeClip>> makeHeldOutSet(const HeldOutOptions& options) {
    if (!festivalReady()) return std::nullopt;
    const QStringList names{QStringLiteral("Ickso"), QStringLiteral("Ixo"),
                            QStringLiteral("Eekso")};
    struct Planned {
        WakeClip::Kind kind;
        QString condition;
        bool alone;
        int voice;
    };
    std::vector<SpeechJob> jobs;
    std::vector<Planned> plan;
    const auto add = [&](WakeClip::Kind kind, const QString& condition, bool alone, int voice,
                         const QString& text) {
        jobs.push_back({festivalVoicing(voice), text});
        plan.push_back({kind, condition, alone, voice});
    };
    const int voices = 3;
    for (int v = 0; v < voices; ++v) {
        for (int n = 0; n < names.size(); ++n) {
            if (options.slice && n != v) continue;
            const QString& name = names[n];
            const QString request = requests[(v + n) % requests.size()];
            add(WakeClip::Kind::Phrase, QStringLiteral("clean"), true, v,
                QStringLiteral("Hey %1.").arg(name));
            add(WakeClip::Kind::Phrase, QStringLiteral("clean"), false, v,
                QStringLiteral("Hey %1, %2.").arg(name, request));
            if (!options.slice)
                add(WakeClip::Kind::Phrase, QStringLiteral("clean"), false, v,
                    QStringLiteral("Um, hey %1, what time is it?").arg(name));
            for (const char* greeting : {"Okay", "Hi", "Hello"}) {
                const QString g = QString::fromLatin1(greeting);
                add(WakeClip::Kind::Phrase, g.toLower(), true, v,
                    QStringLiteral("%1 %2.").arg(g, name));
                add(WakeClip::Kind::Phrase, g.toLower(), false, v,
                    QStringLiteral("%1 %2, %3.").arg(g, name, request));
            }
        }
        const QStringList& misses = heldOutNearMisses();
        for (int k = 0; k < misses.size(); ++k)
            if (!options.slice || k % 12 == v)
                add(WakeClip::Kind::NearMiss, QStringLiteral("clean"), false, v, misses[k]);
        if (!options.slice) {
            QStringList talk;
            for (int s = 0; s < 4; ++s)
                talk.append(otherSpeech[(v * 4 + s) % otherSpeech.size()]);
            add(WakeClip::Kind::Other, QStringLiteral("other speech"), false, v,
                talk.join(QLatin1Char(' ')));
        }
    }
    const std::vector<std::optional<SpeechClip>> said = speakJobs(jobs, options);
    bool ok = true;
    const std::vector<float> babbling = babbleTrack(options, ok);
    if (!ok) return std::nullopt;

    std::vector<WakeClip> clips;
    unsigned seed = 31;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!said[j]) return std::nullopt;
        WakeClip clip;
        clip.kind = plan[j].kind;
        clip.voicing = jobs[j].voicing.describe();
        clip.text = jobs[j].text;
        clip.voicingIndex = plan[j].voice;
        clip.heldOut = true;
        clip.phraseAlone = plan[j].alone;
        clip.condition = plan[j].condition;
        clip.samples = said[j]->samples;
        clip.speechEnd = said[j]->speechEnd;
        const bool hey = clip.kind == WakeClip::Kind::Phrase && clip.condition == u"clean";
        clips.push_back(clip);
        if (!hey) continue;
        // The same "hey" phrase as rooms, channels and other speakers change it.
        addConditions(clip, babbling, seed, clips);
    }
    return clips;
}

// ---- hours of other speech ----

namespace {

// Sentences of the license texts every Debian system has, less the one training reads
// (GPL-3), each once.
QStringList licenseSentences() {
    QStringList out;
    QSet<QString> seen;
    const QDir licenses(QStringLiteral("/usr/share/common-licenses"));
    for (const QString& name : licenses.entryList(QDir::Files, QDir::Name)) {
        if (name == u"GPL-3" || name == u"GPL" || name == u"GFDL" || name == u"LGPL") continue;
        QFile file(licenses.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll()).simplified();
        for (const QString& piece : text.split(QLatin1Char('.'))) {
            QString s = piece.trimmed();
            s.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9 ,;:'()-]")));
            if (s.count(QLatin1Char(' ')) < 3 || seen.contains(s)) continue;
            seen.insert(s);
            out.append(s + QLatin1Char('.'));
        }
    }
    return out;
}

// Turns of conversation of our own, drawn from a fixed seed: greetings and names where
// people put them, questions and answers about everyday things.
QStringList conversationTurns(int count, unsigned seed) {
    const QStringList openers{QString(),
                              QString(),
                              QString(),
                              QStringLiteral("Hey"),
                              QStringLiteral("Hi"),
                              QStringLiteral("Hello"),
                              QStringLiteral("Okay"),
                              QStringLiteral("Oh"),
                              QStringLiteral("So"),
                              QStringLiteral("Well"),
                              QStringLiteral("Right"),
                              QStringLiteral("Yeah"),
                              QStringLiteral("Hey there"),
                              QStringLiteral("Um")};
    const QStringList people{QString(),
                             QString(),
                             QStringLiteral("Sam"),
                             QStringLiteral("Jessica"),
                             QStringLiteral("Dad"),
                             QStringLiteral("Mom"),
                             QStringLiteral("guys"),
                             QStringLiteral("everyone"),
                             QStringLiteral("Chris"),
                             QStringLiteral("Rebecca"),
                             QStringLiteral("Daniel"),
                             QStringLiteral("Nicole"),
                             QStringLiteral("Max"),
                             QStringLiteral("buddy")};
    const QStringList lines{
        QStringLiteral("did you see the message I sent you this morning?"),
        QStringLiteral("what time are we leaving for the airport?"),
        QStringLiteral("I think the dishwasher is broken again."),
        QStringLiteral("can you grab some milk on your way back?"),
        QStringLiteral("the game starts at seven, so we should eat early."),
        QStringLiteral("have you seen my keys anywhere?"),
        QStringLiteral("that movie was way better than I expected."),
        QStringLiteral("let's just order pizza tonight."),
        QStringLiteral("I'll call you back in five minutes."),
        QStringLiteral("the weather is supposed to get better on the weekend."),
        QStringLiteral("who left the lights on in the garage?"),
        QStringLiteral("I'm going to take the dog for a walk."),
        QStringLiteral("we need to book the hotel before Friday."),
        QStringLiteral("my phone is almost dead, do you have a charger?"),
        QStringLiteral("the traffic on the highway was terrible today."),
        QStringLiteral("could you turn the music down a little?"),
        QStringLiteral("how was the doctor's appointment?"),
        QStringLiteral("I finally finished the report for the client."),
        QStringLiteral("there's some leftover pasta in the fridge."),
        QStringLiteral("the kids have a school trip next Tuesday."),
        QStringLiteral("do you want tea or coffee?"),
        QStringLiteral("I can't believe how expensive everything has become."),
        QStringLiteral("the package should arrive sometime tomorrow."),
        QStringLiteral("remind me to pay the electricity bill."),
        QStringLiteral("that sounds like a great idea, let's do it."),
        QStringLiteral("I'm not sure, let me think about it."),
        QStringLiteral("we're out of bread and eggs."),
        QStringLiteral("the meeting got pushed to next week."),
        QStringLiteral("she's coming over for dinner on Saturday."),
        QStringLiteral("wait, where did you put the remote?"),
        QStringLiteral("it's your turn to do the dishes."),
        QStringLiteral("I saw your brother at the supermarket."),
        QStringLiteral("the train was twenty minutes late again."),
        QStringLiteral("are you still working on that puzzle?"),
        QStringLiteral("I need a break, let's go outside."),
        QStringLiteral("thanks, that was really helpful."),
        QStringLiteral("no, I said the blue one, not the green one."),
        QStringLiteral("we should plant tomatoes this year."),
        QStringLiteral("the internet has been slow all day."),
        QStringLiteral("don't forget your umbrella, it's going to rain."),
    };
    std::mt19937 random(seed);
    QStringList out;
    for (int k = 0; k < count; ++k) {
        QString opener = openers[random() % openers.size()];
        const QString person = people[random() % people.size()];
        QString line = lines[random() % lines.size()];
        if (!person.isEmpty())
            opener = opener.isEmpty() ? person : opener + QLatin1Char(' ') + person;
        if (opener.isEmpty()) {
            line[0] = line[0].toUpper();
            out.append(line);
        } else {
            out.append(opener + QStringLiteral(", ") + line);
        }
    }
    return out;
}

} // namespace

bool forEachLongNegative(const HeldOutOptions& options, double hours, double batchMinutes,
                         const std::function<void(std::vector<WakeClip>&)>& take) {
    if (options.tuningVoices ? !SpeechClips::available() : !festivalReady()) return false;
    // The tuning half: the full set's voicings makeWakeClipSet does not hold out.
    QList<Voicing> tuning;
    const QList<Speaker> all = speakers(true);
    for (int v = 0; v < all.size(); v += 2)
        tuning.append(all[v].voicing);
    const auto voicing = [&](int piece) {
        return options.tuningVoices ? tuning[piece % tuning.size()] : festivalVoicing(piece);
    };
    // What one synthesiser call says: a paragraph of about a minute.
    struct Piece {
        QString kind; // "read" or "conversation"
        SpeechJob said;
    };
    std::vector<Piece> pieces;
    {
        const QStringList read = licenseSentences();
        QStringList paragraph;
        int words = 0, voice = 0;
        for (const QString& sentence : read) {
            paragraph.append(sentence);
            words += int(sentence.count(QLatin1Char(' '))) + 1;
            if (words >= 140) {
                pieces.push_back(
                    {QStringLiteral("read"), {voicing(voice++), paragraph.join(QLatin1Char(' '))}});
                paragraph.clear();
                words = 0;
            }
        }
        const QStringList turns = conversationTurns(1200, 99);
        for (int at = 0; at + 12 <= turns.size(); at += 12)
            pieces.push_back({QStringLiteral("conversation"),
                              {voicing(voice++), turns.mid(at, 12).join(QLatin1Char(' '))}});
    }
    // Read and conversation pieces alternate, so every batch holds some of each.
    std::stable_partition(pieces.begin(), pieces.end(),
                          [&](const Piece& p) { return p.kind == u"conversation"; });
    {
        std::vector<Piece> mixed;
        const std::size_t turnsCount =
            std::size_t(std::count_if(pieces.begin(), pieces.end(),
                                      [](const Piece& p) { return p.kind == u"conversation"; }));
        std::size_t c = 0, r = turnsCount;
        while (c < turnsCount || r < pieces.size()) {
            if (c < turnsCount) mixed.push_back(pieces[c++]);
            for (int k = 0; k < 3 && r < pieces.size(); ++k)
                mixed.push_back(pieces[r++]);
        }
        pieces = std::move(mixed);
    }
    double total = 0;
    std::size_t next = 0;
    unsigned seed = 77;
    while (total < hours * 3600 && next < pieces.size()) {
        // One batch: speak its pieces, then make the mixes of some of them.
        std::vector<SpeechJob> jobs;
        std::vector<QString> kinds;
        double guess = 0;
        while (guess < batchMinutes * 60 && next < pieces.size()) {
            jobs.push_back(pieces[next].said);
            kinds.push_back(pieces[next].kind);
            guess += 60;
            ++next;
        }
        const auto said = speakJobs(jobs, options);
        std::vector<WakeClip> batch;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (!said[j]) return false;
            WakeClip clip;
            clip.kind = WakeClip::Kind::Other;
            clip.voicing = jobs[j].voicing.describe();
            clip.text = jobs[j].text.left(60) + QStringLiteral("…");
            clip.heldOut = !options.tuningVoices;
            clip.condition = kinds[j];
            clip.samples = said[j]->samples;
            clip.speechEnd = said[j]->speechEnd;
            batch.push_back(std::move(clip));
        }
        // Every other piece again as a mix: read text over music, conversation as a
        // television's (a music bed under it), and now and then music alone.
        const std::size_t spoken = batch.size();
        for (std::size_t j = 0; j < spoken; j += 2) {
            WakeClip mix = batch[j];
            const double seconds = double(mix.samples.size()) / 24000;
            const std::vector<float> music = musicLike(seconds, seed++);
            if (mix.condition == u"read") {
                mix.condition = QStringLiteral("music mix");
                mix.samples = withNoise(mix.samples, music, 5.0);
            } else {
                mix.condition = QStringLiteral("TV mix");
                mix.samples = withNoise(mix.samples, music, 12.0);
            }
            batch.push_back(std::move(mix));
            if (j % 8 == 0) {
                WakeClip alone = batch[j];
                alone.condition = QStringLiteral("music alone");
                alone.voicing = QStringLiteral("generated");
                alone.text = QStringLiteral("(music)");
                alone.samples = musicLike(60.0, seed++);
                for (float& v : alone.samples)
                    v *= 0.3f;
                batch.push_back(std::move(alone));
            }
        }
        for (const WakeClip& clip : batch)
            total += double(clip.samples.size()) / 24000;
        take(batch);
    }
    return total >= hours * 3600;
}

namespace {

// One engine and the clip it is being fed.
struct Lane {
    std::unique_ptr<WakeEngine> engine;
    std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::optional<double>> heard = std::make_shared<std::optional<double>>();
    std::shared_ptr<double> fed = std::make_shared<double>(0);
    std::shared_ptr<int> wakes = std::make_shared<int>(0);
    std::size_t clip = 0;
    std::size_t at = 0; // frames of the clip (and the silence after it) fed
    bool busy = false;
};

} // namespace

std::vector<WakeOutcome>
runWakeEngine(const std::vector<const WakeClip*>& clips,
              const std::function<std::unique_ptr<SpeechRecognizer>()>& make, int lanes,
              bool wholeClips) {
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
        const auto wakes = lane.wakes;
        callbacks.phrase = [heard, fed, wakes](const QList<QByteArray>&) {
            if (!*heard) *heard = *fed;
            ++*wakes;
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
                *lane.wakes = 0;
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
            if (lane.at < total && (wholeClips || !*lane.heard)) continue;
            // Done: the phrase was heard, or the clip and its silence are through.
            lane.engine->stopOffline();
            lane.engine->drain();
            WakeOutcome& outcome = outcomes[lane.clip];
            outcome.woke = lane.heard->has_value();
            outcome.heardAt = lane.heard->value_or(0);
            outcome.gateOpened = lane.gate->load();
            outcome.wakes = *lane.wakes;
            lane.busy = false;
        }
    }
    return outcomes;
}

} // namespace ixo::test

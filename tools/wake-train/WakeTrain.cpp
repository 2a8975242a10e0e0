// Trains the wake-phrase network (src/voice/WakeNetwork) on voices it makes itself, and writes
// the weights the program ships (src/voice/wake/network.bin):
//
//   build/tools/wake-train/ixo_wake_train --out src/voice/wake/network.bin
//
// Everything is seeded, so a run on the same packages with the same --threads (4 unless
// told) speaks the same clips; two runs have been seen to part by the last digits of their
// first epoch's loss, cause unknown (docs/DEVELOPING.md). The clips are spoken by espeak-ng and
// flite at voicings the wake benchmark (bench/WakeBench.cpp) does not hold out, and Festival's
// voices are kept out entirely: the benchmark reports on them as voices the network never heard.
// Each clip is also heard changed (--copies times): slower or faster, pitched, in a room, through a
// narrow band, under noise, babble or music, with the benchmark's own condition code but seeds and
// settings of the training's own. The frames come from the program's own WakeFeatures and the
// window from WakeNetwork::prepare, so training sees exactly what the recogniser sees. From a
// third of the way on, every other epoch's network (the moving average of its weights) is
// judged on the benchmark's tuning half and hours of its voices' ordinary talk (never its
// other half, never Festival), and the best of them is written. The network reads its window
// through convolutions along time (--conv) before its dense layers (--widths).
#include "base/FileIO.h"
#include "support/SpeechClips.h"
#include "support/WakeClipSet.h"
#include "support/WakeConditions.h"
#include "voice/WakeFeatures.h"
#include "voice/WakeNetRecognizer.h"
#include "voice/WakeNetwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

using namespace ixo;
using test::SpeechClips;
using test::Voicing;

namespace {

using Frame = WakeFeatures::Frame;
constexpr double positiveBefore = 0.05; // a window that ends this soon before the phrase's end
constexpr double positiveAfter = 0.25;  // ... or this long after it holds the phrase

struct Speaker {
    Voicing voicing;
    QStringList names;
};

// Voicings none of which the benchmark holds out: its espeak-ng voicings speak at pitch 35 and
// 65 and 140, 175 or 210 words a minute, its flite voicings at stretches 0.85, 1 and 1.25.
// espeak-ng's English voices each plain and with its variants (men, women, the klatt
// synthesiser and others), flite's voices at several stretches. `moreVariants` are espeak-ng's
// variants beyond the usual ones, each with one of the voices too; `leftOut` ("engine:voice")
// are left out, so that the tuning half can tell how the network does for speakers it never
// heard.
QList<Speaker> speakers(const QStringList& moreVariants, const QSet<QString>& leftOut) {
    const QStringList espeakNames{QStringLiteral("[['IksoU]]"), QStringLiteral("[['aIksoU]]"),
                                  QStringLiteral("[['i:ksoU]]"), QStringLiteral("Ixo")};
    const QStringList fliteNames{QStringLiteral("Ickso"), QStringLiteral("Ixo"),
                                 QStringLiteral("Eekso")};
    const char* const voices[] = {"en-us",          "en-gb",          "en-gb-x-rp",
                                  "en-029",         "en-gb-scotland", "en-gb-x-gbclan",
                                  "en-gb-x-gbcwmd", "en-us-nyc"};
    const char* const variants[] = {"m1",      "m2",      "m3",     "m4",      "m5",     "m6",
                                    "m7",      "m8",      "f1",     "f2",      "f3",     "f4",
                                    "f5",      "klatt",   "klatt2", "klatt3",  "klatt4", "Andy",
                                    "annie",   "belinda", "david",  "edward",  "linda",  "michel",
                                    "norbert", "paul",    "john",   "grandma", "iven",   "max"};
    const int speeds[] = {120, 130, 155, 165, 190, 200, 225, 240};
    const int pitches[] = {15, 20, 30, 40, 45, 50, 55, 75, 85, 95};
    std::mt19937 random(2024);
    QList<Speaker> list;
    const auto espeak = [&](const QString& voice) {
        list.append({{QStringLiteral("espeak-ng"), voice, speeds[random() % std::size(speeds)],
                      pitches[random() % std::size(pitches)]},
                     espeakNames});
    };
    for (const char* voice : voices)
        espeak(QString::fromLatin1(voice));
    // Each variant with one of the voices: the usual ones first, so that more variants leave
    // their voicings as they were.
    QStringList all;
    for (const char* variant : variants)
        all.append(QString::fromLatin1(variant));
    for (const QString& variant : moreVariants)
        if (!all.contains(variant, Qt::CaseInsensitive)) all.append(variant);
    for (qsizetype k = 0; k < all.size(); ++k)
        espeak(QStringLiteral("%1+%2").arg(
            QString::fromLatin1(voices[std::size_t(k * 3) % std::size(voices)]), all[k]));
    for (const char* voice : {"awb", "rms", "slt", "kal", "kal16"})
        for (const double stretch : {0.8, 0.92, 1.1, 1.35})
            list.append({{QStringLiteral("flite"), QString::fromLatin1(voice), 0, -1, stretch},
                         fliteNames});
    QList<Speaker> kept;
    for (const Speaker& speaker : list)
        if (!leftOut.contains(speaker.voicing.program + QLatin1Char(':') + speaker.voicing.voice))
            kept.append(speaker);
    return kept;
}

// Every variant `espeak-ng --voices=variant` lists, by the name a voice takes after its "+".
QStringList espeakVariants() {
    QProcess process;
    process.start(QStringLiteral("espeak-ng"), {QStringLiteral("--voices=variant")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    QStringList out;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // "Pty Language Age/Gender VoiceName File ...": the file is "!v/<name>".
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QStringList columns = lines[k].simplified().split(QLatin1Char(' '));
        if (columns.size() < 5 || !columns[4].startsWith(u"!v/")) continue;
        const QString name = columns[4].mid(3);
        // Handed to espeak-ng as part of its voice argument: a plain name only.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
        if (plain.match(name).hasMatch()) out.append(name);
    }
    return out;
}

// Everyday talk of our own (none of the benchmark's sentences), then plain English from a
// text every Debian system has.
QStringList sentences() {
    QStringList out{
        QStringLiteral("Could you pass me the salt and the pepper, please?"),
        QStringLiteral("I think the bus leaves at a quarter past eight."),
        QStringLiteral("Hey, are you coming to the party on Saturday night?"),
        QStringLiteral("Hi there, I wanted to ask about the invoice from March."),
        QStringLiteral("Okay, let me check my notes and get back to you."),
        QStringLiteral("The printer on the second floor is out of paper again."),
        QStringLiteral("We should book the tickets before the prices go up."),
        QStringLiteral("Hey guys, dinner is ready, come and get it while it's hot."),
        QStringLiteral("My sister moved to a small town near the coast last spring."),
        QStringLiteral("Next, click the button in the corner and save the file."),
        QStringLiteral("So I said to him, that is not how you fix a leaking tap."),
        QStringLiteral("Hey, excuse me, is this seat taken?"),
        QStringLiteral("The exam is on Monday, so I will study all weekend."),
        QStringLiteral("Six boxes of oranges arrived at the shop this morning."),
        QStringLiteral("Take the next exit, then keep left at the roundabout."),
        QStringLiteral("I saw a fox in the garden, it was looking for food."),
        QStringLiteral("Hey, nice to see you, how was the trip to Oslo?"),
        QStringLiteral("The kids fixed the old radio with a bit of tape."),
        QStringLiteral("Let's meet at the cafe on the corner at noon."),
        QStringLiteral("Hey, can you hear me? The connection keeps dropping."),
        QStringLiteral("Mix the flour and the eggs, then add a cup of milk."),
        QStringLiteral("The taxi driver took a shortcut through the old town."),
        QStringLiteral("He picked six tickets and won a small prize."),
        QStringLiteral("Oh, I almost forgot, the plumber is coming at ten."),
        QStringLiteral("Hello, is anybody home? I brought the boxes you asked for."),
        QStringLiteral("Okay everyone, let's take a short break and come back at three."),
        QStringLiteral("Hi Emma, how are the kids? I haven't seen them in ages."),
        QStringLiteral("Hey Nick, did the mechanic say anything about the brakes?"),
        QStringLiteral("Right, so the next step is to sign the forms and send them off."),
        QStringLiteral("Yeah, I know, the new series is not as good as the first one."),
        QStringLiteral("Well, honestly, I expected the exhibition to be a lot bigger."),
        QStringLiteral("Hey Eric, could you help me carry the sofa up the stairs?"),
        QStringLiteral("Hello there, welcome back to the show, tonight we talk about bees."),
        QStringLiteral("Okay, so, first preheat the oven and grease the tin."),
        QStringLiteral("Hi, I'm calling about the flat you advertised last week."),
        QStringLiteral("And in the news today, the council approved the new cycling lanes."),
        QStringLiteral("The score is two to one, and there are only six minutes left."),
        QStringLiteral("Hey, look at that, the snow is finally melting."),
        QStringLiteral("I'd like a coffee with milk and a slice of apple cake, please."),
        QStringLiteral("Turn left at the lights, the station is just past the bakery."),
    };

    QFile file(QStringLiteral("/usr/share/common-licenses/GPL-3"));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QString text = QString::fromUtf8(file.readAll()).simplified();
    for (const QString& piece : text.split(QLatin1Char('.'))) {
        const QString s = piece.trimmed();
        const int words = int(s.count(QLatin1Char(' '))) + 1;
        if (words >= 8 && words <= 22 && !s.contains(QLatin1Char('"'))) out.append(s + '.');
    }
    return out;
}

// Look-alikes of our own (none of them the benchmark's): a greeting before a word with the
// name's sounds, the sounds inside longer phrases, the greetings before other names.
const QStringList& nearMisses() {
    static const QStringList texts{
        QStringLiteral("Hey Nico."),
        QStringLiteral("Hey Kiko."),
        QStringLiteral("Hey, kids, oh."),
        QStringLiteral("Hey Dixon."),
        QStringLiteral("Hey Mexico."),
        QStringLiteral("Hey sixty."),
        QStringLiteral("Hey Rico."),
        QStringLiteral("Hey Vic, so."),
        QStringLiteral("Hey, mix it."),
        QStringLiteral("Hey, I know."),
        QStringLiteral("Ick, so gross."),
        QStringLiteral("Pick so many."),
        QStringLiteral("Tick tock."),
        QStringLiteral("Hey Texas."),
        QStringLiteral("Hey Aiko."),
        QStringLiteral("Hey Nixie."),
        QStringLiteral("Hey, how are you doing?"),
        QStringLiteral("Hey there, good morning."),
        QStringLiteral("A boxer, so to speak."),
        QStringLiteral("Say, exo."),
        QStringLiteral("Hey Pixie."),
        QStringLiteral("Hey Lexie."),
        QStringLiteral("Hey Dixie."),
        QStringLiteral("Hey Vixen."),
        QStringLiteral("Exodus."),
        QStringLiteral("An exotic fruit."),
        QStringLiteral("Hexagon."),
        QStringLiteral("The expo is open."),
        QStringLiteral("Hey, six o'clock."),
        QStringLiteral("Hey, look, a fox."),
        QStringLiteral("Hey, Elko."),
        QStringLiteral("Hey, Esso."),
        QStringLiteral("Hey, Enzo."),
        QStringLiteral("Hey, Eggo."),
        QStringLiteral("Kicks, oh."),
        QStringLiteral("Nicks, oh."),
        QStringLiteral("Fix, oh."),
        QStringLiteral("Licks, so."),
        QStringLiteral("Hey, ex, oh."),
        QStringLiteral("Hey, it's Oz."),
        QStringLiteral("Hey Gecko."),
        QStringLiteral("Hey, Deco."),
        QStringLiteral("Hey, Rocco."),
        QStringLiteral("Hey, Tokyo."),
        // A greeting, then a word with ex-, ick-, ix-, -so or -sio in it.
        QStringLiteral("Hey, extreme weather today."),
        QStringLiteral("Hey, expensive shoes."),
        QStringLiteral("Hey, explain that again."),
        QStringLiteral("Hey, excited yet?"),
        QStringLiteral("Hey, exhausted already?"),
        QStringLiteral("Hey, sixteen of them."),
        QStringLiteral("Hey, mixer's on."),
        QStringLiteral("Hey, nicotine patch."),
        QStringLiteral("Hey, ticket please."),
        QStringLiteral("Hey, picnic time."),
        QStringLiteral("Hey, espresso?"),
        QStringLiteral("Hey, also this."),
        QStringLiteral("Hey, Picasso."),
        QStringLiteral("Hey, lasso it."),
        QStringLiteral("Hey, fusion jazz."),
        QStringLiteral("Hey, mission done."),
        QStringLiteral("Hey, vision test."),
        QStringLiteral("Hey, Ibiza."),
        QStringLiteral("Hey, Dixie cup."),
        QStringLiteral("Hey, it's soda."),
        QStringLiteral("Hey, exam results."),
        QStringLiteral("Hey, Exeter."),
        QStringLiteral("Hey, icicles."),
        QStringLiteral("Hey, ex-wife."),
        QStringLiteral("Hey, ick, soap."),
        QStringLiteral("Hi, extension cord."),
        QStringLiteral("Hi, Ike, so."),
        QStringLiteral("Hi, ticks, oh."),
        QStringLiteral("Hi, Eko."),
        QStringLiteral("Okay, exit now."),
        QStringLiteral("Okay, mix so."),
        QStringLiteral("Okay, Nixie."),
        QStringLiteral("Hello, Exmoor."),
        QStringLiteral("Hello, Picso."),
        QStringLiteral("Hello, Texaco."),
        // The sounds inside longer phrases.
        QStringLiteral("It sticks, so leave it."),
        QStringLiteral("The fox is so quick."),
        QStringLiteral("We mixed so much paint."),
        QStringLiteral("The ex-soldier spoke."),
        QStringLiteral("Hicks and so on."),
        QStringLiteral("Lick so slowly."),
        QStringLiteral("An extra coat, so."),
        QStringLiteral("The kicks, so fast."),
        QStringLiteral("Six or seven."),
        QStringLiteral("Their tricks, oh dear."),
        QStringLiteral("He expects soup."),
        QStringLiteral("The exhaust is loud."),
        QStringLiteral("Pixel so sharp."),
        QStringLiteral("A taxi so late."),
        QStringLiteral("The licks, oh my."),
        QStringLiteral("Hey, they fixed it so fast."),
        QStringLiteral("Hey, I expect soon."),
        // The greetings before other names.
        QStringLiteral("Hey Emma."),
        QStringLiteral("Hey Ethan."),
        QStringLiteral("Hey Lucas."),
        QStringLiteral("Hey Eric."),
        QStringLiteral("Hey Rex."),
        QStringLiteral("Hey Ricky."),
        QStringLiteral("Hey Nicky."),
        QStringLiteral("Hey Mickey."),
        QStringLiteral("Hey Sophie."),
        QStringLiteral("Hey Ivan."),
        QStringLiteral("Hey Ivy."),
        QStringLiteral("Hey Ike."),
        QStringLiteral("Hey Ezra."),
        QStringLiteral("Hey Ollie."),
        QStringLiteral("Hey Dino."),
        QStringLiteral("Hey Kyle."),
        QStringLiteral("Hey Niko."),
        QStringLiteral("Hey Yoko."),
        QStringLiteral("Hey Kenzo."),
        QStringLiteral("Hey Paco."),
        QStringLiteral("Hey Rolo."),
        QStringLiteral("Hey Waco."),
        QStringLiteral("Hey Sasha."),
        QStringLiteral("Hey Elsa."),
        QStringLiteral("Hey Indigo."),
        QStringLiteral("Hi Nico."),
        QStringLiteral("Hi Rex."),
        QStringLiteral("Okay Eric."),
        QStringLiteral("Okay Enzo."),
        QStringLiteral("Hello Kiko."),
        QStringLiteral("Hello Dixon."),
    };
    return texts;
}

// Six turns of conversation for voicing `v`, the way people start talking to each other: a
// greeting, often someone's name, then a sentence of everyday talk. The commonest false wake
// is a greeting before a name that is not ours.
QStringList conversationTurns(int v, const QStringList& talk) {
    static const QStringList openers{
        QStringLiteral("Hey"),      QStringLiteral("Hi"),   QStringLiteral("Okay"),
        QStringLiteral("Hey, um,"), QStringLiteral("Look"), QStringLiteral("Hey there"),
        QStringLiteral("Hiya"),     QStringLiteral("Ah"),   QStringLiteral("Okay, so")};
    static const QStringList people{
        QStringLiteral("Anna"),   QStringLiteral("Tom"),   QStringLiteral("Laura"),
        QStringLiteral("Peter"),  QStringLiteral("Jack"),  QStringLiteral("Grace"),
        QStringLiteral("Mark"),   QStringLiteral("Julia"), QStringLiteral("Ben"),
        QStringLiteral("Oliver"), QStringLiteral("Chloe"), QStringLiteral("Mike"),
        QStringLiteral("Kate"),   QStringLiteral("Nora"),  QStringLiteral("honey"),
        QStringLiteral("folks"),  QStringLiteral("Alex"),  QStringLiteral("Isaac")};
    QStringList out;
    if (talk.isEmpty()) return out;
    for (int k = 0; k < 6; ++k) {
        const int n = v * 6 + k;
        QString line = talk[(n * 7 + 3) % talk.size()];
        line[0] = line[0].toLower();
        const QString& opener = openers[n % openers.size()];
        out.append(k % 3 == 2 ? QStringLiteral("%1, %2").arg(opener, line)
                              : QStringLiteral("%1 %2, %3")
                                    .arg(opener, people[(n * 5 + 1) % people.size()], line));
    }
    return out;
}

enum class Kind { PhraseEnds, PhraseThenMore, Negative };

struct Text {
    Kind kind;
    QString text;
    int greeting = 0; // the phrase's greeting (an index of greetings()), for its length
};

// The greetings taught as the phrase's first word: those the phrase rules accept
// (voice/WakePhrase).
const QStringList& greetings() {
    static const QStringList words{QStringLiteral("Hey"), QStringLiteral("Okay"),
                                   QStringLiteral("Hi")};
    return words;
}

QList<Text> textsFor(const Speaker& speaker, int v, const QStringList& talk) {
    const QString name = speaker.names[v % speaker.names.size()];
    const QString other = speaker.names[(v + 1) % speaker.names.size()];
    const QString third = speaker.names[(v + 2) % speaker.names.size()];
    const QStringList requests{
        QStringLiteral("play some music"), QStringLiteral("close this window please"),
        QStringLiteral("what's on my calendar"), QStringLiteral("set a timer for ten minutes")};
    // The phrase alone comes first in each greeting: its length places the end of the phrase
    // in the clips that go on after it.
    QList<Text> texts;
    for (int g = 0; g < greetings().size(); ++g) {
        const QString& greeting = greetings()[g];
        const QString n = speaker.names[(v + g) % speaker.names.size()];
        texts.append({Kind::PhraseEnds, QStringLiteral("%1 %2.").arg(greeting, n), g});
        texts.append({Kind::PhraseThenMore,
                      QStringLiteral("%1 %2, %3.").arg(greeting, n, requests[(v + g) % 4]), g});
    }
    texts.append({Kind::PhraseEnds, QStringLiteral("Hey %1!").arg(other)});
    texts.append({Kind::PhraseEnds, QStringLiteral("Um, hey %1.").arg(third)});
    texts.append({Kind::PhraseEnds, QStringLiteral("Okay, hey %1.").arg(name)});
    texts.append(
        {Kind::PhraseThenMore, QStringLiteral("Hey %1, %2.").arg(name, requests[(v + 3) % 4])});
    const QStringList& misses = nearMisses();
    for (int k = 0; k < 16; ++k)
        texts.append({Kind::Negative, misses[(v * 16 + k) % misses.size()]});
    // The name without the greeting wakes nothing.
    texts.append({Kind::Negative, QStringLiteral("We called it %1 last year.").arg(name)});
    texts.append({Kind::Negative, QStringLiteral("%1 is on the list, they said.").arg(other)});
    for (const QString& alone : speaker.names)
        texts.append({Kind::Negative, alone + QLatin1Char('.')});
    texts.append({Kind::Negative, QStringLiteral("Oh, %1.").arg(third)});
    texts.append({Kind::Negative, QStringLiteral("Say %1.").arg(name)});
    for (int k = 0; k < 10 && !talk.isEmpty(); ++k)
        texts.append({Kind::Negative, talk[(v * 10 + k) % talk.size()]});
    // Turns of conversation: a greeting and someone's name, then everyday talk.
    for (const QString& turn : conversationTurns(v, talk))
        texts.append({Kind::Negative, turn});
    // Two stretches of reading, sentence after sentence.
    if (!talk.isEmpty())
        for (int stretch = 0; stretch < 2; ++stretch) {
            QStringList reading;
            for (int k = 0; k < 5; ++k)
                reading.append(talk[(v * 37 + stretch * 17 + k * 101) % talk.size()]);
            texts.append({Kind::Negative, reading.join(QLatin1Char(' '))});
        }
    return texts;
}

// One clip's frames and, per frame, 1 (the phrase ends here), 0 (it does not) or -1 (left
// out of training: the phrase is partly said, or said a while ago).
struct Example {
    std::vector<Frame> frames;
    std::vector<signed char> labels;
};

double frameTime(std::size_t index) {
    return double(index * WakeFeatures::hop + WakeFeatures::window) / WakeFeatures::rate;
}

Example label(std::vector<float> samples, Kind kind, double end) {
    Example e;
    // The window before the first frame is the recogniser's: quiet frames.
    Frame quiet;
    quiet.fill(WakeFeatures::floor);
    e.frames.assign(WakeNetwork::frames - 1, quiet);
    const std::vector<Frame> made = WakeFeatures::ofClip(samples);
    e.frames.insert(e.frames.end(), made.begin(), made.end());
    e.labels.assign(e.frames.size(), -1);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const double t = frameTime(i);
        signed char l = 0;
        if (kind == Kind::PhraseEnds) {
            if (t >= end - positiveBefore && t <= end + positiveAfter)
                l = 1;
            else if (t > end - 0.4 && t < end + 1.0)
                l = -1;
        } else if (kind == Kind::PhraseThenMore) {
            if (t >= end - 0.1 && t <= end + 0.15)
                l = 1;
            else if (t > end - 0.4)
                l = -1;
        }
        e.labels[i + WakeNetwork::frames - 1] = l;
    }
    return e;
}

std::vector<float> noiseClip(unsigned seed, double seconds) {
    std::mt19937 random(seed);
    std::normal_distribution<float> white(0.0f, 1.0f);
    const float level = std::pow(10.0f, -1.0f - 2.5f * float(random() % 1000) / 1000.0f);
    std::vector<float> out(std::size_t(seconds * 24000));
    float brown = 0;
    const bool reddish = seed % 2 == 0;
    for (float& v : out) {
        const float w = white(random);
        brown = 0.98f * brown + 0.2f * w;
        v = level * (reddish ? brown : w);
    }
    return out;
}

// Sounds that come between a speaker and the microphone, made once: babble of the training's
// own voices, music-like tracks and plain noise. Their seeds are the training's own, none of
// the benchmark's.
struct Backgrounds {
    std::vector<std::vector<float>> babble;
    std::vector<std::vector<float>> music;
    std::vector<std::vector<float>> noise;
};

double uniform(std::mt19937& random, double low, double high) {
    return low + (high - low) * double(random() % 100000) / 100000.0;
}

// `clip` as one of many rooms, speakers and channels might hand it over, drawn from `random`:
// slower or faster, higher or lower (the vocal tract's length with it), across a reverberant
// room, through a telephone's or a cheap microphone's band, under noise, babble or music 0 to
// 20 dB below the voice. `end` (the phrase's end) moves with the tempo. The phrase is heard
// under babble more often than other speech is: other voices are what hides it most.
std::vector<float> augmented(const std::vector<float>& clip, double& end, std::mt19937& random,
                             const Backgrounds& backgrounds, bool phrase) {
    std::vector<float> s = clip;
    if (uniform(random, 0, 1) < 0.35) {
        const double factor = uniform(random, 0.8, 1.25);
        s = test::withTempo(s, factor);
        end *= factor;
    }
    if (uniform(random, 0, 1) < 0.4) s = test::withPitch(s, uniform(random, -4.5, 4.5));
    if (uniform(random, 0, 1) < 0.4)
        s = test::inRoom(s, uniform(random, 0.15, 0.9), 1000003u + unsigned(random() % 1000000));
    const double channel = uniform(random, 0, 1);
    if (channel < 0.12)
        s = test::throughTelephone(s);
    else if (channel < 0.3)
        s = test::throughBand(s, uniform(random, 100, 600), uniform(random, 2500, 7000));
    if (uniform(random, 0, 1) < 0.85) {
        const double snr = uniform(random, 0, 20);
        const double kind = uniform(random, phrase ? -0.2 : 0.0, 1);
        const std::vector<std::vector<float>>& from = kind < 0.4   ? backgrounds.babble
                                                      : kind < 0.6 ? backgrounds.music
                                                      : kind < 0.75
                                                          ? backgrounds.noise
                                                          : std::vector<std::vector<float>>{};
        if (from.empty()) {
            s = test::withPinkNoise(s, snr, 2000003u + unsigned(random() % 1000000));
        } else {
            const std::vector<float>& b = from[random() % from.size()];
            s = test::withNoise(s, b, snr, random() % b.size());
        }
    }
    return s;
}

// A convolution along time: output channels, the steps each one reads, the steps between.
struct ConvShape {
    int channels;
    int kernel;
    int stride;
};

// A small network (convolutions along time, then dense layers) with its Adam state, trained
// here and saved as WakeNetwork.
struct Trainer {
    WakeNetwork net;
    // The weights' moving average over the batches: it is judged and written, not the latest
    // weights, which swing from one batch to the next.
    WakeNetwork average;
    struct Moments {
        std::vector<float> m, v;
    };
    std::vector<Moments> weightMoments, biasMoments;
    int step = 0;

    // Whether the shapes chain; the network is made either way, so check before training.
    bool init(const std::vector<ConvShape>& convs, const std::vector<int>& widths,
              std::mt19937& random, QString* why) {
        int steps = WakeNetwork::steps, channels = WakeFeatures::bands;
        const auto add = [&](WakeNetwork::Layer layer) {
            // He initialisation over the values each output reads.
            const float bound = std::sqrt(6.0f / float(std::max(1, layer.span())));
            std::uniform_real_distribution<float> u(-bound, bound);
            layer.weights.resize(std::size_t(std::max(0, layer.span())) * std::size_t(layer.out));
            for (float& w : layer.weights)
                w = u(random);
            layer.bias.assign(std::size_t(layer.out), 0.0f);
            weightMoments.push_back({std::vector<float>(layer.weights.size()),
                                     std::vector<float>(layer.weights.size())});
            biasMoments.push_back(
                {std::vector<float>(layer.bias.size()), std::vector<float>(layer.bias.size())});
            steps = layer.kind == WakeNetwork::Layer::Kind::Conv && layer.stride > 0
                        ? layer.stepsOut(steps)
                        : 1;
            channels = layer.out;
            net.layers.push_back(std::move(layer));
        };
        for (const ConvShape& c : convs) {
            WakeNetwork::Layer layer;
            layer.kind = WakeNetwork::Layer::Kind::Conv;
            layer.in = channels;
            layer.out = c.channels;
            layer.kernel = c.kernel;
            layer.stride = c.stride;
            add(std::move(layer));
        }
        for (const int out : widths) {
            WakeNetwork::Layer layer;
            layer.in = steps * channels;
            layer.out = out;
            add(std::move(layer));
        }
        average = net;
        return net.chains(why);
    }

    struct Gradients {
        std::vector<std::vector<float>> w, b;
        double loss = 0;
        void reset(const WakeNetwork& net) {
            w.resize(net.layers.size());
            b.resize(net.layers.size());
            for (std::size_t l = 0; l < net.layers.size(); ++l) {
                w[l].assign(net.layers[l].weights.size(), 0.0f);
                b[l].assign(net.layers[l].bias.size(), 0.0f);
            }
            loss = 0;
        }
    };

    // Adds one example's gradient of the cross-entropy loss. Every layer is read as the
    // runtime reads it: each output step's slice of `span` values, `hop` after the one before
    // (a dense layer: one step, all of the values), so a weight's gradient gathers the output's
    // error times its slice at every step, and the slice's gets the error times the weights.
    void backprop(const float* prepared, float target, float weight, Gradients& g) const {
        const std::size_t n = net.layers.size();
        std::vector<std::vector<float>> act(n + 1);
        std::vector<int> steps(n + 1);
        act[0].resize(WakeNetwork::inputs);
        steps[0] = WakeNetwork::steps;
        for (int i = 0; i < WakeNetwork::inputs; ++i)
            act[0][std::size_t(i)] =
                (prepared[i] - net.mean[std::size_t(i)]) * net.scale[std::size_t(i)];
        for (std::size_t l = 0; l < n; ++l) {
            const auto& layer = net.layers[l];
            const int given = layer.stepsOut(steps[l]), span = layer.span(), hop = layer.hop();
            act[l + 1].resize(std::size_t(given) * std::size_t(layer.out));
            for (int t = 0; t < given; ++t) {
                const float* slice = act[l].data() + std::size_t(t) * std::size_t(hop);
                for (int o = 0; o < layer.out; ++o) {
                    const float v =
                        layer.bias[std::size_t(o)] +
                        wakeDot(layer.weights.data() + std::size_t(o) * span, slice, span);
                    act[l + 1][std::size_t(t) * std::size_t(layer.out) + std::size_t(o)] =
                        l + 1 < n ? std::max(v, 0.0f) : v;
                }
            }
            steps[l + 1] = given;
        }
        const float z = act[n][0];
        const float p = 1.0f / (1.0f + std::exp(-z));
        g.loss += weight * -(target * std::log(std::max(p, 1e-7f)) +
                             (1 - target) * std::log(std::max(1 - p, 1e-7f)));
        std::vector<float> delta{weight * (p - target)}, below;
        for (std::size_t l = n; l-- > 0;) {
            const auto& layer = net.layers[l];
            const int span = layer.span(), hop = layer.hop();
            const float* x = act[l].data();
            if (l > 0) below.assign(act[l].size(), 0.0f);
            for (int t = 0; t < steps[l + 1]; ++t) {
                const float* slice = x + std::size_t(t) * std::size_t(hop);
                float* under = l > 0 ? below.data() + std::size_t(t) * std::size_t(hop) : nullptr;
                for (int o = 0; o < layer.out; ++o) {
                    const float d = delta[std::size_t(t) * std::size_t(layer.out) + std::size_t(o)];
                    if (d == 0) continue;
                    g.b[l][std::size_t(o)] += d;
                    float* gw = g.w[l].data() + std::size_t(o) * span;
                    const float* w = layer.weights.data() + std::size_t(o) * span;
                    for (int i = 0; i < span; ++i)
                        gw[i] += d * slice[i];
                    if (under)
                        for (int i = 0; i < span; ++i)
                            under[i] += d * w[i];
                }
            }
            if (l > 0) {
                for (std::size_t i = 0; i < below.size(); ++i)
                    if (x[i] <= 0) below[i] = 0;
                delta.swap(below);
            }
        }
    }

    void apply(const Gradients& g, float rate, int batch) {
        ++step;
        const float b1 = 0.9f, b2 = 0.999f;
        const float c1 = 1 - std::pow(b1, float(step)), c2 = 1 - std::pow(b2, float(step));
        const auto update = [&](std::vector<float>& p, const std::vector<float>& grad, Moments& m,
                                float decay) {
            for (std::size_t i = 0; i < p.size(); ++i) {
                const float gi = grad[i] / float(batch) + decay * p[i];
                m.m[i] = b1 * m.m[i] + (1 - b1) * gi;
                m.v[i] = b2 * m.v[i] + (1 - b2) * gi * gi;
                p[i] -= rate * (m.m[i] / c1) / (std::sqrt(m.v[i] / c2) + 1e-8f);
            }
        };
        for (std::size_t l = 0; l < net.layers.size(); ++l) {
            update(net.layers[l].weights, g.w[l], weightMoments[l], 1e-4f);
            update(net.layers[l].bias, g.b[l], biasMoments[l], 0.0f);
        }
        // About the last thousand batches, fewer while there have not been that many.
        const float decay = std::min(0.999f, float(1 + step) / float(10 + step));
        const auto follow = [decay](std::vector<float>& avg, const std::vector<float>& now) {
            for (std::size_t i = 0; i < avg.size(); ++i)
                avg[i] = decay * avg[i] + (1 - decay) * now[i];
        };
        for (std::size_t l = 0; l < net.layers.size(); ++l) {
            follow(average.layers[l].weights, net.layers[l].weights);
            follow(average.layers[l].bias, net.layers[l].bias);
        }
    }
};

// Hides a few bands and a few steps of a prepared window, now and then, so that no single
// band or moment carries the decision: a voice or a room the network never heard colours
// bands differently. Hidden inputs read as silence (each band's floor, or the window's bottom).
void maskInput(float* input, WakeNetwork::Input kind, std::mt19937& random) {
    constexpr int bands = WakeFeatures::bands;
    constexpr int steps = WakeNetwork::frames / WakeNetwork::pool;
    const float hidden = kind == WakeNetwork::Input::AboveBandFloor ? 0.0f : -WakeNetwork::range;
    if (random() % 2 == 0) {
        const int width = 1 + int(random() % 4);
        const int from = int(random() % unsigned(bands - width + 1));
        for (int step = 0; step < steps; ++step)
            for (int b = from; b < from + width; ++b)
                input[step * bands + b] = hidden;
    }
    // Steps away from the window's end, where the phrase's last sound decides.
    if (random() % 2 == 0) {
        const int width = 1 + int(random() % 3);
        const int from = int(random() % unsigned(steps - 8 - width));
        for (int step = from; step < from + width; ++step)
            for (int b = 0; b < bands; ++b)
                input[step * bands + b] = hidden;
    }
}

struct Sample {
    int example;
    int frame; // the window's newest frame
};

// `frames` as a speaker with a shorter (`factor` above 1) or longer vocal tract might have said
// them: the formants move up or down with the whole band axis, the timing stays. Band b takes
// the level the frame had at its centre frequency over `factor`, between the two bands around
// it, the end band's own beyond the ends.
void warpBands(WakeFeatures::Frame* frames, int count, double factor) {
    constexpr int bands = WakeFeatures::bands;
    static const std::array<double, bands> centres = [] {
        std::array<double, bands> c{};
        for (int b = 0; b < bands; ++b)
            c[std::size_t(b)] = WakeFeatures::bandCentre(b);
        return c;
    }();
    // Each band's source: the band below and how far towards the next one.
    std::array<int, bands> from{};
    std::array<float, bands> towards{};
    for (int b = 0; b < bands; ++b) {
        const double f = centres[std::size_t(b)] / factor;
        int j = 0;
        while (j + 1 < bands && centres[std::size_t(j + 1)] <= f)
            ++j;
        from[std::size_t(b)] = j;
        towards[std::size_t(b)] =
            j + 1 < bands && f > centres[std::size_t(j)]
                ? float((f - centres[std::size_t(j)]) /
                        (centres[std::size_t(j + 1)] - centres[std::size_t(j)]))
                : 0.0f;
    }
    for (int i = 0; i < count; ++i) {
        const WakeFeatures::Frame old = frames[i];
        for (int b = 0; b < bands; ++b) {
            const int j = from[std::size_t(b)];
            const float w = towards[std::size_t(b)];
            frames[i][std::size_t(b)] =
                w > 0 ? (1 - w) * old[std::size_t(j)] + w * old[std::size_t(j + 1)]
                      : old[std::size_t(j)];
        }
    }
}

// The window ending at `s`, prepared as the recogniser prepares it; its bands warped by
// `warp` (a vocal tract's length, see warpBands) unless that is 1.
void prepareSample(const std::vector<Example>& examples, const Sample& s, float* out,
                   WakeNetwork::Input kind, double warp = 1.0) {
    const Example& e = examples[std::size_t(s.example)];
    const Frame* window = e.frames.data() + s.frame - (WakeNetwork::frames - 1);
    if (warp == 1.0) {
        WakeNetwork::prepare(window, out, kind);
        return;
    }
    std::array<Frame, WakeNetwork::frames> warped;
    std::copy(window, window + WakeNetwork::frames, warped.begin());
    warpBands(warped.data(), WakeNetwork::frames, warp);
    WakeNetwork::prepare(warped.data(), out, kind);
}

// The wake benchmark's tuning half (bench/WakeBench.cpp): the espeak-ng and flite voicings it
// chooses the decision rule on, never its other half and never Festival. Each phrase is there
// clean, under pink noise at 20 and 10 dB and in the held-out conditions (with the benchmark's
// seeds for its tuning half), beside its near misses and other speech. A checkpoint is judged
// as the benchmark will judge it: the shipped rule's mean over frames at the most
// sensitive threshold that wakes on none of the near misses or other speech, and no more often
// in the long talk than the network it would replace, replayed over the probabilities of every
// frame; the more phrases it then hears, the better.
struct TuningHalf {
    struct Clip {
        std::vector<Frame> window; // quiet frames before, the clip, two seconds of silence
        bool phrase = false;
        bool leftOut = false; // said by a speaker left out of training
        QString condition;
    };
    std::vector<Clip> clips;

    // `leftOut`: "engine:voice" of the speakers training leaves out.
    bool make(const QString& folder, const QSet<QString>& leftOut) {
        test::WakeClipSetOptions options;
        options.folder = folder;
        const auto set = test::makeWakeClipSet(options);
        if (!set) return false;
        const auto add = [&](const test::WakeClip& c, const QString& condition) {
            Clip clip;
            std::vector<float> audio = c.samples;
            audio.resize(audio.size() + 2 * 24000, 0.0f);
            Frame quiet;
            quiet.fill(WakeFeatures::floor);
            clip.window.assign(WakeNetwork::frames - 1, quiet);
            const std::vector<Frame> made = WakeFeatures::ofClip(audio);
            clip.window.insert(clip.window.end(), made.begin(), made.end());
            clip.phrase = c.kind == test::WakeClip::Kind::Phrase;
            // The voicing reads "engine voice ...".
            const QStringList words = c.voicing.split(QLatin1Char(' '));
            clip.leftOut = words.size() >= 2 && leftOut.contains(words[0] + ':' + words[1]);
            clip.condition = clip.phrase ? condition : QStringLiteral("negative");
            clips.push_back(std::move(clip));
        };
        for (const test::WakeClip& c : *set)
            if (!c.heldOut)
                add(c, std::isfinite(c.snr) ? QStringLiteral("pink %1").arg(c.snr)
                                            : QStringLiteral("clean"));
        for (const test::WakeClip& c : test::inConditions(*set, false))
            add(c, c.condition);
        return true;
    }

    // Hours of the tuning voices' ordinary talk (the wake benchmark's
    // BM_WakeTuningLongNegative, its first `hours`), kept as frames only.
    std::vector<std::vector<Frame>> talk;
    double talkSeconds = 0;
    // Wakes in that talk an epoch may have at its threshold: the shipped network's at its rule.
    int talkBudget = -1;

    bool makeTalk(const QString& folder, const QString& keep, double hours, int threads) {
        if (hours <= 0) return true;
        test::HeldOutOptions options;
        options.folder = folder;
        options.keep = keep;
        options.threads = threads;
        options.tuningVoices = true;
        return test::forEachLongNegative(
            options, hours, 20.0, [&](std::vector<test::WakeClip>& batch) {
                const std::size_t first = talk.size();
                talk.resize(first + batch.size());
                std::atomic<int> next{0};
                std::vector<std::thread> pool;
                for (int t = 0; t < threads; ++t)
                    pool.emplace_back([&] {
                        for (int i = next++; i < int(batch.size()); i = next++) {
                            std::vector<float> audio = batch[std::size_t(i)].samples;
                            audio.resize(audio.size() + 2 * 24000, 0.0f);
                            Frame quiet;
                            quiet.fill(WakeFeatures::floor);
                            auto& window = talk[first + std::size_t(i)];
                            window.assign(WakeNetwork::frames - 1, quiet);
                            const std::vector<Frame> made = WakeFeatures::ofClip(audio);
                            window.insert(window.end(), made.begin(), made.end());
                        }
                    });
                for (auto& t : pool)
                    t.join();
                for (const test::WakeClip& c : batch)
                    talkSeconds += double(c.samples.size()) / 24000;
                batch.clear();
            });
    }

    struct Score {
        double threshold = 1; // the most sensitive one that wakes on nothing else
        int woke = -1;        // phrases heard at it
        int phrases = 0;
        int wakesAtHalf = 0; // near misses and other speech that wake at 0.5
        int talkWakes = 0;   // wakes in the long talk at the threshold
        int talkWakesAtHalf = 0;
        int leftOutWoke = 0; // of the phrases of speakers left out of training, at the threshold
        int leftOutPhrases = 0;
        QString perCondition;
    };

    // The network's probability at every frame of each of `count` windows, `windowAt(i)` the
    // i-th, on `threads` threads.
    template <typename WindowAt>
    static std::vector<std::vector<float>> traced(const WakeNetwork& network, std::size_t count,
                                                  WindowAt windowAt, int threads) {
        std::vector<std::vector<float>> traces(count);
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < int(count); i = next++) {
                    const std::vector<Frame>& window = windowAt(std::size_t(i));
                    auto& trace = traces[std::size_t(i)];
                    trace.reserve(window.size());
                    for (std::size_t f = 0; f + WakeNetwork::frames <= window.size(); ++f)
                        trace.push_back(network.probability(window.data() + f));
                }
            });
        for (auto& t : pool)
            t.join();
        return traces;
    }

    // Wakes in `traces` at `threshold` with the shipped rule's mean.
    static int wakesIn(const std::vector<std::vector<float>>& traces, double threshold) {
        WakeNetOptions options;
        options.threshold = threshold;
        int wakes = 0;
        for (const auto& trace : traces) {
            WakeDecision decision(options);
            for (const float p : trace)
                wakes += decision.take(p);
        }
        return wakes;
    }

    // Wakes in the long talk at `threshold`.
    int talkWakesAt(const WakeNetwork& network, double threshold, int threads) const {
        return wakesIn(traced(
                           network, talk.size(),
                           [this](std::size_t i) -> const std::vector<Frame>& { return talk[i]; },
                           threads),
                       threshold);
    }

    Score judge(const WakeNetwork& network, int threads) const {
        const std::vector<std::vector<float>> traces = traced(
            network, clips.size(),
            [this](std::size_t i) -> const std::vector<Frame>& { return clips[i].window; },
            threads);
        // The long talk's probabilities, every frame.
        const std::vector<std::vector<float>> talkTraces = traced(
            network, talk.size(),
            [this](std::size_t i) -> const std::vector<Frame>& { return talk[i]; }, threads);
        const auto talkWakes = [&](double threshold) { return wakesIn(talkTraces, threshold); };
        const auto heard = [&](std::size_t i, double threshold) {
            WakeNetOptions options;
            options.threshold = threshold;
            WakeDecision decision(options);
            for (const float p : traces[i])
                if (decision.take(p)) return true;
            return false;
        };
        const double grid[] = {0.5,    0.9,    0.98,   0.99,    0.995,   0.998,  0.999,
                               0.9995, 0.9998, 0.9999, 0.99995, 0.99998, 0.99999};
        Score score;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (!clips[i].phrase) score.wakesAtHalf += heard(i, 0.5);
        score.talkWakesAtHalf = talkWakes(0.5);
        for (const double threshold : grid) {
            bool quiet = true;
            for (std::size_t i = 0; i < clips.size() && quiet; ++i)
                if (!clips[i].phrase && heard(i, threshold)) quiet = false;
            if (!quiet) continue;
            // ... and no louder in the long talk than the network it would replace.
            const int wakes = threshold == 0.5 ? score.talkWakesAtHalf : talkWakes(threshold);
            if (talkBudget >= 0 && wakes > talkBudget) continue;
            score.talkWakes = wakes;
            score.threshold = threshold;
            score.woke = 0;
            std::map<QString, std::pair<int, int>> byCondition;
            for (std::size_t i = 0; i < clips.size(); ++i) {
                if (!clips[i].phrase) continue;
                const bool woke = heard(i, threshold);
                ++score.phrases;
                score.woke += woke;
                if (clips[i].leftOut) {
                    ++score.leftOutPhrases;
                    score.leftOutWoke += woke;
                }
                ++byCondition[clips[i].condition].first;
                byCondition[clips[i].condition].second += woke;
            }
            for (const auto& [condition, figures] : byCondition)
                score.perCondition += QStringLiteral("  %1 %2/%3")
                                          .arg(condition)
                                          .arg(figures.second)
                                          .arg(figures.first);
            break;
        }
        return score;
    }
};

void print(const char* what, const TuningHalf::Score& score) {
    std::printf("  tuning half, %s: %d near misses and other speech wake at 0.5, %d times in the "
                "long talk; quiet from %g (%d in the talk), where %d of %d phrases wake:%s\n",
                what, score.wakesAtHalf, score.talkWakesAtHalf, score.threshold, score.talkWakes,
                std::max(score.woke, 0), score.phrases, qPrintable(score.perCondition));
    if (score.leftOutPhrases > 0)
        std::printf("    left-out speakers: %d of %d phrases\n", score.leftOutWoke,
                    score.leftOutPhrases);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString out = QStringLiteral("network.bin");
    int epochs = 24;
    int threads = 4;
    int copies = 2;         // changed copies of each phrase besides the clean one
    int negativeCopies = 3; // ... and of everything else: false wakes hide in the changed talk
    int perEpoch = 30000;   // positive windows an epoch
    int voicings = 1000;    // the first this many voicings speak (fewer: a quick trial run)
    int roomCopies = 1;     // more copies of each phrase across a room, nothing else changed
    double talkHours = 3.0; // of the tuning voices' long talk, for judging epochs
    QString keep;           // where spoken clips of that talk are kept between runs
    auto inputKind = WakeNetwork::Input::Levels;
    bool masks = false;       // hide bands and steps of training windows now and then
    double warp = 0;          // warp the band axis by up to this much (a vocal tract's length)
    QStringList moreVariants; // espeak-ng variants beyond the usual ones
    QSet<QString> leftOut;    // "engine:voice" left out of training, heard in the tuning half
    std::vector<ConvShape> convs{{32, 4, 2}, {48, 3, 2}, {64, 4, 2}};
    std::vector<int> widths{32, 1};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--out")
            out = args[i + 1];
        else if (args[i] == u"--epochs")
            epochs = std::clamp(args[i + 1].toInt(), 1, 500);
        else if (args[i] == u"--threads")
            threads = std::clamp(args[i + 1].toInt(), 1, 16);
        else if (args[i] == u"--copies")
            copies = std::clamp(args[i + 1].toInt(), 0, 20);
        else if (args[i] == u"--negative-copies")
            negativeCopies = std::clamp(args[i + 1].toInt(), 0, 20);
        else if (args[i] == u"--room-copies")
            roomCopies = std::clamp(args[i + 1].toInt(), 0, 10);
        else if (args[i] == u"--talk-hours")
            talkHours = std::clamp(args[i + 1].toDouble(), 0.0, 6.0);
        else if (args[i] == u"--input")
            // "band-floor" takes each band's floor from the levels.
            inputKind = args[i + 1] == u"band-floor" ? WakeNetwork::Input::AboveBandFloor
                                                     : WakeNetwork::Input::Levels;
        else if (args[i] == u"--masks")
            masks = args[i + 1] == u"yes";
        else if (args[i] == u"--warp")
            warp = std::clamp(args[i + 1].toDouble(), 0.0, 0.3);
        else if (args[i] == u"--espeak-variants") {
            // "all": every variant espeak-ng lists; "usual": the thirty above.
            if (args[i + 1] == u"all") {
                moreVariants = espeakVariants();
                if (moreVariants.isEmpty()) {
                    std::fprintf(stderr, "espeak-ng lists no variants\n");
                    return 1;
                }
            } else if (args[i + 1] != u"usual") {
                std::fprintf(stderr, "--espeak-variants wants all or usual\n");
                return 1;
            }
        } else if (args[i] == u"--leave-out") {
            // "flite:awb,flite:rms": these speakers are left out of training.
            for (const QString& v : args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts))
                leftOut.insert(v.trimmed());
        } else if (args[i] == u"--keep")
            keep = args[i + 1];
        else if (args[i] == u"--voicings")
            voicings = std::clamp(args[i + 1].toInt(), 1, 1000);
        else if (args[i] == u"--positives")
            perEpoch = std::clamp(args[i + 1].toInt(), 1000, 10000000);
        else if (args[i] == u"--widths") {
            // The dense hidden layers' widths after the convolutions, "128,32"; the output's
            // one is added.
            std::vector<int> given;
            for (const QString& w : args[i + 1].split(QLatin1Char(',')))
                given.push_back(std::clamp(w.toInt(), 1, 1024));
            given.push_back(1);
            widths = given;
        } else if (args[i] == u"--conv") {
            // Convolutions along time before the dense layers, "32:4:2,48:3:2,64:4:2"
            // (channels, steps read, steps between), or "none".
            convs.clear();
            for (const QString& c : args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (c == u"none") continue;
                const QStringList parts = c.split(QLatin1Char(':'));
                if (parts.size() != 3) {
                    std::fprintf(stderr, "--conv wants channels:kernel:stride, not %s\n",
                                 qPrintable(c));
                    return 1;
                }
                convs.push_back({std::clamp(parts[0].toInt(), 1, 1024),
                                 std::clamp(parts[1].toInt(), 1, WakeNetwork::steps),
                                 std::clamp(parts[2].toInt(), 1, WakeNetwork::steps)});
            }
        }
    }
    {
        Trainer probe;
        std::mt19937 unused(0);
        QString why;
        if (!probe.init(convs, widths, unused, &why)) {
            std::fprintf(stderr, "these layers don't chain: %s\n", qPrintable(why));
            return 1;
        }
    }
    if (!SpeechClips::available()) {
        std::fprintf(stderr, "needs espeak-ng and flite (scripts/setup)\n");
        return 1;
    }
    QTemporaryDir folder;
    QList<Speaker> list = speakers(moreVariants, leftOut);
    {
        // A name that leaves nothing out is a mistake, not a run of its own.
        const QList<Speaker> everyone = speakers(moreVariants, {});
        for (const QString& v : leftOut)
            if (std::none_of(everyone.begin(), everyone.end(), [&](const Speaker& s) {
                    return s.voicing.program + QLatin1Char(':') + s.voicing.voice == v;
                })) {
                std::fprintf(stderr, "--leave-out: no voicing is %s\n", qPrintable(v));
                return 1;
            }
    }
    if (voicings < list.size()) {
        // Spread over all of them: a few of each synthesiser and variant.
        QList<Speaker> some;
        for (int k = 0; k < voicings; ++k)
            some.append(list[k * list.size() / voicings]);
        list = some;
    }
    const QStringList talk = sentences();
    std::printf("%lld voicings, %lld sentences of other speech, %d changed copies of each clip\n",
                qlonglong(list.size()), qlonglong(talk.size()), copies);
    if (warp > 0) std::printf("band axis warped by a factor of %g to %g\n", 1 - warp, 1 + warp);
    if (!leftOut.isEmpty())
        std::printf("left out of training: %s\n",
                    qPrintable(QStringList(leftOut.begin(), leftOut.end()).join(u", ")));
    std::fflush(stdout);

    // The benchmark's tuning half first: a run that cannot judge its checkpoints stops early.
    TuningHalf tuning;
    QDir().mkpath(folder.path() + QStringLiteral("/tuning"));
    if (!tuning.make(folder.path() + QStringLiteral("/tuning"), leftOut)) {
        std::fprintf(stderr, "cannot speak the benchmark's tuning half\n");
        return 1;
    }
    std::printf("%zu clips of the benchmark's tuning half\n", tuning.clips.size());
    QDir().mkpath(folder.path() + QStringLiteral("/talk"));
    if (!tuning.makeTalk(folder.path() + QStringLiteral("/talk"), keep, talkHours, threads)) {
        std::fprintf(stderr, "cannot speak the tuning voices' long talk\n");
        return 1;
    }
    std::printf("%.2f h of the tuning voices' talk\n", tuning.talkSeconds / 3600);
    if (const auto shipped = WakeNetwork::shipped()) {
        const TuningHalf::Score score = tuning.judge(*shipped, threads);
        print("shipped network", score);
        // An epoch is quiet enough where it wakes no more often in the talk than this network
        // with its own rule.
        tuning.talkBudget = tuning.talkWakesAt(*shipped, WakeNetOptions().threshold, threads);
        std::printf("  the shipped network wakes %d times in the talk with its rule\n",
                    tuning.talkBudget);
    }

    // Babble: the training's voicings saying other sentences, several talkers at once.
    Backgrounds backgrounds;
    {
        constexpr int utteranceCount = 48;
        std::vector<std::vector<float>> utterances(utteranceCount);
        std::atomic<int> nextUtterance{0};
        const auto say = [&] {
            SpeechClips synthesiser(folder.path() + QStringLiteral("/babble"));
            for (int u = nextUtterance++; u < utteranceCount; u = nextUtterance++) {
                const Speaker& speaker = list[(u * 7) % list.size()];
                const auto clip =
                    synthesiser.speak(speaker.voicing, talk[(u * 13 + 5) % talk.size()]);
                if (!clip) continue;
                const auto from = std::size_t(clip->speechStart * 24000);
                const auto to =
                    std::min(clip->samples.size(), std::size_t(clip->speechEnd * 24000));
                if (to > from)
                    utterances[std::size_t(u)].assign(clip->samples.begin() + std::ptrdiff_t(from),
                                                      clip->samples.begin() + std::ptrdiff_t(to));
            }
        };
        QDir().mkpath(folder.path() + QStringLiteral("/babble"));
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(say);
        for (auto& t : pool)
            t.join();
        std::erase_if(utterances, [](const std::vector<float>& u) { return u.empty(); });
        for (int k = 0; k < 6; ++k)
            backgrounds.babble.push_back(
                test::babble(utterances, 3 + k, 30.0, 900001u + unsigned(k)));
        for (int k = 0; k < 4; ++k)
            backgrounds.music.push_back(test::musicLike(30.0, 800001u + unsigned(k)));
        for (int k = 0; k < 4; ++k)
            backgrounds.noise.push_back(noiseClip(700001u + unsigned(k), 30.0));
    }

    // Speaking, in parallel, each voicing into its own slot (the same file on every run).
    std::vector<std::vector<Example>> perVoicing(std::size_t(list.size()));
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const auto speak = [&] {
        for (int v = next++; v < list.size(); v = next++) {
            SpeechClips synthesiser(folder.path() + QStringLiteral("/v%1").arg(v));
            QDir().mkpath(folder.path() + QStringLiteral("/v%1").arg(v));
            const Speaker& speaker = list[v];
            std::vector<double> aloneDuration(std::size_t(greetings().size()), 0.0);
            std::mt19937 random(1000u * unsigned(v) + 1);
            std::mt19937 roomRandom(5000u * unsigned(v) + 11);
            auto& into = perVoicing[std::size_t(v)];
            for (const Text& t : textsFor(speaker, v, talk)) {
                const auto clip = synthesiser.speak(speaker.voicing, t.text);
                if (!clip) {
                    ++failed;
                    continue;
                }
                double& alone = aloneDuration[std::size_t(t.greeting)];
                if (t.kind == Kind::PhraseEnds && alone == 0)
                    alone = clip->speechEnd - clip->speechStart;
                if (t.kind == Kind::PhraseThenMore && alone == 0) continue;
                const double end =
                    t.kind == Kind::PhraseThenMore ? clip->speechStart + alone : clip->speechEnd;
                into.push_back(label(clip->samples, t.kind, end));
                const bool phrase = t.kind != Kind::Negative;
                if (phrase) {
                    // The phrase clean once more and across a plain room: the rooms and clean
                    // voices it was missing. A stream of their own leaves every other clip's
                    // changes as they were.
                    into.push_back(label(clip->samples, t.kind, end));
                    for (int r = 0; r < roomCopies; ++r)
                        into.push_back(
                            label(test::inRoom(clip->samples, uniform(roomRandom, 0.2, 0.9),
                                               3000003u + unsigned(roomRandom() % 1000000)),
                                  t.kind, end));
                }
                for (int c = 0; c < (phrase ? copies : negativeCopies); ++c) {
                    double changedEnd = end;
                    const std::vector<float> changed =
                        augmented(clip->samples, changedEnd, random, backgrounds, phrase);
                    into.push_back(label(changed, t.kind, changedEnd));
                }
            }
            into.push_back(label(noiseClip(unsigned(v) * 7 + 3, 3.0), Kind::Negative, 0));
            // Music alone, now and then.
            if (v % 3 == 0) {
                const std::vector<float>& music =
                    backgrounds.music[std::size_t(v / 3) % backgrounds.music.size()];
                const std::size_t from = std::size_t(random() % (music.size() / 2));
                into.push_back(
                    label(std::vector<float>(music.begin() + std::ptrdiff_t(from),
                                             music.begin() + std::ptrdiff_t(from) + 8 * 24000),
                          Kind::Negative, 0));
            }
        }
    };
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(speak);
        for (auto& t : pool)
            t.join();
    }
    std::vector<Example> examples;
    for (auto& v : perVoicing)
        for (auto& e : v)
            examples.push_back(std::move(e));
    std::vector<Sample> positives, negatives;
    for (int e = 0; e < int(examples.size()); ++e)
        for (int f = WakeNetwork::frames - 1; f < int(examples[std::size_t(e)].frames.size());
             ++f) {
            const signed char l = examples[std::size_t(e)].labels[std::size_t(f)];
            if (l == 1)
                positives.push_back({e, f});
            else if (l == 0)
                negatives.push_back({e, f});
        }
    std::printf("%zu clips (%d failed to speak), %zu positive windows, %zu negative\n",
                examples.size(), failed.load(), positives.size(), negatives.size());
    std::fflush(stdout);
    if (positives.empty() || negatives.empty()) return 1;

    std::mt19937 random(7);
    Trainer trainer;
    trainer.net.input = inputKind;
    // Each input's mean and spread over a sample of windows of both kinds.
    {
        std::vector<double> sum(WakeNetwork::inputs, 0.0), squares(WakeNetwork::inputs, 0.0);
        std::vector<float> input(WakeNetwork::inputs);
        const int count = 20000;
        for (int k = 0; k < count; ++k) {
            const auto& from = k % 3 == 0 ? positives : negatives;
            prepareSample(examples, from[random() % from.size()], input.data(), inputKind);
            for (int i = 0; i < WakeNetwork::inputs; ++i) {
                sum[std::size_t(i)] += input[std::size_t(i)];
                squares[std::size_t(i)] += double(input[std::size_t(i)]) * input[std::size_t(i)];
            }
        }
        for (int i = 0; i < WakeNetwork::inputs; ++i) {
            const double mean = sum[std::size_t(i)] / count;
            const double spread =
                std::sqrt(std::max(1e-6, squares[std::size_t(i)] / count - mean * mean));
            trainer.net.mean.push_back(float(mean));
            trainer.net.scale.push_back(float(1.0 / spread));
        }
    }
    if (QString why; !trainer.init(convs, widths, random, &why)) {
        std::fprintf(stderr, "these layers don't chain: %s\n", qPrintable(why));
        return 1;
    }

    std::optional<WakeNetwork> best;
    TuningHalf::Score bestScore;
    int bestEpoch = 0;

    std::vector<Sample> hard;
    const int batch = 128;
    for (int epoch = 0; epoch < epochs; ++epoch) {
        // Positives (all, or a fresh draw of `perEpoch`), six times as many random negatives
        // and the hardest seen so far.
        std::vector<Sample> order;
        if (positives.size() <= std::size_t(perEpoch))
            order = positives;
        else
            for (int k = 0; k < perEpoch; ++k)
                order.push_back(positives[random() % positives.size()]);
        const std::size_t drawn = order.size();
        for (std::size_t k = 0; k < 6 * drawn; ++k)
            order.push_back(negatives[random() % negatives.size()]);
        order.insert(order.end(), hard.begin(), hard.end());
        std::shuffle(order.begin(), order.end(), random);
        const float rate = epoch < epochs * 2 / 3 ? 1e-3f : 3e-4f;
        double loss = 0;
        std::vector<Trainer::Gradients> parts(static_cast<std::size_t>(threads));
        for (std::size_t at = 0; at < order.size(); at += batch) {
            const std::size_t end = std::min(order.size(), at + batch);
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    Trainer::Gradients& g = parts[std::size_t(t)];
                    g.reset(trainer.net);
                    std::vector<float> input(WakeNetwork::inputs);
                    // Seeded by the batch and the thread: the same run on the same threads
                    // hides the same inputs.
                    std::mt19937 hide(unsigned(epoch) * 1000003u + unsigned(at) * 31u +
                                      unsigned(t));
                    // ... and warps the same windows.
                    std::mt19937 stretch(unsigned(epoch) * 2000003u + unsigned(at) * 37u +
                                         unsigned(t) + 17u);
                    for (std::size_t k = at + std::size_t(t); k < end; k += std::size_t(threads)) {
                        const Sample& s = order[k];
                        prepareSample(examples, s, input.data(), trainer.net.input,
                                      warp > 0 ? uniform(stretch, 1 - warp, 1 + warp) : 1.0);
                        if (masks) maskInput(input.data(), trainer.net.input, hide);
                        const signed char l =
                            examples[std::size_t(s.example)].labels[std::size_t(s.frame)];
                        // A false wake costs more than a missed phrase, said again.
                        trainer.backprop(input.data(), float(l), l == 1 ? 1.0f : 3.0f, g);
                    }
                });
            }
            for (auto& t : pool)
                t.join();
            for (int t = 1; t < threads; ++t) {
                auto& g = parts[0];
                for (std::size_t l = 0; l < g.w.size(); ++l) {
                    for (std::size_t i = 0; i < g.w[l].size(); ++i)
                        g.w[l][i] += parts[std::size_t(t)].w[l][i];
                    for (std::size_t i = 0; i < g.b[l].size(); ++i)
                        g.b[l][i] += parts[std::size_t(t)].b[l][i];
                }
                g.loss += parts[std::size_t(t)].loss;
            }
            loss += parts[0].loss;
            trainer.apply(parts[0], rate, int(end - at));
        }
        // The negatives the network now takes most for the phrase, for the next epochs: every
        // other window (neighbours differ by 10 ms), the other ones the next time.
        if (epoch % 2 == 1) {
            std::vector<float> scores(negatives.size(), 0.0f);
            std::vector<std::thread> pool;
            const std::size_t parity = std::size_t(epoch / 2) % 2;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&, t] {
                    std::vector<float> input(WakeNetwork::inputs);
                    for (std::size_t k = parity + 2 * std::size_t(t); k < negatives.size();
                         k += 2 * std::size_t(threads)) {
                        prepareSample(examples, negatives[k], input.data(), trainer.net.input);
                        scores[k] = trainer.net.probabilityOfInput(input.data());
                    }
                });
            for (auto& t : pool)
                t.join();
            hard.clear();
            for (std::size_t k = 0; k < negatives.size(); ++k)
                if (scores[k] > 0.05f) hard.push_back(negatives[k]);
            // At most twice as many as there are positives, the hardest first.
            const std::size_t most = 2 * std::min(positives.size(), std::size_t(perEpoch));
            if (hard.size() > most) {
                std::vector<std::size_t> rank(negatives.size());
                std::iota(rank.begin(), rank.end(), std::size_t(0));
                std::partial_sort(
                    rank.begin(), rank.begin() + std::ptrdiff_t(most), rank.end(),
                    [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
                hard.clear();
                for (std::size_t k = 0; k < most; ++k)
                    hard.push_back(negatives[rank[k]]);
            }
            std::printf("  %zu hard negatives\n", hard.size());
            std::fflush(stdout);
        }
        std::printf("epoch %d: loss %.4f over %zu windows\n", epoch + 1,
                    loss / double(order.size()), order.size());
        std::fflush(stdout);
        // From a third of the way on, every other epoch's network is judged on the tuning half;
        // the best is kept (the most phrases heard, then the more sensitive threshold).
        if (epoch + 1 >= epochs / 3 && (epoch % 2 == 1 || epoch + 1 == epochs)) {
            const TuningHalf::Score score = tuning.judge(trainer.average, threads);
            print(qPrintable(QStringLiteral("epoch %1").arg(epoch + 1)), score);
            if (!best || score.woke > bestScore.woke ||
                (score.woke == bestScore.woke && score.talkWakes < bestScore.talkWakes) ||
                (score.woke == bestScore.woke && score.talkWakes == bestScore.talkWakes &&
                 score.threshold < bestScore.threshold)) {
                best = trainer.average;
                bestScore = score;
                bestEpoch = epoch + 1;
            }
        }
    }
    std::printf("keeping epoch %d\n", bestEpoch);

    const FileIO::WriteResult written = FileIO::writeAtomically(
        out, best.value_or(trainer.average).save(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!written) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(out), qPrintable(written.error));
        return 1;
    }
    std::printf("wrote %s\n", qPrintable(out));
    return 0;
}

// Random inputs for the readers of what the backend, other launches and links send: a fixed
// seed, mutations of real events and commands, a fixed budget. Every input must leave the
// readers' answers sane (see problemsWith); under the sanitizer build any memory or undefined
// behaviour fault on the way fails the run too. IXO_FUZZ_RUNS and IXO_FUZZ_SEED make a longer
// or another search; a libFuzzer build of the same checks is tests/fuzz/EventInputsFuzzer.cpp.
#include "fuzz/EventInputs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

using namespace ixo;

namespace {

// Texts that tend to break readers: numbers at and past the edges, wrong types, escapes of
// control, direction and surrogate characters, and structure.
const QList<QByteArray> tokens = {
    "1e308",
    "-1e308",
    "1e400",
    "-1e400",
    "NaN",
    "Infinity",
    "-0",
    "0.0000001",
    "9007199254740993",
    "\"\"",
    "null",
    "true",
    "[]",
    "{}",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\"\\udc00x\"",
    "\"\\u202e\"",
    "\"\\n00:00:00.000 forged\"",
    "\"%00\"",
    "%zz",
    "%E2%80%AE",
    "\xff\xfe",
    "\xc3",
    "\xe2\x80\xae",
    "\r\n",
    "\"type\"",
    "\"response.event\"",
    "\"decision.event\"",
    "\"computer_call\"",
    "\"x\"",
    "\"path\"",
    "ixo:",
    "//",
    "?text=",
    "&run=",
    "#",
    "[",
    "{",
    "\"",
    ":",
    ",",
    "]",
    "}",
};

class Mutator {
public:
    Mutator(QList<QByteArray> seeds, std::uint32_t seed) : seeds(std::move(seeds)), random(seed) {}

    QByteArray next() {
        QByteArray input = pick(seeds);
        const int rounds = 1 + int(below(4));
        for (int i = 0; i < rounds; ++i)
            input = mutate(input);
        // Inputs stay small enough to run many; large texts are made on purpose below.
        if (input.size() > 256 * 1024) input.truncate(256 * 1024);
        return input;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : random() % n; }
    const QByteArray& pick(const QList<QByteArray>& list) {
        return list[qsizetype(below(list.size()))];
    }

    QByteArray mutate(QByteArray input) {
        const qsizetype at = qsizetype(below(std::size_t(input.size()) + 1));
        switch (below(10)) {
        case 0: // flip a bit
            if (!input.isEmpty()) input[at % input.size()] ^= char(1 << below(8));
            break;
        case 1: // any byte
            input.insert(at, char(below(256)));
            break;
        case 2: { // cut a span
            const qsizetype length = qsizetype(below(16)) + 1;
            input.remove(at, length);
            break;
        }
        case 3: { // repeat a span
            const qsizetype length = qsizetype(below(32)) + 1;
            input.insert(at, input.mid(at, length).repeated(int(below(8)) + 1));
            break;
        }
        case 4:
            input.insert(at, pick(tokens));
            break;
        case 5: { // the head of one seed and the tail of another
            const QByteArray& other = pick(seeds);
            input = input.left(at) + other.mid(qsizetype(below(std::size_t(other.size()) + 1)));
            break;
        }
        case 6: // deep nesting
            input.insert(at, QByteArray(qsizetype(below(3000)), below(2) ? '[' : '{'));
            break;
        default:
            input = mutateJson(input);
        }
        return input;
    }

    // Replaces one value somewhere in a JSON object with another of any type.
    QByteArray mutateJson(const QByteArray& input) {
        const QJsonDocument document = QJsonDocument::fromJson(input);
        if (!document.isObject()) return input;
        QJsonValue root = document.object();
        root = replaceSomewhere(root, 0);
        return QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact);
    }

    QJsonValue replaceSomewhere(const QJsonValue& value, int depth) {
        if (value.isObject() && depth < 8) {
            QJsonObject object = value.toObject();
            if (object.isEmpty() || below(4) == 0) return object;
            const QStringList keys = object.keys();
            const QString key = keys[qsizetype(below(keys.size()))];
            object.insert(key, below(3) == 0 ? anyValue()
                                             : replaceSomewhere(object.value(key), depth + 1));
            return object;
        }
        if (value.isArray() && depth < 8) {
            QJsonArray array = value.toArray();
            if (array.isEmpty()) return array;
            const qsizetype i = qsizetype(below(array.size()));
            array[i] = below(3) == 0 ? anyValue() : replaceSomewhere(array[i], depth + 1);
            if (below(4) == 0) array.append(array[i]);
            return array;
        }
        return anyValue();
    }

    QJsonValue anyValue() {
        switch (below(12)) {
        case 0:
            return QJsonValue();
        case 1:
            return bool(below(2));
        case 2:
            return double(std::int64_t(random()) - std::int64_t(random()));
        case 3:
            return below(2) ? 1e308 : -1e308;
        case 4:
            return below(2) ? 1e-300 : -0.0;
        case 5:
            return QString(qsizetype(below(20000)), QChar(char16_t(below(0x3000))));
        case 6:
            return QStringLiteral("ixo://ask?text=%E2%80%AE\n");
        case 7:
            return QJsonArray{1, QStringLiteral("x"), QJsonObject{}};
        case 8:
            return QJsonObject{{QStringLiteral("x"), QStringLiteral("1e999")},
                               {QStringLiteral("y"), QStringLiteral("nan")}};
        case 9:
            return QString(QChar(0xD800)) + QStringLiteral("a\u202Eb\u0000c");
        case 10:
            return QStringLiteral("inf");
        default:
            return double(below(2000)) / 1000.0;
        }
    }

    QList<QByteArray> seeds;
    std::mt19937 random;
};

// A few seconds in the suite; a longer search sets IXO_FUZZ_RUNS (and IXO_FUZZ_SEED for other
// inputs than the suite's).
int budget() {
    bool ok = false;
    const int runs = qEnvironmentVariableIntValue("IXO_FUZZ_RUNS", &ok);
    return ok && runs > 0 ? runs : 50000;
}

std::uint32_t seed() {
    bool ok = false;
    const int seed = qEnvironmentVariableIntValue("IXO_FUZZ_SEED", &ok);
    return ok ? std::uint32_t(seed) : 20261213;
}

} // namespace

TEST(EventInputsFuzzTest, TheSeedsThemselvesAreReadSanely) {
    const auto seeds = fuzz::seedCorpus(QStringLiteral(IXO_TEST_DATA "/fuzz"),
                                        QStringLiteral(IXO_TEST_DATA "/realtime"));
    ASSERT_GE(seeds.size(), 20);
    for (const QByteArray& seed : seeds)
        EXPECT_EQ(fuzz::problemsWith(seed), QStringList()) << seed.toStdString();
}

TEST(EventInputsFuzzTest, MutatedEventsAndCommandsLeaveEveryReaderSane) {
    Mutator mutator(fuzz::seedCorpus(QStringLiteral(IXO_TEST_DATA "/fuzz"),
                                     QStringLiteral(IXO_TEST_DATA "/realtime")),
                    seed());
    int failures = 0;
    const int runs = budget();
    for (int i = 0; i < runs && failures < 5; ++i) {
        const QByteArray input = mutator.next();
        const QStringList problems = fuzz::problemsWith(input);
        if (problems.isEmpty()) continue;
        ++failures;
        ADD_FAILURE() << "input " << i << ": " << problems.join(QStringLiteral("; ")).toStdString()
                      << "\n  " << input.left(400).toBase64().toStdString();
    }
}

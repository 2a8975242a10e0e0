#include "base/Json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ixo;
using namespace Qt::StringLiterals;

namespace {

QJsonValue parsedValue(const QByteArray& json) {
    const auto object = Json::parseObject("{\"v\":" + json + "}");
    EXPECT_TRUE(object.has_value()) << json.constData();
    return object ? object->value(QStringLiteral("v")) : QJsonValue();
}

QString text(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// ---- reading ----

TEST(JsonReadTest, MissingAndMistypedFieldsReadAsAbsent) {
    const auto obj = Json::parseObject(R"({
        "s": "x", "b": true, "i": 42, "d": 2.5, "o": {"k": 1}, "a": [1], "n": null,
        "strings": ["a", "b"], "mixed": ["a", 1], "date": "2026-12-12T17:55:50Z",
        "numberText": "42", "boolText": "true", "zero": 0, "empty": ""
    })");
    ASSERT_TRUE(obj);

    // Which readers see a value under each key; every other reader must see nothing.
    struct Row {
        const char* key;
        bool string, boolean, integer, number, object, array, stringList, date;
    };
    const Row rows[] = {
        {"s", true, false, false, false, false, false, false, false},
        {"b", false, true, false, false, false, false, false, false},
        {"i", false, false, true, true, false, false, false, false},
        {"d", false, false, false, true, false, false, false, false},
        {"o", false, false, false, false, true, false, false, false},
        {"a", false, false, false, false, false, true, false, false},
        {"n", false, false, false, false, false, false, false, false},
        {"strings", false, false, false, false, false, true, true, false},
        {"mixed", false, false, false, false, false, true, false, false},
        {"date", true, false, false, false, false, false, false, true},
        {"numberText", true, false, false, false, false, false, false, false},
        {"boolText", true, false, false, false, false, false, false, false},
        {"zero", false, false, true, true, false, false, false, false},
        {"empty", true, false, false, false, false, false, false, false},
        {"missing", false, false, false, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(Json::string(*obj, key).has_value(), row.string);
        EXPECT_EQ(Json::boolean(*obj, key).has_value(), row.boolean);
        EXPECT_EQ(Json::integer(*obj, key).has_value(), row.integer);
        EXPECT_EQ(Json::number(*obj, key).has_value(), row.number);
        EXPECT_EQ(Json::object(*obj, key).has_value(), row.object);
        EXPECT_EQ(Json::array(*obj, key).has_value(), row.array);
        EXPECT_EQ(Json::stringList(*obj, key).has_value(), row.stringList);
        EXPECT_EQ(Json::date(*obj, key).has_value(), row.date);
    }

    // Present values come through unchanged, including falsy ones.
    EXPECT_EQ(Json::string(*obj, "empty"), QString());
    EXPECT_EQ(Json::boolean(*obj, "b"), true);
    EXPECT_EQ(Json::integer(*obj, "zero"), 0);
    EXPECT_EQ(Json::number(*obj, "d"), 2.5);
    EXPECT_EQ(Json::stringList(*obj, "strings"), (QStringList{"a", "b"}));
    EXPECT_EQ(Json::integer(*Json::object(*obj, "o"), "k"), 1);
}

TEST(JsonReadTest, IntegersAreWholeNumbersInsideInt64) {
    constexpr auto none = std::optional<std::int64_t>();
    const struct {
        QByteArray json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"3", 3},
        {"3.0", 3},
        {"-0", 0},
        {"1e3", 1000},
        {"-17", -17},
        {"9007199254740993", 9007199254740993}, // 2^53 + 1: no detour through double
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", none},
        {"1e20", none},
        {"3.5", none},
        {"0.000001", none},
        {"\"3\"", none},
        {"true", none},
        {"null", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.constData());
        EXPECT_EQ(Json::integer(parsedValue(c.json)), c.expected);
    }
}

TEST(JsonReadTest, NonFiniteNumbersReadAsAbsent) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double d : values) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Json::number(QJsonValue(d)), std::nullopt);
        EXPECT_EQ(Json::integer(QJsonValue(d)), std::nullopt);
    }
    for (const char* s : {"NaN", "nan", "inf", "-Infinity", "1e999"}) {
        SCOPED_TRACE(s);
        const QJsonValue value(QString::fromLatin1(s));
        EXPECT_EQ(Json::number(value, Json::NumberFromString::Allow), std::nullopt);
        EXPECT_EQ(Json::integer(value, Json::NumberFromString::Allow), std::nullopt);
    }
}

TEST(JsonReadTest, NumbersFromStringsOnlyWhenAsked) {
    constexpr auto noD = std::optional<double>();
    constexpr auto noI = std::optional<std::int64_t>();
    const struct {
        const char* text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {"42", 42.0, 42},
        {" 7 ", 7.0, 7},
        {"+5", 5.0, 5},
        {"-2.5", -2.5, noI},
        {"1e3", 1000.0, 1000},
        {"3.0", 3.0, 3},
        {"9223372036854775807", 9223372036854775807.0, std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 9223372036854775808.0, noI},
        {"", noD, noI},
        {"abc", noD, noI},
        {"12abc", noD, noI},
        {"0x10", noD, noI},
        {"1,000", noD, noI},
        {"+-1", noD, noI},
        {"--1", noD, noI},
        {"\u0663", noD, noI}, // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QJsonValue value(QString::fromUtf8(c.text));
        EXPECT_EQ(Json::number(value), std::nullopt);
        EXPECT_EQ(Json::integer(value), std::nullopt);
        EXPECT_EQ(Json::number(value, Json::NumberFromString::Allow), c.number);
        EXPECT_EQ(Json::integer(value, Json::NumberFromString::Allow), c.integer);
    }
    // Real numbers are read either way.
    EXPECT_EQ(Json::number(QJsonValue(1.5), Json::NumberFromString::Allow), 1.5);
}

TEST(JsonReadTest, ParseObjectAcceptsOnlyAnObject) {
    const struct {
        QByteArray json;
        bool ok;
    } cases[] = {
        {"{}", true},
        {" {\"a\": [1, 2]}\n", true},
        {"\xef\xbb\xbf{\"a\":1}", true},
        {"[]", false},
        {"\"text\"", false},
        {"42", false},
        {"", false},
        {"{", false},
        {"{\"a\":1} trailing", false},
        {"{'a':1}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.constData());
        EXPECT_EQ(Json::parseObject(c.json).has_value(), c.ok);
    }
}

// ---- dates ----

TEST(JsonDateTest, ParsesZonedIso8601Only) {
    const qint64 base =
        QDateTime(QDate(2026, 12, 12), QTime(17, 55, 50), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        const char* text;
        std::optional<qint64> msecs;
    } cases[] = {
        {"2026-12-12T17:55:50Z", base},
        {"2026-12-12T17:55:50.123Z", base + 123},
        {"2026-12-12T17:55:50.5Z", base + 500},
        {"2026-12-12T19:55:50+02:00", base},
        {"2026-12-12T19:55:50+0200", base},
        {"2026-12-12T12:25:50-05:30", base},
        {"2026-12-12T19:55:50.250+02:00", base + 250},
        {"2026-12-12T17:55:50", std::nullopt},
        {"2026-12-12", std::nullopt},
        {"2026-12-12 17:55:50Z", std::nullopt},
        {"2026-12-12T17:55Z", std::nullopt},
        {"2026-02-30T17:55:50Z", std::nullopt},
        {"2026-12-12T17:55:50z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = Json::parseIsoDate(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.msecs.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), *c.msecs);
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
    }
    EXPECT_EQ(Json::date(QJsonValue(double(base))), std::nullopt);
}

TEST(JsonDateTest, WritesUtcWithWholeSecondsOrMillis) {
    // 19:55:50.987 at +02:00 is 17:55:50.987 UTC; the fraction is dropped, not rounded up.
    const QDateTime local(QDate(2026, 12, 12), QTime(19, 55, 50, 987), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(Json::isoDate(local), "2026-12-12T17:55:50Z");
    EXPECT_EQ(Json::isoDateMillis(local), "2026-12-12T17:55:50.987Z");
    EXPECT_EQ(Json::isoDateMillis(local.addMSecs(13)), "2026-12-12T17:55:51.000Z");
    EXPECT_EQ(Json::isoDate(QDateTime()), QString());
    EXPECT_EQ(Json::parseIsoDate(Json::isoDate(QDateTime())), std::nullopt);

    // What we write reads back as the same instant.
    EXPECT_EQ(Json::parseIsoDate(Json::isoDateMillis(local)), local.toUTC());
    EXPECT_EQ(Json::parseIsoDate(Json::isoDate(local))->toMSecsSinceEpoch(),
              local.toMSecsSinceEpoch() - 987);
}

// ---- writing ----

TEST(JsonWriteTest, PrettyAndCompactLayout) {
    const auto obj = Json::parseObject(R"({
        "b": [1, {"y": true, "x": null}, [], "s"],
        "a": "text",
        "e": {},
        "c": {"inner": {"z": 2, "m": 1.5}}
    })");
    ASSERT_TRUE(obj);
    EXPECT_EQ(Json::pretty(*obj), "{\n"
                                  "  \"a\" : \"text\",\n"
                                  "  \"b\" : [\n"
                                  "    1,\n"
                                  "    {\n"
                                  "      \"x\" : null,\n"
                                  "      \"y\" : true\n"
                                  "    },\n"
                                  "    [],\n"
                                  "    \"s\"\n"
                                  "  ],\n"
                                  "  \"c\" : {\n"
                                  "    \"inner\" : {\n"
                                  "      \"m\" : 1.5,\n"
                                  "      \"z\" : 2\n"
                                  "    }\n"
                                  "  },\n"
                                  "  \"e\" : {}\n"
                                  "}");
    EXPECT_EQ(
        Json::compact(*obj),
        R"({"a":"text","b":[1,{"x":null,"y":true},[],"s"],"c":{"inner":{"m":1.5,"z":2}},"e":{}})");
    EXPECT_EQ(Json::pretty(QJsonObject()), "{}");
    EXPECT_EQ(Json::pretty(QJsonArray()), "[]");
    EXPECT_EQ(Json::pretty(QJsonValue(u"top"_s)), "\"top\"");
}

TEST(JsonWriteTest, KeysSortByUtf8BytesAtEveryLevel) {
    // UTF-8 order is code point order: U+FF61 comes before U+1F600, although its UTF-16 unit
    // (0xFF61) is larger than the emoji's high surrogate (0xD83D).
    const QStringList keys = {text("\xf0\x9f\x98\x80"),
                              text("\xef\xbd\xa1"),
                              text("\xc3\xa9"),
                              u"b"_s,
                              u"a"_s,
                              u"B"_s,
                              u"aa"_s,
                              QString()};
    QJsonObject inner;
    QJsonObject outer;
    for (const QString& key : keys) {
        inner.insert(key, 1);
        outer.insert(key, 1);
    }
    outer.insert(u"nested"_s, inner);
    const QByteArray innerText = "{\"\":1,\"B\":1,\"a\":1,\"aa\":1,\"b\":1,\"\xc3\xa9\":1,"
                                 "\"\xef\xbd\xa1\":1,\"\xf0\x9f\x98\x80\":1}";
    EXPECT_EQ(Json::compact(inner), innerText);
    EXPECT_EQ(Json::compact(outer),
              "{\"\":1,\"B\":1,\"a\":1,\"aa\":1,\"b\":1,\"nested\":" + innerText +
                  ",\"\xc3\xa9\":1,\"\xef\xbd\xa1\":1,\"\xf0\x9f\x98\x80\":1}");
}

TEST(JsonWriteTest, StringEscaping) {
    const struct {
        QString input;
        QByteArray plain;
        QByteArray slashes;
    } cases[] = {
        {u"a\"b"_s, R"("a\"b")", R"("a\"b")"},
        {u"back\\slash"_s, R"("back\\slash")", R"("back\\slash")"},
        {u"https://x.org/a"_s, R"("https://x.org/a")", R"("https:\/\/x.org\/a")"},
        {u"\n\t\r\b\f"_s, R"("\n\t\r\b\f")", R"("\n\t\r\b\f")"},
        {QString(QChar(0)) + QChar(1) + QChar(0x1f), R"("\u0000\u0001\u001f")",
         R"("\u0000\u0001\u001f")"},
        {QString(QChar(0x7f)), "\"\x7f\"", "\"\x7f\""},
        {text("\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"), "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"",
         "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\""},
        {u"x"_s + QChar(0xd800) + u"y"_s, "\"x\xef\xbf\xbdy\"", "\"x\xef\xbf\xbdy\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain.constData());
        EXPECT_EQ(Json::compact(c.input), c.plain);
        EXPECT_EQ(Json::compact(c.input, {.escapeSlashes = true}), c.slashes);
        EXPECT_EQ(Json::pretty(c.input), c.plain);
    }
    // Keys are escaped like values.
    QJsonObject obj{{u"a/b\n"_s, u"c/d"_s}};
    EXPECT_EQ(Json::pretty(obj, {.escapeSlashes = true}), "{\n  \"a\\/b\\n\" : \"c\\/d\"\n}");
    EXPECT_EQ(Json::pretty(obj), "{\n  \"a/b\\n\" : \"c/d\"\n}");
}

TEST(JsonWriteTest, Numbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QJsonValue value;
        QByteArray text;
    } cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {-42.0, "-42"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2.5e-7, "2.5e-07"},
        {1.5e300, "1.5e+300"},
        {1e20, "1e+20"},
        {9007199254740992.0, "9007199254740992"},
        {QJsonValue(qint64(9007199254740993)), "9007199254740993"},
        {QJsonValue(std::numeric_limits<qint64>::max()), "9223372036854775807"},
        {QJsonValue(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {nan, "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(Json::compact(c.value), c.text);
    }
}

TEST(JsonWriteTest, NonFiniteNumbersLeaveValidJsonThatReadsAsAbsent) {
    QJsonObject obj{{u"bad"_s, std::numeric_limits<double>::quiet_NaN()},
                    {u"worse"_s, QJsonArray{-std::numeric_limits<double>::infinity(), 1}},
                    {u"good"_s, 2}};
    const auto back = Json::parseObject(Json::pretty(obj));
    ASSERT_TRUE(back);
    EXPECT_EQ(Json::number(*back, "bad"), std::nullopt);
    EXPECT_EQ(Json::array(*back, "worse"), (QJsonArray{QJsonValue(), 1}));
    EXPECT_EQ(Json::integer(*back, "good"), 2);
}

TEST(JsonWriteTest, RoundTripsThroughQtParser) {
    QJsonObject obj;
    obj.insert(u"text"_s, text("quote \" slash / back \\ tab \t nul ") + QChar(0) +
                              text(" \xe2\x80\xa8 caf\xc3\xa9 \xf0\x9f\x91\xa8\xe2\x80\x8d"
                                   "\xf0\x9f\x91\xa9"));
    obj.insert(text("cl\xc3\xa9/\xf0\x9f\x94\x91"), true);
    obj.insert(u"numbers"_s,
               QJsonArray{0, -1, 0.1, 1e-300, 123456.789, 1e21, qint64(9007199254740993), -2.5e-7});
    obj.insert(u"nested"_s, QJsonObject{{u"empty"_s, QJsonObject()},
                                        {u"list"_s, QJsonArray{QJsonArray(), QJsonValue()}},
                                        {u"false"_s, false}});
    obj.insert(u"when"_s, Json::isoDate(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)));

    for (bool slashes : {false, true}) {
        SCOPED_TRACE(slashes);
        const Json::WriteOptions options{.escapeSlashes = slashes};
        for (const QByteArray& written :
             {Json::pretty(obj, options), Json::compact(obj, options)}) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(written, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << written.constData();
            EXPECT_EQ(doc.object(), obj);
        }
    }
    // Writing what we read gives the same bytes again.
    EXPECT_EQ(Json::pretty(*Json::parseObject(Json::pretty(obj))), Json::pretty(obj));
}

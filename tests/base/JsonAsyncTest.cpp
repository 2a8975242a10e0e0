// Reading JSON that may be large: short texts at once, long ones on a pool thread while the
// main thread's event loop goes on, with the same result either way.
#include "base/JsonAsync.h"

#include "support/Settle.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

// A JSON object of about `bytes` bytes: an array of short texts.
QByteArray objectOf(qsizetype bytes) {
    QByteArray text = R"({"type":"big","items":[)";
    for (int n = 0; text.size() < bytes; ++n)
        text += (n ? ",\"" : "\"") + QByteArray::number(n) + "-abcdefghij\"";
    text += "]}";
    return text;
}

struct Watched {
    std::optional<Json::Parsed> parsed;
};

QCoro::Task<void> parseInto(Json::Text text, std::shared_ptr<Watched> watched) {
    QCoro::Task<Json::Parsed> parsing = Json::parse(std::move(text));
    watched->parsed = co_await std::move(parsing);
}

} // namespace

TEST(JsonAsyncTest, ALargeTextIsReadWhileTheMainThreadKeepsRunningEvents) {
    const QByteArray large = objectOf(Json::offMainThreadFrom + 1024);
    for (const Json::Text& text : {Json::Text(large), Json::Text(QString::fromUtf8(large))}) {
        auto watched = std::make_shared<Watched>();
        // Queued before the read begins, so it runs before the read's result can come back,
        // unless the read holds the main thread and finishes first.
        bool ranDuringTheRead = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&ranDuringTheRead, watched] { ranDuringTheRead = !watched->parsed.has_value(); },
            Qt::QueuedConnection);
        parseInto(text, watched);
        EXPECT_FALSE(watched->parsed.has_value()) << "returned before the read ended";
        ASSERT_TRUE(test::waitUntil([&] { return watched->parsed.has_value(); }));
        EXPECT_TRUE(ranDuringTheRead);
        ASSERT_TRUE(watched->parsed->isObject())
            << watched->parsed->error.errorString().toStdString();
        EXPECT_EQ(watched->parsed->bytes, large.size());
        EXPECT_EQ(watched->parsed->document, QJsonDocument::fromJson(large));
    }
}

TEST(JsonAsyncTest, ShortTextsAreReadAtOnceAndEveryTextAsTheParserReadsIt) {
    struct Case {
        const char* name;
        QByteArray text;
        bool object;
    };
    const QByteArray large = objectOf(Json::offMainThreadFrom);
    const Case cases[] = {
        {"a small object", R"({"type":"x"})", true},
        {"an array", "[1,2]", false},
        {"not JSON", "private words", false},
        {"empty", "", false},
        {"a large object", large, true},
        {"a large object cut short", large.left(large.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto watched = std::make_shared<Watched>();
        parseInto(c.text, watched);
        if (c.text.size() < Json::offMainThreadFrom) {
            EXPECT_TRUE(watched->parsed.has_value()) << "a short text is read at once";
        }
        ASSERT_TRUE(test::waitUntil([&] { return watched->parsed.has_value(); }));
        QJsonParseError expected{};
        const QJsonDocument document = QJsonDocument::fromJson(c.text, &expected);
        EXPECT_EQ(watched->parsed->isObject(), c.object);
        EXPECT_EQ(watched->parsed->error.error, expected.error);
        EXPECT_EQ(watched->parsed->error.offset, expected.offset);
        EXPECT_EQ(watched->parsed->document, document);
    }
}

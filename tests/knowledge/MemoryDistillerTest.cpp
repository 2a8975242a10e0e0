// The memory update after a conversation against the fake backend on loopback: when it asks,
// exactly what it sends, how the answer changes the memory and in what order, what a bad or
// late answer does, and two updates that overlap.
#include "knowledge/ModelMemoryDistiller.h"

#include "agent/RelayHarness.h"
#include "base/Http.h"
#include "base/Json.h"
#include "base/Log.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/KnowledgeFiles.h"
#include "support/LogFile.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using test::FakeRelay;
using Reply = FakeBackend::Reply;

namespace {

const QString emptyMemoryInput =
    QStringLiteral("EXISTING MEMORY\nNothing yet \u2014 this may be one of your first "
                   "conversations.\n\nLATEST CONVERSATION (speech transcript, may contain "
                   "recognition errors)\n");

// A reply whose answer text is `answer`.
Reply answering(const QString& answer) {
    return Reply::json(
        200, {{"id", "resp_1"},
              {"error", QJsonValue::Null},
              {"output",
               QJsonArray{QJsonObject{{"type", "reasoning"}, {"summary", QJsonArray()}},
                          QJsonObject{{"type", "message"},
                                      {"content", QJsonArray{QJsonObject{{"type", "output_text"},
                                                                         {"text", answer}}}}}}}});
}

Reply update(const QString& profile, const QStringList& newFacts, const QStringList& removed,
             const QString& episode) {
    return answering(QString::fromUtf8(
        Json::compact(QJsonObject{{"profile", profile},
                                  {"new_facts", QJsonArray::fromStringList(newFacts)},
                                  {"remove_fact_ids", QJsonArray::fromStringList(removed)},
                                  {"episode", episode}})));
}

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

class MemoryDistillerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.signedIn); }
    // The log writes into the temporary folder: done before it goes.
    void TearDown() override { Log::flush(); }

    // Starts an update; the flag turns true when it is over.
    std::shared_ptr<bool> start(const QString& transcript,
                                const QString& model = QStringLiteral("gpt-6-luna")) {
        auto done = std::make_shared<bool>(false);
        markDone(distiller.distill(transcript, model), done);
        return done;
    }
    bool distill(const QString& transcript) {
        const auto done = start(transcript);
        return test::waitUntil([&] { return *done; }, 20000);
    }
    QList<QJsonObject> sent() const { return env.fake.bodies(FakeRelay::openAI); }
    QString memoryPath() const { return env.folder.filePath(FileMemoryStore::fileName); }

    test::LoopbackRelay env;
    FileMemoryStore memory{env.folder.path()};
    ModelMemoryDistiller distiller{env.account, memory};
};

} // namespace

TEST_F(MemoryDistillerTest, OnlyTranscriptsOfThirteenCharactersOrMoreAreSent) {
    struct Case {
        const char* what;
        QString transcript;
        bool sends;
    };
    const std::vector<Case> cases = {
        {"12 characters after trimming", " \n User: hi Ixo\t\n", false},
        {"12 characters, some of them long ones",
         "User: ok \U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"
         "\U0001F44D\U0001F3FD",
         false},
        {"13 characters", "User: hi, Ixo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.backend.clearRequests();
        if (c.sends) env.fake.enqueue(FakeRelay::openAI, update("", {}, {}, ""));
        ASSERT_TRUE(distill(c.transcript));
        EXPECT_EQ(sent().size(), c.sends ? 1 : 0);
    }

    // Signed out: nothing is sent and nothing is logged.
    bool out = false;
    auto signingOut = [&]() -> QCoro::Task<void> {
        co_await env.account.signOut();
        out = true;
    };
    auto task = signingOut();
    ASSERT_TRUE(test::waitUntil([&] { return out; }));
    const qsizetype before = sent().size();
    const QString log = test::logText();
    ASSERT_TRUE(distill(QStringLiteral("User: remember that my shop is in Leeds.")));
    EXPECT_EQ(sent().size(), before);
    EXPECT_EQ(test::logText(), log);
}

TEST_F(MemoryDistillerTest, TheRequestIsExactlyTheMemoryUpdate) {
    env.fake.enqueue(FakeRelay::openAI, update("", {}, {}, ""));
    const QString transcript =
        QStringLiteral("User: my name is Ada and I run a bike shop\nIxo: Nice to meet you, Ada.");
    ASSERT_TRUE(distill(QStringLiteral("\n  ") + transcript + QStringLiteral("  \n")));
    ASSERT_EQ(sent().size(), 1);

    const QJsonObject text{{"type", "string"}};
    const QJsonObject texts{{"type", "array"}, {"items", text}};
    const QJsonObject expected{
        {"model", "gpt-6-luna"},
        {"instructions",
         "You maintain the long-term memory of Ixo, a voice assistant that operates the user's "
         "computer.\n"
         "Read the existing memory and the latest conversation, then return an update.\n"
         "- profile: a concise third-person paragraph (max 80 words) describing who the user "
         "is, how they like to work, and what they care about. Merge new information; keep what "
         "is still true.\n"
         "- new_facts: durable facts worth knowing next time (people and their contact details, "
         "accounts, preferences, routines, ongoing projects). Skip anything already in memory, "
         "transient details, and secrets such as passwords or codes. Empty if nothing new.\n"
         "- remove_fact_ids: ids of existing facts that are now wrong or superseded.\n"
         "- episode: one sentence summarizing what the user asked for and what happened. Empty "
         "string if nothing happened."},
        {"input", emptyMemoryInput + transcript},
        {"reasoning", QJsonObject{{"effort", "low"}}},
        {"text",
         QJsonObject{
             {"format",
              QJsonObject{
                  {"type", "json_schema"},
                  {"name", "memory_update"},
                  {"strict", true},
                  {"schema", QJsonObject{{"type", "object"},
                                         {"properties", QJsonObject{{"profile", text},
                                                                    {"new_facts", texts},
                                                                    {"remove_fact_ids", texts},
                                                                    {"episode", text}}},
                                         {"required", QJsonArray{"profile", "new_facts",
                                                                 "remove_fact_ids", "episode"}},
                                         {"additionalProperties", false}}}}}}},
    };
    EXPECT_EQ(sent().first(), expected);
    // The empty answer changed nothing and wrote nothing.
    EXPECT_FALSE(QFileInfo::exists(memoryPath()));
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Memory updated: +0 facts, -0")));
}

TEST_F(MemoryDistillerTest, OnlyTheLastTwelveThousandCharactersAreSent) {
    env.fake.enqueue(FakeRelay::openAI, update("", {}, {}, ""));
    // Each "é" is a letter and a combining accent: one character, two units.
    const QString accented = QStringLiteral("e\u0301");
    const QString transcript = QString(8000, QLatin1Char('x')) + accented.repeated(12000);
    ASSERT_TRUE(distill(transcript));
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent().first().value("input").toString(),
              emptyMemoryInput + accented.repeated(12000));
}

TEST_F(MemoryDistillerTest, TheAnswerSetsTheProfileRemovesThenAddsThenNotesTheEpisode) {
    const auto york = memory.add(QStringLiteral("Ada's shop is in York."));
    ASSERT_TRUE(york.has_value());
    env.fake.enqueue(FakeRelay::openAI,
                     update("Ada runs a bike shop and likes short answers.",
                            {"Ada's shop is in Leeds.", "ADA'S SHOP IS IN LEEDS.", "  "},
                            {york->id, "zzzzzzzz"}, "Ada told Ixo where her shop is."));

    // The memory after each change, as "profile | facts | episodes".
    QStringList seen;
    QObject::connect(&memory, &FileMemoryStore::changed, [&] {
        QStringList facts;
        for (const MemoryFact& fact : memory.data().facts)
            facts.append(fact.text);
        seen.append(memory.profile() + " | " + facts.join(", ") + " | " +
                    QString::number(memory.data().episodes.size()));
    });
    ASSERT_TRUE(distill(QStringLiteral("User: actually the shop moved to Leeds")));

    EXPECT_EQ(seen,
              (QStringList{
                  "Ada runs a bike shop and likes short answers. | Ada's shop is in York. | 0",
                  "Ada runs a bike shop and likes short answers. |  | 0",
                  "Ada runs a bike shop and likes short answers. |  | 0",
                  "Ada runs a bike shop and likes short answers. | Ada's shop is in Leeds. | 0",
                  "Ada runs a bike shop and likes short answers. | Ada's shop is in Leeds. | 1",
              }));
    // The input listed the stored fact by its id, for the model to name it.
    EXPECT_TRUE(sent().first().value("input").toString().contains("Facts:\n- [" + york->id +
                                                                  "] Ada's shop is in York."));
    // Counted as received, not as applied.
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Memory updated: +3 facts, -2")));
    EXPECT_EQ(FileMemoryStore(env.folder.path()).data(), memory.data());
}

// The model's answer is outside input: what it may change is held to what the memory keeps
// (profile 4,000 characters, each fact and episode 1,000, at most 400 entries a list), however
// long the answer.
TEST_F(MemoryDistillerTest, AnAnswerIsHeldToWhatTheMemoryKeeps) {
    QStringList many;
    for (int i = 0; i < 450; ++i)
        many.append(QStringLiteral("Fact number %1 about Ada.").arg(i));
    many.prepend(QString(1500, QLatin1Char('f')));
    env.fake.enqueue(FakeRelay::openAI, update(QString(5000, QLatin1Char('p')), many, {},
                                               QString(1500, QLatin1Char('e'))));
    ASSERT_TRUE(distill(QStringLiteral("User: let me tell you everything about me.")));

    const MemoryData data = memory.data();
    EXPECT_EQ(data.profile.size(), 4000);
    ASSERT_EQ(data.facts.size(), 400);
    EXPECT_EQ(data.facts.first().text.size(), 1000);
    EXPECT_EQ(data.facts.last().text, QStringLiteral("Fact number 398 about Ada."));
    ASSERT_EQ(data.episodes.size(), 1);
    EXPECT_LE(data.episodes.first().summary.size(), 1000);
}

TEST_F(MemoryDistillerTest, ABadOrLateAnswerIsLoggedAndChangesNothing) {
    memory.setProfile(QStringLiteral("Ada runs a bike shop."));
    memory.addFact(QStringLiteral("Ada's shop is in Leeds."));
    const auto before = test::readBytes(memoryPath());
    ASSERT_TRUE(before.has_value());
    const MemoryData data = memory.data();

    struct Case {
        const char* what;
        Reply reply;
        QString logged; // after "Memory distill failed: "
    };
    const QJsonObject complete{
        {"profile", ""}, {"new_facts", QJsonArray()}, {"remove_fact_ids", QJsonArray()}};
    const std::vector<Case> cases = {
        {"leading blanks, then reasoning only",
         Reply::text(200, "\n  {\"output\":[{\"type\":\"reasoning\"}]}", "application/json"),
         "No text in response"},
        {"a refusal part",
         Reply::json(200,
                     {{"output",
                       QJsonArray{QJsonObject{
                           {"type", "message"},
                           {"content", QJsonArray{QJsonObject{{"type", "refusal"},
                                                              {"refusal", "I can't help."}}}}}}}}),
         "No text in response"},
        {"a reply that is not JSON", Reply::text(200, "upstream hiccup"), "Unreadable response: "},
        {"a top-level array", Reply::jsonArray(200, {QJsonObject{{"x", 1}}}),
         "Unreadable response"},
        {"an error with a message",
         Reply::json(200, {{"error", QJsonObject{{"message", "Rate limit reached"}}}}),
         "Rate limit reached"},
        {"an error without a message", Reply::json(200, {{"error", QJsonObject{}}}), "API error"},
        {"a 5xx with a JSON body", Reply::json(503, {{"status", "unavailable"}}),
         "API error (HTTP 503)"},
        {"an answer that is not JSON", answering("Sure! Ada lives in Leeds."),
         "The answer is not JSON ("},
        {"an answer missing the episode", answering(QString::fromUtf8(Json::compact(complete))),
         "The answer's \"episode\" is missing or not a text"},
        {"an answer with a list of the wrong type",
         answering(QString::fromUtf8(Json::compact(QJsonObject{{"profile", "New"},
                                                               {"new_facts", QJsonArray{"ok", 3}},
                                                               {"remove_fact_ids", QJsonArray()},
                                                               {"episode", "x"}}))),
         "The answer's \"new_facts\" is missing or not a list of texts"},
        {"an answer that is a list", answering("[\"Ada\"]"), "The answer is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.fake.enqueue(FakeRelay::openAI, c.reply);
        ASSERT_TRUE(distill(QStringLiteral("User: my shop moved to York.")));
        const QString log = test::logText();
        const qsizetype at = log.lastIndexOf(QStringLiteral("Memory distill failed: "));
        ASSERT_GE(at, 0);
        // The backend's or the model's own text, between the marks.
        EXPECT_TRUE(log.mid(at + 23).startsWith(Log::userWordsStart + c.logged))
            << log.mid(at).toStdString();
        EXPECT_EQ(memory.data(), data);
        EXPECT_EQ(test::readBytes(memoryPath()), before);
    }

    // Slower than a minute of (virtual) time.
    env.fake.enqueue(FakeRelay::openAI, Reply::never());
    const auto done = start(QStringLiteral("User: my shop moved to York."));
    ASSERT_TRUE(test::waitUntil([&] { return env.fake.requests(FakeRelay::openAI).size() == 12; }));
    env.clock.advance(seconds(59));
    EXPECT_FALSE(*done);
    env.clock.advance(seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return *done; }));
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Memory distill failed: ") +
                                         Log::userWords(Http::tooSlow)));
    EXPECT_EQ(memory.data(), data);
}

TEST_F(MemoryDistillerTest, TwoOverlappingUpdatesBothLandInTheOrderTheyWereAsked) {
    auto gate = std::make_shared<FakeBackend::Gate>();
    env.fake.enqueue(FakeRelay::openAI, update("Ada runs a bike shop.", {"Ada's shop is in Leeds."},
                                               {}, "Ada said where her shop is.")
                                            .heldUntil(gate));
    env.fake.enqueue(FakeRelay::openAI,
                     update("", {"Ada's accountant is Grace."}, {}, "Ada named her accountant."));

    const auto first = start(QStringLiteral("User: my shop is in Leeds."));
    const auto second = start(QStringLiteral("User: my accountant is Grace."));
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
    // The second waits for the first: nothing of it was sent yet.
    env.clock.advance(seconds(5));
    EXPECT_EQ(env.fake.requests(FakeRelay::openAI).size(), 1);

    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return *first && *second; }));
    ASSERT_EQ(sent().size(), 2);
    // The second read the memory the first left.
    EXPECT_TRUE(sent()[1].value("input").toString().contains("] Ada's shop is in Leeds."));

    const MemoryData& data = memory.data();
    EXPECT_EQ(data.profile, QStringLiteral("Ada runs a bike shop."));
    ASSERT_EQ(data.facts.size(), 2);
    EXPECT_EQ(data.facts[0].text, QStringLiteral("Ada's shop is in Leeds."));
    EXPECT_EQ(data.facts[1].text, QStringLiteral("Ada's accountant is Grace."));
    ASSERT_EQ(data.episodes.size(), 2);
    EXPECT_EQ(data.episodes[0].summary, QStringLiteral("Ada said where her shop is."));
    EXPECT_EQ(data.episodes[1].summary, QStringLiteral("Ada named her accountant."));
    EXPECT_EQ(FileMemoryStore(env.folder.path()).data(), data);
}

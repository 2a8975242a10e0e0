#include "knowledge/ModelMemoryDistiller.h"

#include "account/IxoAccount.h"
#include "base/Async.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/ModelResponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextBoundaryFinder>

#include <exception>

namespace ixo {

struct ModelMemoryDistiller::State {
    IxoAccount* account = nullptr;
    FileMemoryStore* memory = nullptr;
    bool alive = true;
    // Completes when the latest update asked for is over; the next one waits for it.
    Completion last;
};

namespace {

// What one answer may change at most: the memory holds no more facts than this anyway, and
// every change rewrites the file.
constexpr qsizetype maxListEntries = FileMemoryStore::maxFacts;
// Longest profile, fact and episode taken from an answer: what the memory keeps.
constexpr qsizetype maxProfile = FileMemoryStore::maxProfileCharacters;
constexpr qsizetype maxEntry = FileMemoryStore::maxEntryCharacters;

// The last `count` user-perceived characters of `text`.
QString lastGraphemes(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    while (seen < count && finder.toPreviousBoundary() > 0)
        ++seen;
    if (seen < count) return text;
    return text.mid(finder.position());
}

QString bounded(const QString& text, qsizetype graphemes) {
    return Text::clip(text, graphemes, graphemes * 8);
}

QStringList boundedList(const QStringList& list) {
    QStringList kept;
    for (qsizetype i = 0; i < list.size() && i < maxListEntries; ++i)
        kept.append(bounded(list[i], maxEntry));
    return kept;
}

void apply(FileMemoryStore& memory, const ModelMemoryDistiller::Update& update) {
    if (!update.profile.isEmpty()) memory.setProfile(bounded(update.profile, maxProfile));
    for (const QString& id : boundedList(update.removeFactIds))
        memory.removeFact(id);
    for (const QString& fact : boundedList(update.newFacts))
        memory.addFact(fact);
    memory.addEpisode(bounded(update.episode, maxEntry));
}

// One update, after the one before it. A plain coroutine function taking its inputs by value
// (see docs/DEVELOPING.md on GCC 12).
QCoro::Task<void> update(std::shared_ptr<ModelMemoryDistiller::State> state, Completion before,
                         Completion done, QString transcript, QString model) {
    co_await before;
    try {
        IxoAccount* account = state->account;
        if (state->alive && account->signedIn()) {
            const QString input =
                QStringLiteral("EXISTING MEMORY\n") +
                state->memory->contextBlock(ModelMemoryDistiller::blockFacts,
                                            ModelMemoryDistiller::blockEpisodes) +
                QStringLiteral("\n\nLATEST CONVERSATION (speech transcript, may contain "
                               "recognition errors)\n") +
                lastGraphemes(transcript, ModelMemoryDistiller::maxTranscript);
            QJsonObject body = ModelMemoryDistiller::body(model, input);
            QCoro::Task<QString> asking = ModelResponses::responseText(
                *account, std::move(body), ModelMemoryDistiller::timeoutSeconds);
            const QString answer = co_await std::move(asking);
            const ModelMemoryDistiller::Update decoded = ModelMemoryDistiller::decode(answer);
            if (state->alive) {
                apply(*state->memory, decoded);
                Log::info(QStringLiteral("Memory updated: +") +
                          QString::number(decoded.newFacts.size()) + QStringLiteral(" facts, -") +
                          QString::number(decoded.removeFactIds.size()));
            }
        }
    } catch (...) {
        if (state->alive)
            Log::error(QStringLiteral("Memory distill failed: "),
                       Log::Private(ModelResponses::describe(std::current_exception())));
    }
    done.complete();
}

} // namespace

ModelMemoryDistiller::ModelMemoryDistiller(IxoAccount& account, FileMemoryStore& memory)
    : state(std::make_shared<State>()) {
    state->account = &account;
    state->memory = &memory;
    state->last.complete();
}

ModelMemoryDistiller::~ModelMemoryDistiller() {
    state->alive = false;
}

QCoro::Task<void> ModelMemoryDistiller::distill(QString transcript, QString model) {
    const QString trimmed = Text::trimmed(transcript);
    if (Text::graphemeCount(trimmed) < minTranscript) co_return;
    Completion before = state->last;
    Completion done;
    state->last = done;
    // Runs on by itself; this task only waits for it.
    update(state, before, done, trimmed, model);
    co_await done;
}

QString ModelMemoryDistiller::instructions() {
    return QStringList{
        QStringLiteral("You maintain the long-term memory of Ixo, a voice assistant that "
                       "operates the user's computer."),
        QStringLiteral("Read the existing memory and the latest conversation, then return an "
                       "update."),
        QStringLiteral("- profile: a concise third-person paragraph (max 80 words) describing "
                       "who the user is, how they like to work, and what they care about. Merge "
                       "new information; keep what is still true."),
        QStringLiteral("- new_facts: durable facts worth knowing next time (people and their "
                       "contact details, accounts, preferences, routines, ongoing projects). "
                       "Skip anything already in memory, transient details, and secrets such as "
                       "passwords or codes. Empty if nothing new."),
        QStringLiteral("- remove_fact_ids: ids of existing facts that are now wrong or "
                       "superseded."),
        QStringLiteral("- episode: one sentence summarizing what the user asked for and what "
                       "happened. Empty string if nothing happened."),
    }
        .join(QLatin1Char('\n'));
}

QJsonObject ModelMemoryDistiller::body(const QString& model, const QString& input) {
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("string")}};
    const QJsonObject texts{{QStringLiteral("type"), QStringLiteral("array")},
                            {QStringLiteral("items"), text}};
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), QJsonObject{{QStringLiteral("profile"), text},
                                                   {QStringLiteral("new_facts"), texts},
                                                   {QStringLiteral("remove_fact_ids"), texts},
                                                   {QStringLiteral("episode"), text}}},
        {QStringLiteral("required"),
         QJsonArray{QStringLiteral("profile"), QStringLiteral("new_facts"),
                    QStringLiteral("remove_fact_ids"), QStringLiteral("episode")}},
        {QStringLiteral("additionalProperties"), false}};
    return ModelResponses::structuredBody(model, instructions(), input, QStringLiteral("low"),
                                          QStringLiteral("memory_update"), schema);
}

ModelMemoryDistiller::Update ModelMemoryDistiller::decode(const QString& answer) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ModelResponses::APIError(QStringLiteral("The answer is not JSON (") +
                                       error.errorString() + QLatin1Char(')'));
    if (!document.isObject())
        throw ModelResponses::APIError(QStringLiteral("The answer is not a JSON object"));
    const QJsonObject object = document.object();
    const auto missing = [](const char* key, const char* type) {
        return ModelResponses::APIError(QStringLiteral("The answer's \"%1\" is missing or not %2")
                                            .arg(QLatin1String(key), QLatin1String(type)));
    };
    const auto profile = Json::string(object, QStringLiteral("profile"));
    if (!profile) throw missing("profile", "a text");
    const auto newFacts = Json::stringList(object, QStringLiteral("new_facts"));
    if (!newFacts) throw missing("new_facts", "a list of texts");
    const auto removeFactIds = Json::stringList(object, QStringLiteral("remove_fact_ids"));
    if (!removeFactIds) throw missing("remove_fact_ids", "a list of texts");
    const auto episode = Json::string(object, QStringLiteral("episode"));
    if (!episode) throw missing("episode", "a text");
    return Update{*profile, *newFacts, *removeFactIds, *episode};
}

} // namespace ixo

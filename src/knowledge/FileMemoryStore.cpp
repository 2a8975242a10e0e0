#include "knowledge/FileMemoryStore.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Text.h"
#include "knowledge/FilePlaceStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace ixo {

namespace {

template <typename T> QList<T> newest(const QList<T>& list, int count) {
    if (count <= 0) return {};
    return list.mid(std::max<qsizetype>(0, list.size() - count));
}

// Every key must be there and of its type; one that is not makes the whole file unreadable,
// so a damaged memory is never half-read.
std::optional<MemoryFact> factFrom(const QJsonValue& value) {
    const auto object = Json::object(value);
    if (!object) return std::nullopt;
    const auto id = Json::string(*object, QStringLiteral("id"));
    const auto text = Json::string(*object, QStringLiteral("text"));
    const auto created = StoreFile::date(object->value(QStringLiteral("created")));
    if (!id || !text || !created) return std::nullopt;
    return MemoryFact{FileMemoryStore::bounded(*id, FileMemoryStore::maxIdCharacters),
                      FileMemoryStore::bounded(*text, FileMemoryStore::maxEntryCharacters),
                      *created};
}

std::optional<Episode> episodeFrom(const QJsonValue& value) {
    const auto object = Json::object(value);
    if (!object) return std::nullopt;
    const auto id = Json::string(*object, QStringLiteral("id"));
    const auto date = StoreFile::date(object->value(QStringLiteral("date")));
    const auto summary = Json::string(*object, QStringLiteral("summary"));
    if (!id || !date || !summary) return std::nullopt;
    return Episode{FileMemoryStore::bounded(*id, FileMemoryStore::maxIdCharacters), *date,
                   FileMemoryStore::bounded(*summary, FileMemoryStore::maxEntryCharacters)};
}

std::optional<MemoryData> memoryFrom(const QJsonValue& value) {
    const auto object = Json::object(value);
    if (!object) return std::nullopt;
    const auto profile = Json::string(*object, QStringLiteral("profile"));
    const auto facts = Json::array(*object, QStringLiteral("facts"));
    const auto episodes = Json::array(*object, QStringLiteral("episodes"));
    if (!profile || !facts || !episodes) return std::nullopt;
    MemoryData data;
    data.profile = FileMemoryStore::bounded(*profile, FileMemoryStore::maxProfileCharacters);
    // Every entry must read, the ones past the bounds too; only the newest are kept, as the
    // store keeps them.
    for (const QJsonValue& item : *facts) {
        auto fact = factFrom(item);
        if (!fact) return std::nullopt;
        data.facts.append(std::move(*fact));
    }
    for (const QJsonValue& item : *episodes) {
        auto episode = episodeFrom(item);
        if (!episode) return std::nullopt;
        data.episodes.append(std::move(*episode));
    }
    data.facts = newest(data.facts, FileMemoryStore::maxFacts);
    data.episodes = newest(data.episodes, FileMemoryStore::maxEpisodes);
    return data;
}

QJsonObject json(const MemoryData& data) {
    QJsonArray facts;
    for (const MemoryFact& fact : data.facts)
        facts.append(QJsonObject{{QStringLiteral("created"), Json::isoDate(fact.created)},
                                 {QStringLiteral("id"), fact.id},
                                 {QStringLiteral("text"), fact.text}});
    QJsonArray episodes;
    for (const Episode& episode : data.episodes)
        episodes.append(QJsonObject{{QStringLiteral("date"), Json::isoDate(episode.date)},
                                    {QStringLiteral("id"), episode.id},
                                    {QStringLiteral("summary"), episode.summary}});
    return {{QStringLiteral("episodes"), episodes},
            {QStringLiteral("facts"), facts},
            {QStringLiteral("profile"), data.profile}};
}

} // namespace

FileMemoryStore::FileMemoryStore(const QString& support, FilePlaceStore* places, QObject* parent)
    : QObject(parent), file(support.isEmpty() ? QString() : QDir(support).filePath(fileName),
                            QStringLiteral("Memory")),
      places(places) {
    load();
}

QString FileMemoryStore::bounded(const QString& text, qsizetype characters) {
    // Eight units a character is room for any ordinary one (an emoji sequence, an accented
    // letter); the cut never reads further than that into a text from outside.
    return Text::clip(text, characters, characters * 8);
}

void FileMemoryStore::load() {
    const std::optional<QJsonValue> value = file.read();
    if (!value) return;
    if (auto data = memoryFrom(*value)) {
        memory = std::move(*data);
        return;
    }
    file.markDamaged(QStringLiteral("it is not a memory file"));
}

void FileMemoryStore::setData(MemoryData data) {
    memory = std::move(data);
    Q_EMIT changed();
}

void FileMemoryStore::save() {
    file.write(json(memory));
}

std::optional<QString> FileMemoryStore::unsavedBecause() const {
    const FileIO::WriteResult& last = file.lastOutcome();
    if (last) return std::nullopt;
    return last.error;
}

void FileMemoryStore::setDateFormat(const QLocale& newLocale, const QTimeZone& newZone) {
    locale = newLocale;
    zone = newZone;
}

QString FileMemoryStore::dateText(const QDateTime& date) const {
    const QLocale shown = locale.value_or(QLocale::system());
    const QTimeZone where = zone.value_or(QTimeZone::systemTimeZone());
    return shown.toString(date.toTimeZone(where), QStringLiteral("ddd d MMM, h:mm AP"));
}

QString FileMemoryStore::contextBlock(int maxFacts, int maxEpisodes) const {
    QStringList sections;
    if (!memory.profile.isEmpty()) sections.append(QStringLiteral("Profile: ") + memory.profile);
    const QList<MemoryFact> facts = newest(memory.facts, maxFacts);
    if (!facts.isEmpty()) {
        QStringList lines;
        for (const MemoryFact& fact : facts)
            lines.append(QStringLiteral("- [") + fact.id + QStringLiteral("] ") + fact.text);
        sections.append(QStringLiteral("Facts:\n") + lines.join(QLatin1Char('\n')));
    }
    const QList<Episode> episodes = newest(memory.episodes, maxEpisodes);
    if (!episodes.isEmpty()) {
        QStringList lines;
        for (const Episode& episode : episodes)
            lines.append(QStringLiteral("- ") + dateText(episode.date) + QStringLiteral(": ") +
                         episode.summary);
        sections.append(QStringLiteral("Recent sessions:\n") + lines.join(QLatin1Char('\n')));
    }
    if (sections.isEmpty()) return firstConversation;
    return sections.join(QStringLiteral("\n\n"));
}

std::optional<QString> FileMemoryStore::addFact(const QString& text) {
    const auto fact = add(text);
    if (!fact) return std::nullopt;
    return fact->text;
}

std::optional<MemoryFact> FileMemoryStore::add(const QString& text) {
    const QString trimmed = Text::trimmed(bounded(text, maxEntryCharacters));
    if (trimmed.isEmpty()) return std::nullopt;
    for (const MemoryFact& fact : memory.facts) {
        if (Text::equalsIgnoringCase(fact.text, trimmed)) return fact;
    }
    const MemoryFact fact{StoreFile::newId(), trimmed, StoreFile::wholeSeconds(Clock::now())};
    memory.facts.append(fact);
    if (memory.facts.size() > maxFacts) memory.facts.remove(0, memory.facts.size() - maxFacts);
    save();
    Q_EMIT changed();
    return fact;
}

void FileMemoryStore::removeFact(const QString& id) {
    memory.facts.removeIf([&](const MemoryFact& fact) { return fact.id == id; });
    save();
    Q_EMIT changed();
}

void FileMemoryStore::setProfile(const QString& text) {
    memory.profile = Text::trimmed(bounded(text, maxProfileCharacters));
    save();
    Q_EMIT changed();
}

void FileMemoryStore::addEpisode(const QString& summary) {
    const QString trimmed = Text::trimmed(bounded(summary, maxEntryCharacters));
    if (trimmed.isEmpty()) return;
    memory.episodes.append(
        Episode{StoreFile::newId(), StoreFile::wholeSeconds(Clock::now()), trimmed});
    if (memory.episodes.size() > maxEpisodes)
        memory.episodes.remove(0, memory.episodes.size() - maxEpisodes);
    save();
    Q_EMIT changed();
}

namespace {

QCoro::Task<FileIO::WriteResult>
bothWritten(QCoro::Task<FileIO::WriteResult> first,
            std::optional<QCoro::Task<FileIO::WriteResult>> second) {
    FileIO::WriteResult result = co_await std::move(first);
    if (second) {
        const FileIO::WriteResult other = co_await std::move(*second);
        if (result && !other) result = other;
    }
    co_return result;
}

} // namespace

QCoro::Task<FileIO::WriteResult> FileMemoryStore::wipe() {
    memory = MemoryData{};
    save();
    Q_EMIT changed();
    // Both waits are on the files' shared state, taken now: the stores may be gone by the time
    // the writes are done.
    QCoro::Task<FileIO::WriteResult> memoryWritten = file.written();
    std::optional<QCoro::Task<FileIO::WriteResult>> placesWritten;
    if (places) {
        places->setPlaces({});
        placesWritten = places->written();
    }
    return bothWritten(std::move(memoryWritten), std::move(placesWritten));
}

} // namespace ixo

#pragma once

#include "base/FileIO.h"
#include "knowledge/MemoryStore.h"
#include "knowledge/StoreFile.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace ixo {

class FilePlaceStore;

// A durable fact about the user.
struct MemoryFact {
    QString id;   // 8 lower-case hexadecimal digits
    QString text; // trimmed, never empty
    QDateTime created;
    bool operator==(const MemoryFact&) const = default;
};

// One sentence about a past conversation or run.
struct Episode {
    QString id;
    QDateTime date;
    QString summary; // trimmed, never empty
    bool operator==(const Episode&) const = default;
};

struct MemoryData {
    QString profile;         // "" while there is none
    QList<MemoryFact> facts; // oldest first
    QList<Episode> episodes; // oldest first
    bool operator==(const MemoryData&) const = default;
};

// The user's memory kept in "memory.json" in the support folder: read once when made, written
// whole (mode 0600, sorted keys, dates in UTC with whole seconds) after every change, on the
// disk worker once given one (writeOn). A damaged file leaves the memory empty and is kept
// aside before the first write (StoreFile); a failed write is logged, the change stays and the
// next change writes again. A file that holds more than the store keeps (a longer profile,
// fact or episode, more facts or episodes) is read as far as the bounds go: texts cut, the
// newest entries kept. Main thread only.
class FileMemoryStore : public QObject, public MemoryStore {
    Q_OBJECT

public:
    static constexpr int maxFacts = 400;
    static constexpr int maxEpisodes = 200;
    // The longest profile, and fact or episode, in user-perceived characters. What is stored is
    // cut to these, and so is a file read back: a profile of millions of characters would go
    // into every model request and hold the main thread while it is put together.
    static constexpr qsizetype maxProfileCharacters = 4000;
    static constexpr qsizetype maxEntryCharacters = 1000;
    // Ids are 8 hexadecimal digits; one read back is never kept longer than this.
    static constexpr qsizetype maxIdCharacters = 64;
    // `text` cut to `characters` user-perceived characters, reading no more than a bounded part
    // of it however long it is.
    static QString bounded(const QString& text, qsizetype characters);
    static inline const QString fileName = QStringLiteral("memory.json");
    static inline const QString firstConversation =
        QStringLiteral("Nothing yet \u2014 this may be one of your first conversations.");

    // The store of `support` + "/memory.json" (an empty folder: memory only, never written).
    // `places` is emptied too when the memory is wiped; may be null.
    explicit FileMemoryStore(const QString& support, FilePlaceStore* places = nullptr,
                             QObject* parent = nullptr);

    // Writes the file on `disk` from now on (see StoreFile); none: at once, on the main thread.
    void writeOn(std::shared_ptr<Worker> disk) { file.writeOn(std::move(disk)); }

    const MemoryData& data() const { return memory; }
    // Replaces the whole memory; tells the observers but does not save.
    void setData(MemoryData data);

    QString contextBlock(int maxFacts, int maxEpisodes) const override;
    QString profile() const override { return memory.profile; }
    // The stored fact's text: the new one (trimmed, cut to maxEntryCharacters), or the one that
    // was already there.
    std::optional<QString> addFact(const QString& text) override;
    // The same, answering the whole fact.
    std::optional<MemoryFact> add(const QString& text);
    // Removes every fact with exactly this id (letter case counts); saves even when none did.
    void removeFact(const QString& id);
    // The profile trimmed (and cut to maxProfileCharacters); blank clears it.
    void setProfile(const QString& text);
    // A new episode dated now; blank summaries are ignored.
    void addEpisode(const QString& summary) override;
    // Forgets everything, the known places included, and writes both files. The task answers
    // once both writes are done: the first failure, else success. It holds neither store.
    QCoro::Task<FileIO::WriteResult> wipe();
    std::optional<QString> unsavedBecause() const override;
    QCoro::Task<FileIO::WriteResult> written() override { return file.written(); }

    // The dates of the block are written in this locale and zone; the system's (looked up at
    // each use) until set.
    void setDateFormat(const QLocale& locale, const QTimeZone& zone);

Q_SIGNALS:
    void changed();

private:
    void load();
    void save();
    QString dateText(const QDateTime& date) const;

    StoreFile file;
    FilePlaceStore* places = nullptr;
    MemoryData memory;
    std::optional<QLocale> locale;
    std::optional<QTimeZone> zone;
};

} // namespace ixo

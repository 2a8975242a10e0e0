#pragma once

#include "base/FileIO.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ixo {

// What the program remembers about the user: durable facts and recent episodes.
class MemoryStore {
public:
    virtual ~MemoryStore() = default;

    // The memory as the models read it: at most `maxFacts` facts and `maxEpisodes` recent
    // episodes, ready to insert into instructions as it stands.
    virtual QString contextBlock(int maxFacts, int maxEpisodes) const = 0;
    // The paragraph about the user; empty while there is none. A store that keeps no profile
    // answers empty.
    virtual QString profile() const { return {}; }
    // Keeps a durable fact about the user. The text is trimmed; a blank one is not kept
    // (none). When a fact with the same text, letter case ignored, is already kept, that one
    // is the answer and nothing is added; otherwise the new fact. A store that keeps no facts
    // keeps nothing and answers none.
    virtual std::optional<QString> addFact(const QString& text) { return std::nullopt; }
    // Why the memory as it now stands is not kept on disk: the last write of it failed (the
    // change lives on in memory until then). None when it was written, or the store writes
    // nothing.
    virtual std::optional<QString> unsavedBecause() const { return std::nullopt; }
    // Waits until every change made so far has been written (or its write failed) and answers
    // as unsavedBecause() then does: a failure while the memory is not kept on disk. A store
    // that writes at once, or writes nothing, answers at once. The wait does not hold the
    // store: it ends even when the store is gone by then.
    virtual QCoro::Task<FileIO::WriteResult> written() {
        const std::optional<QString> why = unsavedBecause();
        co_return why ? FileIO::WriteResult::failure(*why) : FileIO::WriteResult::success();
    }
    // Keeps one line of what happened, dated now: trimmed, a blank one is not kept. A store
    // that keeps no episodes keeps nothing.
    virtual void addEpisode(const QString& summary) { Q_UNUSED(summary); }
};

} // namespace ixo

#pragma once

#include <QString>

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
};

} // namespace ixo

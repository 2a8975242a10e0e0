#pragma once

#include "base/Async.h"
#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

namespace ixo::test {

// An in-memory keychain for unit tests. `failWrites`/`failRemoves` make the store refuse,
// as a locked or missing Secret Service would; `holdReads` keeps reads waiting until it
// completes, as a slow one would.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override {
        ++reads;
        if (holdReads) {
            Completion held = *holdReads;
            co_await held;
        }
        const auto it = items.constFind({service, account});
        if (it == items.constEnd()) co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<bool> write(QString service, QString account, QString value) override {
        ++writes;
        if (failWrites) co_return false;
        items.insert({service, account}, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString service, QString account) override {
        ++removes;
        if (failRemoves) co_return false;
        items.remove({service, account});
        co_return true;
    }

    QHash<QPair<QString, QString>, QString> items;
    std::optional<Completion> holdReads;
    bool failWrites = false;
    bool failRemoves = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;
};

} // namespace ixo::test

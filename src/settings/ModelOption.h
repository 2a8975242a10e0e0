#pragma once

#include "settings/ModelProvider.h"

#include <QHashFunctions>
#include <QString>

namespace ixo {

// One model the settings pages offer. `id` is what requests name (and the option's
// identity in lists); `name` and `note` are the two lines shown for it.
struct ModelOption {
    QString id;
    QString name;
    QString note;
    ModelProvider provider;

    friend bool operator==(const ModelOption&, const ModelOption&) = default;
};

// Equal options hash alike: all four fields take part.
inline size_t qHash(const ModelOption& option, size_t seed = 0) {
    return qHashMulti(seed, option.id, option.name, option.note,
                      int(ModelProvider::Value(option.provider)));
}

} // namespace ixo

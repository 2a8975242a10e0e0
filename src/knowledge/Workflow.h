#pragma once

#include <QString>

namespace ixo {

// A procedure the user taught the program. Identity is `id`, which also names its file.
struct Workflow {
    QString id;
    QString name;    // short and specific: shown and spoken
    QString summary; // one sentence: the goal

    bool operator==(const Workflow&) const = default;
};

} // namespace ixo

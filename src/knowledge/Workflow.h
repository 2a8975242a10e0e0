#pragma once

#include <QString>

namespace ixo {

// A procedure the user taught the program. Identity is `id`, which also names its file.
struct Workflow {
    QString id;
    QString name;     // short and specific: shown and spoken
    QString summary;  // one sentence: the goal
    QString app;      // the application it starts in; may be empty
    QString startURL; // the address it starts at; may be empty
    QString guide;    // its steps written for a model; empty when it has none

    bool operator==(const Workflow&) const = default;
};

} // namespace ixo

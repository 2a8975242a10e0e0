#pragma once

#include <QString>

#include <functional>

namespace ixo {

// What the island hands back to whoever hosts it: the typed command, when the user submits
// the typed-command field (the text as typed, possibly empty).
struct IslandActions {
    std::function<void(const QString&)> submitText;
};

} // namespace ixo

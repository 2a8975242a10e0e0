#pragma once

#include <QLatin1String>
#include <QString>

namespace ixo {

// After a screen-changing tool of a computer agent the screen gets at least toolSettleLeast
// seconds, and at most toolSettleMost(tool), to become still; opening an address waits longer
// for its page.
constexpr double toolSettleLeast = 0.3;

inline double toolSettleMost(const QString& tool) {
    return tool == QLatin1String("open_url") ? 2.5 : 1.5;
}

} // namespace ixo

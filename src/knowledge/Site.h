#pragma once

#include <QString>

namespace ixo {

// A site or page offered to the live session as a choice of what to open.
struct Site {
    QString id;    // the value of the choice
    QString title; // its description
    QString url;   // the address to open

    bool operator==(const Site&) const = default;
};

} // namespace ixo

#pragma once

#include <QString>
#include <QtGlobal>

namespace ixo::TimeText {

// A short spoken-style duration: "45 s", "2 min", "2 min 30 s". Minutes have no upper unit
// (3725 s is "62 min 5 s"); a negative count reads as "0 s".
QString spoken(qint64 seconds);

} // namespace ixo::TimeText

#include "window/TimeText.h"

namespace ixo::TimeText {

QString spoken(qint64 seconds) {
    const qint64 s = std::max<qint64>(seconds, 0);
    if (s <= 59) return QStringLiteral("%1 s").arg(s);
    const qint64 minutes = s / 60;
    const qint64 rest = s % 60;
    if (rest == 0) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 min %2 s").arg(minutes).arg(rest);
}

} // namespace ixo::TimeText

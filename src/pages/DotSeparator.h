#pragma once

#include <QString>

namespace ixo {

// Between the parts of one line of a row: "Daily at 9:00 · paused".
inline const QString dotSeparator = QStringLiteral(" \u00B7 ");

} // namespace ixo

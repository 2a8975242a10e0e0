#pragma once

#include <QString>

namespace ixo::test {

// The narrow no-break space ICU 72 puts before AM and PM in US English.
inline const QString nb = QStringLiteral("\u202f");

// What stands between the parts of a row's line.
inline const QString dot = QStringLiteral(" \u00b7 ");

} // namespace ixo::test

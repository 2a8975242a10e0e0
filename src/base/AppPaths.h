#pragma once

#include <QString>

namespace ixo::AppPaths {

// The support folder under which every store keeps its files: $XDG_DATA_HOME/Ixo
// (~/.local/share/Ixo by default). Worked out once, on first use, and created then with
// mode 0700 because it holds private data; a failure to create it is ignored (stores
// report their own write failures).
QString support();

// Points the support folder somewhere else for the rest of the process (tests, tools).
void overrideSupport(const QString& folder);

} // namespace ixo::AppPaths

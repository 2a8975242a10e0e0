#pragma once

#include <QString>

namespace ixo::AppPaths {

// The support folder: $XDG_DATA_HOME/Ixo (~/.local/share/Ixo by default). Worked out once, on
// first use, and created then with mode 0700 because it holds private data; a failure to
// create it is ignored (stores report their own write failures).
//
// The process entry reads it once and hands it down as a value (Services::Options::support,
// the migration) to whoever stores files. Only the process's one diagnostic trail, the log and
// the problem reporter's standard-error file, reads it here.
QString support();

// Points the support folder, and so the log, somewhere else for the rest of the process
// (tests, tools).
void overrideSupport(const QString& folder);

} // namespace ixo::AppPaths

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ixo::AppRelaunch {

// Starts `program` with `arguments` once the process `pid` has ended. A detached watcher of our
// own (no shell) waits for the process to go and then executes the program directly with the
// argument list as given, so no argument is ever read as shell text. The watcher holds a pidfd
// of the process taken now, so a later process that reuses the number is not waited for; on a
// kernel without pidfds it looks every `pollSeconds` instead. Standard input, output and error
// are /dev/null, and nothing else of this process stays open in the program. None when the
// watcher started, else why not.
std::optional<QString> after(qint64 pid, const QString& program, const QStringList& arguments,
                             double pollSeconds = 0.1);

// The same for this process: the program starts once this one has quit.
std::optional<QString> now(const QString& program, const QStringList& arguments,
                           double pollSeconds = 0.1);

} // namespace ixo::AppRelaunch

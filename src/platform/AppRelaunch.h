#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ixo::AppRelaunch {

// Starts `program` with `arguments` once the process `pid` has ended: a detached /bin/sh with
// a fixed script polls the process every `pollSeconds` and then execs the program. The program and
// its arguments reach the shell only as its positional parameters ("$0", "$@"), never inside the
// script, so no argument is read as shell text. None when the watcher started, else why not.
std::optional<QString> after(qint64 pid, const QString& program, const QStringList& arguments,
                             double pollSeconds = 0.1);

// The same for this process: the program starts once this one has quit.
std::optional<QString> now(const QString& program, const QStringList& arguments,
                           double pollSeconds = 0.1);

// The watcher's script for `pid`.
QString script(qint64 pid, double pollSeconds = 0.1);

} // namespace ixo::AppRelaunch

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ixo::InstallPlace {

// Whether this user may write at a path. The real one asks the file system; tests inject their
// own, since CI runs as root, who may write everywhere.
using Writable = std::function<bool(const QString& path)>;
bool writable(const QString& path);

// Where an updater-managed copy may live, in order: the program goes to folder + "/ixo", which
// holds bin/ixo, share/ and build-info.json. /opt for everyone, the home folder's .local/opt
// for this user alone.
QStringList folders();

// The updater-managed install that `executable` runs from: the folder above bin/ when the
// program is <folder>/bin/ixo and <folder>/build-info.json is there. None for a package's
// /usr/bin/ixo, a copy in /usr/local/bin or a build tree: those never update themselves.
std::optional<QString> installOf(const QString& executable);

// Whether this user can replace what lies at `path`: its folder and then the path itself are
// writable.
bool canReplace(const QString& path, const Writable& writable = InstallPlace::writable);

// Where an update of the copy installed at `running` goes: there when it can be replaced, else
// "ixo" in the first of `folders` that takes it (an existing copy there that can be replaced;
// else a writable folder, or the writable parent of a folder not made yet). None: the user
// downloads the release by hand.
std::optional<QString> installTarget(const QString& running, const QStringList& folders,
                                     const Writable& writable = InstallPlace::writable);

// Whether a release that asks for `minimumSystem` ("2.36": the C library's version, as dotted
// numbers; pieces that aren't numbers are dropped, missing ones are 0) runs where the C library
// is `libc`. No minimum: everywhere.
bool runsOn(const std::optional<QString>& minimumSystem, const QString& libc);

// Whether the copy that ran before an update at another place may go to the trash: the caller
// allows it, it isn't the new copy, and it doesn't lie directly in one of `folders`.
bool mayTrash(const QString& old, const QString& destination, const QStringList& folders,
              bool trashOld);

} // namespace ixo::InstallPlace

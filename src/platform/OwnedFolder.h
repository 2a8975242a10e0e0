#pragma once

#include <QString>
#include <QtGlobal>

namespace ixo::OwnedFolder {

// Folders that must belong to one user before anything private goes in them. User ids are
// plain numbers.

// Whether `folder` is absolute and a directory (links followed) owned by `uid` and closed to
// everyone else (no group or other bits), as the XDG rules ask of a runtime folder.
bool isPrivate(const QString& folder, qint64 uid);

// Makes `folder` with mode 0700 unless it exists, and answers whether it is now a folder of
// `uid`'s under a shared root such as /tmp, where anyone may create names: it must be a real
// directory (not a link) owned by `uid`. One open to others is closed to them. Its parent
// must exist.
bool claim(const QString& folder, qint64 uid);

} // namespace ixo::OwnedFolder

#pragma once

#include <QString>

#include <optional>

namespace ixo::FolderSwap {

// Puts `a` where `b` is and `b` where `a` is in one step (renameat2 with RENAME_EXCHANGE):
// nothing ever sees a half-swapped state, and a program running from either keeps running.
// Both must exist on one file system. None when it worked, else why not.
std::optional<QString> exchange(const QString& a, const QString& b);

// Whether the two existing paths lie on one file system, so that a rename can move between them.
bool sameFileSystem(const QString& a, const QString& b);

// The C library's version, "2.36": what a release's oldest supported system is compared with.
QString libcVersion();

} // namespace ixo::FolderSwap

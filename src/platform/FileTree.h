#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Whole folders copied, listed and removed by their bytes on disk, for the one-time move of a
// former version's files. A name that is not valid UTF-8 still copies.
namespace ixo::FileTree {

using Path = QByteArray;

Path join(const Path& folder, const QByteArray& name);

// Whether anything (even a dangling link) is at `path`.
bool present(const Path& path);

// The names inside `folder` but "." and "..". When it cannot be listed, `error` names why and
// `missing` says whether the folder is simply not there (or is no folder).
struct Listing {
    QList<QByteArray> names;
    QString error;
    bool missing = false;
};
Listing list(const Path& folder);

// Removes `path` and everything below it; true when nothing is left there.
bool removeTree(const Path& path);

enum class Outcome { copied, skipped, failed };

// Copies one entry: a file with its contents, mode and times (flushed to disk), a folder with
// everything in it, made private, a symbolic link as a link to the same target. Sockets,
// pipes and devices carry nothing to copy (and reading a pipe would wait for ever), so they
// are skipped. `why` says what failed.
Outcome copyEntry(const Path& from, const Path& to, QString& why);

// Renames without ever replacing what is at `to` (POSIX rename() would replace an empty
// folder).
bool renameNew(const Path& from, const Path& to, QString& why);

} // namespace ixo::FileTree

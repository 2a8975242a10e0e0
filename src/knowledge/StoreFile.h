#pragma once

#include "base/FileIO.h"
#include "base/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace ixo {

// The file of one of the knowledge stores (memory, places): read once when the store is made,
// rewritten whole after changes. A file that is there but cannot be read or decoded is never
// lost: the store starts empty, and before its first write replaces the file it is moved aside
// to "<name>.damaged-<UTC time>", logged once. Main thread.
class StoreFile {
public:
    // `path` empty: no file; nothing is read or written.
    StoreFile(QString path, QString label);

    const QString& path() const { return where; }

    // Far more than any store writes; a larger file is damaged.
    static constexpr qint64 maxBytes = 32 * 1024 * 1024;

    // The JSON document of the file, read strictly: a regular file (not a link, FIFO or
    // device, which could point elsewhere or block the launch) of at most maxBytes, no byte
    // order mark, valid UTF-8, one JSON value. None when there is no file, or when it is
    // damaged (then markDamaged() is done).
    std::optional<QJsonValue> read();
    // The file was read but its content is not what the store writes: it is kept aside before
    // the next write.
    void markDamaged(const QString& reason);

    // Writes `value` pretty-printed with sorted keys, mode 0600, replacing the file atomically,
    // after moving a damaged file aside. A failure is logged as an error and returned; the
    // caller keeps its data and writes again at its next change.
    FileIO::WriteResult write(const QJsonValue& value, const Json::WriteOptions& options = {});

    // ---- Strict readers of the fields the stores write ----

    // "2026-12-12T21:05:00Z" exactly: UTC, whole seconds, a trailing Z.
    static std::optional<QDateTime> date(const QJsonValue& value);
    // The time as the files store it: UTC, whole seconds.
    static QDateTime wholeSeconds(const QDateTime& time);
    // A new id: 8 lower-case hexadecimal digits from a random UUID.
    static QString newId();

private:
    QString where;
    QString label;
    // Why the file on disk is damaged, while it has not been moved aside yet.
    std::optional<QString> damaged;
};

} // namespace ixo

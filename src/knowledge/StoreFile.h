#pragma once

#include "base/FileIO.h"
#include "base/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

class Worker;

// The file of one of the stores (memory, places, automations, routine suggestions): read once
// when the store is made, rewritten whole after changes. A file that is there but cannot be
// read or decoded is never lost: the store starts empty, and before its first write replaces
// the file it is moved aside to "<name>.damaged-<UTC time>", logged once.
//
// Writes go to a disk worker once one is given (writeOn), so the main thread never waits for
// the disk to flush: the store's data is made into bytes at once, the worker writes them in
// the order they were handed in, and a write still queued when a newer one comes is dropped
// for it (only the newest content matters). Without a worker each write is done at once on
// the caller's thread. Outcomes come back to the main thread: written() waits for them. A
// file dropped with writes still queued waits for them, so a quit never loses a change.
// Main thread.
class StoreFile {
public:
    // Whether the file's folder is made, private (0700), before each write: for a file in a
    // folder of its own, which may have gone since the start.
    enum class Folder { Exists, MadePrivate };

    // `path` empty: no file; nothing is read or written.
    StoreFile(QString path, QString label, Folder folder = Folder::Exists);
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    const QString& path() const { return where; }

    // Hands the writes from now on to `disk`; none: each write is done at once, as before
    // any was given.
    void writeOn(std::shared_ptr<Worker> disk);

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
    // after moving a damaged file aside (here, on the caller's thread). A failure is logged as
    // an error, once, and is the outcome written() answers; the caller keeps its data and
    // writes again at its next change.
    void write(const QJsonValue& value, const Json::WriteOptions& options = {});
    // Waits until every write handed in so far is on disk or has failed, and answers the
    // outcome of the newest one done (a write dropped for a newer one ends with the newer
    // one's outcome, which carried its content). At once when nothing is pending; success
    // when nothing was ever written. The wait holds the file's shared state, not the file:
    // it ends even when the store is gone by then.
    QCoro::Task<FileIO::WriteResult> written() const;
    // The outcome of the newest write done so far (success while none is): what is on disk
    // unless writes are still pending.
    const FileIO::WriteResult& lastOutcome() const;
    // How many writes were handed in so far, for a caller that needs to know whether another
    // write went in after its own.
    quint64 writesHandedIn() const;

    // ---- Strict readers of the fields the stores write ----

    // "2026-12-12T21:05:00Z" exactly: UTC, whole seconds, a trailing Z.
    static std::optional<QDateTime> date(const QJsonValue& value);
    // The time as the files store it: UTC, whole seconds.
    static QDateTime wholeSeconds(const QDateTime& time);
    // A new id: 8 lower-case hexadecimal digits from a random UUID.
    static QString newId();

private:
    struct Shared;
    // The outcome once every write up to `number` is done.
    static QCoro::Task<FileIO::WriteResult> outcomeUpTo(std::shared_ptr<Shared> shared,
                                                        quint64 number);

    QString where;
    QString label;
    Folder folder;
    // Why the file on disk is damaged, while it has not been moved aside yet.
    std::optional<QString> damaged;
    std::shared_ptr<Worker> disk;
    // What the worker's jobs and their deliveries share with this file; they may outlive it.
    std::shared_ptr<Shared> shared;
};

} // namespace ixo

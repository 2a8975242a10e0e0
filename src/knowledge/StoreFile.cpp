#include "knowledge/StoreFile.h"

#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Worker.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

#include <mutex>
#include <utility>
#include <vector>

namespace ixo {

struct StoreFile::Shared {
    // ---- Main thread ----
    // Writes handed in so far, and the newest one done: every older one is done too, written
    // before it or dropped for a newer one.
    quint64 handedIn = 0;
    quint64 done = 0;
    FileIO::WriteResult outcome = FileIO::WriteResult::success();
    struct Waiter {
        quint64 upTo;
        std::shared_ptr<FileIO::WriteResult> answer;
        Completion landed;
    };
    std::vector<Waiter> waiters;

    // ---- Between the main thread and the worker, under `lock` ----
    struct Bytes {
        quint64 number;
        QByteArray data;
    };
    std::mutex lock;
    // The newest bytes no job has taken yet; while set, a job that will take them is queued.
    std::optional<Bytes> next;

    // Write `number` is done with `result`: the waits it ends are resumed.
    void land(quint64 number, const FileIO::WriteResult& result) {
        if (number <= done) return;
        done = number;
        outcome = result;
        std::vector<Waiter> ready;
        std::vector<Waiter> still;
        for (Waiter& waiter : waiters)
            (waiter.upTo <= number ? ready : still).push_back(std::move(waiter));
        waiters = std::move(still);
        for (Waiter& waiter : ready) {
            *waiter.answer = result;
            waiter.landed.complete();
        }
    }
};

namespace {

// The write itself, on whichever thread does it; a failure is logged there, once.
FileIO::WriteResult commit(const QString& path, const QString& label, StoreFile::Folder folder,
                           const QByteArray& data) {
    FileIO::WriteResult written = FileIO::WriteResult::success();
    if (folder == StoreFile::Folder::MadePrivate)
        written = FileIO::ensurePrivateFolder(QFileInfo(path).absolutePath());
    if (written) written = FileIO::writeAtomically(path, data, FileIO::PrivateFile);
    if (!written) Log::error(label + QStringLiteral(": ") + written.error);
    return written;
}

} // namespace

StoreFile::StoreFile(QString path, QString label, Folder folder)
    : where(std::move(path)), label(std::move(label)), folder(folder),
      shared(std::make_shared<Shared>()) {}

StoreFile::~StoreFile() {
    // A worker drops the jobs it has not started when it goes itself, which at a quit may be
    // soon after: the writes still queued are done before the store goes.
    if (disk && shared->done < shared->handedIn) disk->sync([] {});
}

void StoreFile::writeOn(std::shared_ptr<Worker> worker) {
    disk = std::move(worker);
}

std::optional<QJsonValue> StoreFile::read() {
    if (where.isEmpty()) return std::nullopt;
    const QFileInfo info(where);
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    const std::optional<QByteArray> bytes = FileIO::readRegularFile(where, maxBytes);
    if (!bytes) {
        markDamaged(info.isSymLink() || !info.isFile() ? QStringLiteral("it is not a regular file")
                    : info.size() > maxBytes           ? QStringLiteral("it is too large")
                                                       : QStringLiteral("it cannot be read"));
        return std::nullopt;
    }
    if (bytes->startsWith("\xEF\xBB\xBF")) {
        markDamaged(QStringLiteral("it starts with a byte order mark"));
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) {
        markDamaged(QStringLiteral("it is not UTF-8"));
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        markDamaged(QStringLiteral("it is not JSON (") + error.errorString() + QLatin1Char(')'));
        return std::nullopt;
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void StoreFile::markDamaged(const QString& reason) {
    if (!where.isEmpty()) damaged = reason;
}

void StoreFile::write(const QJsonValue& value, const Json::WriteOptions& options) {
    if (where.isEmpty()) return;
    const quint64 number = ++shared->handedIn;
    // Only before the first write: no write of this file is pending while it is damaged.
    if (damaged) {
        // Moved, not copied: the file is about to be replaced, and a copy left behind on every
        // launch until then would pile up.
        const FileIO::KeptAside aside = FileIO::keepAside(where);
        if (!aside) {
            const QString error = QStringLiteral("%1: could not keep the damaged %2 aside (%3); "
                                                 "not saving over it")
                                      .arg(label, QFileInfo(where).fileName(), aside.error);
            Log::error(error);
            shared->land(number, FileIO::WriteResult::failure(error));
            return;
        }
        Log::info(QStringLiteral("%1: %2 was damaged (%3); kept it as %4 and started afresh")
                      .arg(label, QFileInfo(where).fileName(), *damaged,
                           QFileInfo(aside.path).fileName()));
        damaged.reset();
    }
    QByteArray data = Json::pretty(value, options);
    if (!disk) {
        shared->land(number, commit(where, label, folder, data));
        return;
    }
    bool queueJob = false;
    {
        const std::lock_guard<std::mutex> hold(shared->lock);
        // A job still queued takes these bytes in place of the older ones it was queued for.
        queueJob = !shared->next;
        shared->next = Shared::Bytes{number, std::move(data)};
    }
    if (!queueJob) return;
    // The job runs on the worker, so the worker is there for its delivery to the main thread.
    disk->post(
        [shared = shared, path = where, label = label, folder = folder, worker = disk.get()] {
            std::optional<Shared::Bytes> bytes;
            {
                const std::lock_guard<std::mutex> hold(shared->lock);
                bytes = std::exchange(shared->next, std::nullopt);
            }
            if (!bytes) return;
            const FileIO::WriteResult result = commit(path, label, folder, bytes->data);
            worker->toMainThread(
                [shared, number = bytes->number, result] { shared->land(number, result); });
        });
}

QCoro::Task<FileIO::WriteResult> StoreFile::written() const {
    return outcomeUpTo(shared, shared->handedIn);
}

QCoro::Task<FileIO::WriteResult> StoreFile::outcomeUpTo(std::shared_ptr<Shared> shared,
                                                        quint64 number) {
    if (shared->done >= number) {
        FileIO::WriteResult now = shared->outcome;
        co_return now;
    }
    auto answer = std::make_shared<FileIO::WriteResult>();
    Completion landed;
    shared->waiters.push_back(Shared::Waiter{number, answer, landed});
    co_await landed;
    FileIO::WriteResult result = *answer;
    co_return result;
}

const FileIO::WriteResult& StoreFile::lastOutcome() const {
    return shared->outcome;
}

quint64 StoreFile::writesHandedIn() const {
    return shared->handedIn;
}

std::optional<QDateTime> StoreFile::date(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    const QString text = value.toString();
    if (!shape.match(text).hasMatch()) return std::nullopt;
    return Json::parseIsoDate(text);
}

QDateTime StoreFile::wholeSeconds(const QDateTime& time) {
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

QString StoreFile::newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

} // namespace ixo

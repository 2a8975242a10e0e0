#include "base/SettingsFile.h"

#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <optional>

namespace ixo {

struct SettingsFile::Shared {
    std::shared_ptr<QSettings> file;
    QString name;
    // Main thread only.
    std::function<void()> failed;
    std::function<void(const QString&)> keptAside;
    // Changes handed to the worker and not yet set in the file.
    std::atomic<int> queued{0};
};

namespace {

void apply(QSettings& file, const QString& key, const QVariant& value) {
    if (value.isValid())
        file.setValue(key, value);
    else
        file.remove(key);
}

// Qt's lock file holds a process id and two names.
constexpr qint64 maxLockBytes = 4096;

QString lockName(const QString& path) {
    return path + QStringLiteral(".lock");
}

// Why the settings file at `path` cannot be handed to Qt: neither a regular file of at most
// maxBytes nor a link to one the user owns (see fileAt()); none when it can.
std::optional<QString> unfitSettings(const QString& path) {
    if (const std::optional<FileIO::LinkedFile> linked =
            FileIO::linkedFile(path, SettingsFile::maxBytes))
        return *linked ? std::nullopt : std::optional<QString>(linked->unfit);
    return FileIO::unfitFile(path, SettingsFile::maxBytes);
}

// Qt makes its lock file itself: only a small regular file of its own is fit.
std::optional<QString> unfitLock(const QString& path) {
    if (auto why = FileIO::unfitFile(lockName(path), maxLockBytes))
        return QStringLiteral("its lock file: ") + *why;
    return std::nullopt;
}

// Why the settings file at `path`, or the lock file beside it, cannot be handed to Qt; none
// when both can.
std::optional<QString> unfit(const QString& path) {
    if (auto why = unfitSettings(path)) return why;
    return unfitLock(path);
}

// The file the settings at `path` are kept in: the one a link there leads to when the user
// keeps it elsewhere, else `path`. Qt is handed that file, so that its lock file and the
// temporary file of each save are made beside it and the save replaces it, not the link.
QString fileAt(const QString& path) {
    const std::optional<FileIO::LinkedFile> linked =
        FileIO::linkedFile(path, SettingsFile::maxBytes);
    return linked && *linked ? linked->target : path;
}

enum class Fitness { Fit, MovedAside, Unfit };

// Moves what keeps `path` from being handed to Qt aside, logged; Unfit when something unfit
// stays (then nothing may read or write it). `keptAs`, when given, hears where the settings
// file itself went.
Fitness makeFit(const QString& path, const char* after, QString* keptAs = nullptr) {
    const std::optional<QString> why = unfit(path);
    if (!why) return Fitness::Fit;
    const QString name = QDir::toNativeSeparators(path);
    Fitness made = Fitness::MovedAside;
    for (const QString& each : {path, lockName(path)}) {
        const bool whole = each == path;
        if (!(whole ? unfitSettings(path) : unfitLock(path))) continue;
        const FileIO::KeptAside aside = FileIO::keepAside(each);
        if (aside) {
            Log::info(QStringLiteral("The settings file %1 could not be used (%2); kept %3 as "
                                     "%4 and %5")
                          .arg(name, *why, QFileInfo(each).fileName(),
                               QFileInfo(aside.path).fileName(), QLatin1String(after)));
            if (whole && keptAs) *keptAs = aside.path;
            continue;
        }
        Log::error(QStringLiteral("The settings file %1 could not be used (%2) nor moved aside "
                                  "(%3); the settings are neither read from nor saved to it")
                       .arg(name, *why, aside.error));
        made = Fitness::Unfit;
    }
    return made;
}

// Writes the file and flushes it to the disk; false when that failed. `values`: every key
// the file should hold, written whole when the file had to be moved aside first (`keptAs` then
// says where it went).
bool flushed(QSettings& file, const QVariantMap& values, QString& keptAs) {
    const QString path = file.fileName();
    if (!path.isEmpty()) {
        const Fitness fitness = makeFit(path, "saved the settings afresh", &keptAs);
        if (fitness == Fitness::Unfit) return false;
        if (fitness == Fitness::MovedAside) {
            // Qt now finds no file and writes only what it was told since it last read one.
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                file.setValue(it.key(), it.value());
        }
    }
    file.sync();
    return file.status() != QSettings::AccessError;
}

} // namespace

std::unique_ptr<QSettings> SettingsFile::open(const QString& path, Unfit unfitFile,
                                              QString* keptAs) {
    const QString file = fileAt(path);
    if (unfitFile == Unfit::Left) {
        if (const std::optional<QString> why = unfit(file)) {
            Log::info(QStringLiteral("The settings file %1 was not read: %2")
                          .arg(QDir::toNativeSeparators(path), *why));
            return std::make_unique<QSettings>(QString(), QSettings::NativeFormat);
        }
    } else if (makeFit(file, "started with the defaults", keptAs) == Fitness::Unfit) {
        return std::make_unique<QSettings>(QString(), QSettings::NativeFormat);
    }
    return std::make_unique<QSettings>(file, QSettings::NativeFormat);
}

SettingsFile::SettingsFile(std::shared_ptr<QSettings> file) : shared(std::make_shared<Shared>()) {
    if (!file) return;
    shared->name = file->fileName();
    for (const QString& key : file->allKeys())
        values.insert(key, file->value(key));
    shared->file = std::move(file);
}

SettingsFile::~SettingsFile() {
    if (!disk) return;
    shared->failed = nullptr;
    shared->keptAside = nullptr;
    // The file goes on the worker, which has been its thread since writeOn(), once the changes
    // queued before it are written.
    disk->sync([last = std::move(shared)]() mutable { last.reset(); });
}

void SettingsFile::writeOn(std::shared_ptr<Worker> worker) {
    if (!worker || disk || !shared->file) return;
    // QSettings answers its own change events by writing the file on its thread, so that
    // thread is the worker's. The worker runs no event loop: the writes after each change here
    // are the only ones, and the events are dropped (below).
    QThread* thread = nullptr;
    worker->sync([&thread] { thread = QThread::currentThread(); });
    shared->file->moveToThread(thread);
    disk = std::move(worker);
}

QString SettingsFile::fileName() const {
    return shared ? shared->name : QString();
}

bool SettingsFile::contains(const QString& key) const {
    return values.contains(key);
}

QVariant SettingsFile::value(const QString& key) const {
    return values.value(key);
}

void SettingsFile::setValue(const QString& key, const QVariant& value) {
    if (!shared->file) return;
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
    if (!disk) {
        apply(*shared->file, key, value);
        QString keptAs;
        const bool ok = flushed(*shared->file, values, keptAs);
        if (!keptAs.isEmpty() && shared->keptAside) shared->keptAside(keptAs);
        if (!ok && shared->failed) shared->failed();
        return;
    }
    ++shared->queued;
    disk->post([state = shared, worker = disk.get(), key, value, all = values] {
        QSettings& file = *state->file;
        apply(file, key, value);
        // Only the last of the changes queued together flushes the file.
        if (--state->queued > 0) return;
        QString keptAs;
        const bool ok = flushed(file, all, keptAs);
        QCoreApplication::removePostedEvents(&file, QEvent::UpdateRequest);
        if (ok && keptAs.isEmpty()) return;
        worker->toMainThread([weak = std::weak_ptr<Shared>(state), ok, keptAs] {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (!alive) return;
            if (!keptAs.isEmpty() && alive->keptAside) alive->keptAside(keptAs);
            if (!ok && alive->failed) alive->failed();
        });
    });
}

void SettingsFile::onWriteFailure(std::function<void()> failed) {
    shared->failed = std::move(failed);
}

void SettingsFile::onKeptAside(std::function<void(const QString& keptAs)> kept) {
    shared->keptAside = std::move(kept);
}

void SettingsFile::flush() {
    if (disk) disk->sync([] {});
}

void SettingsFile::afterChanges(std::function<void()> job) {
    if (disk)
        disk->post(std::move(job));
    else
        job();
}

} // namespace ixo

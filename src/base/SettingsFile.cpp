#include "base/SettingsFile.h"

#include "base/Worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QThread>

#include <atomic>

namespace ixo {

struct SettingsFile::Shared {
    std::shared_ptr<QSettings> file;
    QString name;
    // Main thread only.
    std::function<void()> failed;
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

// Writes the file and flushes it to the disk; false when that failed.
bool flushed(QSettings& file) {
    file.sync();
    return file.status() != QSettings::AccessError;
}

} // namespace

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
        if (!flushed(*shared->file) && shared->failed) shared->failed();
        return;
    }
    ++shared->queued;
    disk->post([state = shared, worker = disk.get(), key, value] {
        QSettings& file = *state->file;
        apply(file, key, value);
        // Only the last of the changes queued together flushes the file.
        if (--state->queued > 0) return;
        const bool ok = flushed(file);
        QCoreApplication::removePostedEvents(&file, QEvent::UpdateRequest);
        if (ok) return;
        worker->toMainThread([weak = std::weak_ptr<Shared>(state)] {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (alive && alive->failed) alive->failed();
        });
    });
}

void SettingsFile::onWriteFailure(std::function<void()> failed) {
    shared->failed = std::move(failed);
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

#include "base/SettingsFile.h"

#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "base/SerialQueue.h"
#include "base/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace ixo {

struct SettingsFile::Shared {
    // The name the settings were asked for (a link stays a link: it is followed at each save).
    QString name;
    bool writable = false;
    // Main thread only.
    std::function<void(const SaveFailure&)> failed;
    std::function<void(const QString&)> keptAside;
    // Changes handed to the worker and not yet saved in the file.
    std::atomic<int> queued{0};
    // The changes not saved yet, an invalid value for a key removed: kept through a failed
    // save, so that the next one (or the last, at quit) still brings them. Where the saves run.
    QVariantMap unsaved;
};

namespace {

// The name a QSettings of open() was asked for, when Qt was handed another (the file a link
// leads to) or none (a link whose file is away).
constexpr const char* pathProperty = "ixoSettingsPath";
// Why open() went on without the file's keys.
constexpr const char* unreadProperty = "ixoSettingsUnread";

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
            Log::info(QStringLiteral("The settings file "), Log::Private(name),
                      QStringLiteral(" could not be used (%1); kept %2 as %3 and %4")
                          .arg(*why, QFileInfo(each).fileName(), QFileInfo(aside.path).fileName(),
                               QLatin1String(after)));
            if (whole && keptAs) *keptAs = aside.path;
            continue;
        }
        Log::error(QStringLiteral("The settings file "), Log::Private(name),
                   QStringLiteral(" could not be used (%1) nor moved aside (%2); the settings "
                                  "are neither read from nor saved to it")
                       .arg(*why, aside.error));
        made = Fitness::Unfit;
    }
    return made;
}

// The file's text with `changes` made in it (or, `whole`, holding `values` alone), in Qt's
// format: Qt reads and writes a private copy, never the user's file, so it neither waits on
// what stands at the user's name nor holds its global settings lock for the user's disk.
std::optional<QByteArray> merged(const QByteArray& text, const QVariantMap& changes,
                                 const QVariantMap& values, bool whole) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) return std::nullopt;
    const QString copy = scratch.filePath(QStringLiteral("settings.conf"));
    if (!whole) {
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return std::nullopt;
    }
    {
        QSettings file(copy, QSettings::NativeFormat);
        file.setFallbacksEnabled(false);
        if (whole) {
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                file.setValue(it.key(), it.value());
        } else {
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                apply(file, it.key(), it.value());
        }
        file.sync();
        if (file.status() != QSettings::NoError) return std::nullopt;
    }
    return FileIO::readRegularFile(copy, SettingsFile::maxBytes);
}

struct Saved {
    bool ok = false;
    // Where something unfit found at the name went.
    QString keptAs;
    SettingsFile::SaveFailure failure;
};

Saved failedSave(const QString& name, const QString& why,
                 FileIO::WriteResult::Cause cause = FileIO::WriteResult::Cause::other) {
    return {false, {}, {QDir::toNativeSeparators(name), why, cause}};
}

// Saves `changes` in the settings file `name`: the file is read once (checked on what was
// opened), the changes made in its text and the whole replaced at once, so other keys and other
// programs' changes stay. A link of the user's is followed to the file it leads to, and left
// as it is when that is not there for now: the save fails and the changes wait for the next.
// Anything unfit at the name (a FIFO, folder, device, oversized file, a link of the user's to
// any of them) is moved aside and `values` written whole.
Saved save(const QString& name, const QVariantMap& changes, const QVariantMap& values) {
    if (name.isEmpty()) return failedSave(name, QStringLiteral("there is no settings file"));
    QString file = name;
    QFileDevice::Permissions mode = FileIO::SharedFile;
    Saved saved;
    bool whole = false;
    if (const auto linked = FileIO::linkedFile(name, SettingsFile::maxBytes)) {
        if (*linked) {
            file = linked->target;
            mode = linked->mode;
        } else if (linked->missing || linked->othersLink) {
            return failedSave(name, linked->missing
                                        ? QStringLiteral("the file its link leads to is not there")
                                        : QStringLiteral("its link was made by another user"));
        }
    }
    FileIO::OwnFile current = FileIO::readOwnFile(file, SettingsFile::maxBytes);
    switch (current.state) {
    case FileIO::OwnFile::State::Read:
        mode = current.mode;
        break;
    case FileIO::OwnFile::State::Missing:
        // A new user has no settings folder yet; Qt made it at the first save, and so do we.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return failedSave(name, QStringLiteral("its folder could not be made"));
        whole = true;
        break;
    case FileIO::OwnFile::State::Failed:
        return failedSave(name, current.why);
    case FileIO::OwnFile::State::Unfit: {
        // Set aside what stands at the name the user sees (the link, never what it leads to).
        const FileIO::KeptAside aside = FileIO::keepAside(name);
        if (!aside) return failedSave(name, aside.error);
        Log::info(
            QStringLiteral("The settings file "), Log::Private(QDir::toNativeSeparators(name)),
            QStringLiteral(" could not be used (%1); kept %2 as %3 and saved the settings "
                           "afresh")
                .arg(current.why, QFileInfo(name).fileName(), QFileInfo(aside.path).fileName()));
        saved.keptAs = aside.path;
        file = name;
        whole = true;
        break;
    }
    }
    // Qt's lock file is not used here, but a FIFO or link at its name would hold any QSettings
    // another program or tool makes over the file.
    if (const auto why = unfitLock(file)) {
        if (const FileIO::KeptAside aside = FileIO::keepAside(lockName(file)))
            Log::info(QStringLiteral("The settings file "),
                      Log::Private(QDir::toNativeSeparators(name)),
                      QStringLiteral(" could not be used (%1); kept %2 as %3")
                          .arg(*why, QFileInfo(lockName(file)).fileName(),
                               QFileInfo(aside.path).fileName()));
    }
    const std::optional<QByteArray> text = merged(current.data, changes, values, whole);
    if (!text) return failedSave(name, QStringLiteral("its text could not be made"));
    const FileIO::WriteResult written = FileIO::writeAtomically(file, *text, mode);
    if (!written) {
        saved.failure = {QDir::toNativeSeparators(name), written.reason, written.cause};
        return saved;
    }
    saved.ok = true;
    return saved;
}

// What open() found at the settings' name, read on a thread of its own.
struct Found {
    // The file's text; empty for none.
    QByteArray text;
    // Whether the saves may go to the name (nothing unfit stays there).
    bool writable = true;
    // Why the file's keys were not read though they may be there; empty when they were.
    QString unread;
    // Where the file went when it was moved aside.
    QString keptAs;
};

std::mutex beforeReadGuard;

std::function<void(const QString&)>& beforeRead() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// The settings' name checked, what is unfit there moved aside (or left), and the file read
// through its descriptor. `goOn` says whether the start still waits for this: nothing is moved
// once it went on without it.
Found examine(const QString& path, SettingsFile::Unfit unfitFile,
              const std::function<bool()>& goOn) {
    const QString name = QDir::toNativeSeparators(path);
    // The user's link whose file is away for now (a volume not mounted yet, a dotfiles tool
    // re-linking) stays as it is: nothing is read, and the saves reach the file once it is back.
    if (const auto linked = FileIO::linkedFile(path, SettingsFile::maxBytes);
        linked && linked->missing) {
        Log::info(QStringLiteral("The settings file "), Log::Private(name),
                  QStringLiteral(" is a link to a file that is not there; the settings start "
                                 "from their defaults, and are saved there once it is back"));
        return {{}, true, QStringLiteral("it is a link to a file that is not there"), {}};
    }
    const QString file = fileAt(path);
    const auto check = [&](Found& found) {
        if (unfitFile == SettingsFile::Unfit::Left) {
            if (const std::optional<QString> why = unfit(file)) {
                Log::info(QStringLiteral("The settings file "), Log::Private(name),
                          QStringLiteral(" was not read: ") + *why);
                found.writable = false;
                return false;
            }
            return true;
        }
        if (!unfit(file) || !goOn()) return true;
        if (makeFit(file, "started with the defaults", &found.keptAs) == Fitness::Unfit) {
            found.writable = false;
            return false;
        }
        return true;
    };
    Found found;
    if (!check(found)) return found;
    {
        const std::lock_guard lock(beforeReadGuard);
        if (beforeRead()) beforeRead()(file);
    }
    FileIO::OwnFile read = FileIO::readOwnFile(file, SettingsFile::maxBytes);
    switch (read.state) {
    case FileIO::OwnFile::State::Read:
        found.text = std::move(read.data);
        return found;
    case FileIO::OwnFile::State::Missing:
        // A new user, or a file moved aside above.
        return found;
    case FileIO::OwnFile::State::Failed:
        Log::info(QStringLiteral("The settings file "), Log::Private(name),
                  QStringLiteral(" could not be read (%1); the settings start from their defaults")
                      .arg(read.why));
        found.unread = read.why;
        return found;
    case FileIO::OwnFile::State::Unfit:
        break;
    }
    // Something unfit was put in the file's place since it was checked: met as the check
    // meets it, and never read.
    if (!check(found)) return found;
    if (found.keptAs.isEmpty()) {
        Log::info(QStringLiteral("The settings file "), Log::Private(name),
                  QStringLiteral(" changed while it was read (%1); the settings start from their "
                                 "defaults")
                      .arg(read.why));
        found.unread = read.why;
    }
    return found;
}

// A read of the settings still under way, shared by the thread that makes it and open().
struct Reading {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool late = false;
    // The start went on without it.
    bool abandoned = false;
    Found found;
};

std::mutex readingsGuard;

// The reads that outlived their bound, by name, until they end.
std::map<QString, std::weak_ptr<Reading>>& lateReads() {
    static std::map<QString, std::weak_ptr<Reading>> reads;
    return reads;
}

// Where the bound of each read runs out.
SerialQueue& boundQueue() {
    static SerialQueue queue(QStringLiteral("settings read bound"));
    return queue;
}

Found lateRead(const QString& path, const QString& why) {
    Log::info(QStringLiteral("The settings file "), Log::Private(QDir::toNativeSeparators(path)),
              QLatin1Char(' ') + why +
                  QStringLiteral("; the settings start from their defaults, and the file stays "
                                 "as it is"));
    return {{}, true, QStringLiteral("it took too long to read"), {}};
}

// examine() on a thread of its own, waited for at most readBoundMs: a disk that does not answer
// (a network home, a FIFO or device that blocks) holds that thread, never the caller.
Found readBounded(const QString& path, SettingsFile::Unfit unfitFile) {
    {
        const std::lock_guard lock(readingsGuard);
        const auto it = lateReads().find(path);
        if (it != lateReads().end()) {
            if (!it->second.expired())
                return lateRead(path, QStringLiteral("is still being read since an earlier try"));
            lateReads().erase(it);
        }
    }
    const auto reading = std::make_shared<Reading>();
    // The bound is armed before the read starts, so that it covers the whole of it.
    const Clock::TimerId bound = Clock::instance().scheduleOn(
        boundQueue(), std::chrono::milliseconds(SettingsFile::readBoundMs), [reading] {
            {
                const std::lock_guard lock(reading->mutex);
                reading->late = true;
            }
            reading->changed.notify_all();
        });
    std::thread([reading, path, unfitFile] {
        Found found = examine(path, unfitFile, [&reading] {
            const std::lock_guard lock(reading->mutex);
            return !reading->abandoned;
        });
        {
            const std::lock_guard lock(reading->mutex);
            reading->found = std::move(found);
            reading->done = true;
        }
        reading->changed.notify_all();
    }).detach();
    std::unique_lock lock(reading->mutex);
    reading->changed.wait(lock, [&reading] { return reading->done || reading->late; });
    Clock::instance().cancelOn(bound);
    if (reading->done) return std::move(reading->found);
    reading->abandoned = true;
    lock.unlock();
    {
        const std::lock_guard registry(readingsGuard);
        lateReads()[path] = reading;
    }
    return lateRead(path, QStringLiteral("did not answer within %1 ms")
                              .arg(QString::number(SettingsFile::readBoundMs)));
}

// A QSettings over a private copy of `text`, which goes with it: Qt reads the copy, never the
// user's file, and what is written to it stays there.
std::unique_ptr<QSettings> copyOf(const QByteArray& text) {
    struct Copy : QObject {
        QTemporaryDir folder;
    };
    auto copy = std::make_unique<Copy>();
    const QString name = copy->folder.filePath(QStringLiteral("settings.conf"));
    QFile file(name);
    if (!copy->folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(text) != text.size()) {
        Log::error(QStringLiteral("Could not make a private copy of the settings: "),
                   Log::Private(file.errorString()));
        return std::make_unique<QSettings>(QString(), QSettings::NativeFormat);
    }
    file.close();
    auto settings = std::make_unique<QSettings>(name, QSettings::NativeFormat);
    copy.release()->setParent(settings.get());
    return settings;
}

} // namespace

std::unique_ptr<QSettings> SettingsFile::open(const QString& path, Unfit unfitFile,
                                              QString* keptAs) {
    const Found found = readBounded(path, unfitFile);
    if (keptAs && !found.keptAs.isEmpty()) *keptAs = found.keptAs;
    if (!found.unread.isEmpty()) {
        // Qt is handed no file: a direct write to it fails, and only the saves of a
        // SettingsFile, which read the file again first, reach it.
        auto settings = std::make_unique<QSettings>(QString(), QSettings::NativeFormat);
        settings->setProperty(pathProperty, found.writable ? path : QString());
        settings->setProperty(unreadProperty, found.unread);
        return settings;
    }
    if (!found.writable) return std::make_unique<QSettings>(QString(), QSettings::NativeFormat);
    std::unique_ptr<QSettings> settings = copyOf(found.text);
    settings->setProperty(pathProperty, path);
    return settings;
}

QString SettingsFile::pathOf(const QSettings& store) {
    const QVariant asked = store.property(pathProperty);
    return asked.isValid() ? asked.toString() : store.fileName();
}

QString SettingsFile::unread(const QSettings& store) {
    return store.property(unreadProperty).toString();
}

void SettingsFile::setBeforeRead(std::function<void(const QString& file)> hook) {
    const std::lock_guard lock(beforeReadGuard);
    beforeRead() = std::move(hook);
}

std::optional<SettingsFile::SaveFailure> SettingsFile::write(QSettings& store,
                                                             const QVariantMap& changes) {
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        apply(store, it.key(), it.value());
    QVariantMap all;
    for (const QString& key : store.allKeys())
        all.insert(key, store.value(key));
    const Saved saved = save(pathOf(store), changes, all);
    if (saved.ok) return std::nullopt;
    return saved.failure;
}

SettingsFile::SettingsFile(std::shared_ptr<QSettings> file) : shared(std::make_shared<Shared>()) {
    if (!file) return;
    shared->name = pathOf(*file);
    shared->writable = !shared->name.isEmpty();
    for (const QString& key : file->allKeys())
        values.insert(key, file->value(key));
}

SettingsFile::~SettingsFile() {
    if (!disk) return;
    shared->failed = nullptr;
    shared->keptAside = nullptr;
    // Waits for the changes still on their way, and tries once more those a failed save kept:
    // none is lost at quit. A save that hangs is bounded by the quit's own deadline.
    disk->sync([last = std::move(shared), all = values]() mutable {
        if (!last->unsaved.isEmpty()) save(last->name, last->unsaved, all);
        last.reset();
    });
}

void SettingsFile::writeOn(std::shared_ptr<Worker> worker) {
    if (!worker || disk || !shared->writable) return;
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
    if (!shared->writable) return;
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
    const auto saveNow = [](Shared& state, const QVariantMap& all) {
        const Saved saved = save(state.name, state.unsaved, all);
        if (saved.ok) state.unsaved.clear();
        return saved;
    };
    if (!disk) {
        shared->unsaved.insert(key, value);
        const Saved saved = saveNow(*shared, values);
        if (!saved.keptAs.isEmpty() && shared->keptAside) shared->keptAside(saved.keptAs);
        if (!saved.ok && shared->failed) shared->failed(saved.failure);
        return;
    }
    ++shared->queued;
    disk->post([state = shared, worker = disk.get(), key, value, all = values, saveNow] {
        state->unsaved.insert(key, value);
        // Only the last of the changes queued together saves the file.
        if (--state->queued > 0) return;
        const Saved saved = saveNow(*state, all);
        if (saved.ok && saved.keptAs.isEmpty()) return;
        worker->toMainThread([weak = std::weak_ptr<Shared>(state), saved] {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (!alive) return;
            if (!saved.keptAs.isEmpty() && alive->keptAside) alive->keptAside(saved.keptAs);
            if (!saved.ok && alive->failed) alive->failed(saved.failure);
        });
    });
}

void SettingsFile::onWriteFailure(std::function<void()> failed) {
    onWriteFailure([failed = std::move(failed)](const SaveFailure&) {
        if (failed) failed();
    });
}

void SettingsFile::onWriteFailure(std::function<void(const SaveFailure&)> failed) {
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

#include "base/SettingsFile.h"

#include "base/FileIO.h"
#include "base/Log.h"
#include "base/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <optional>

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
        Log::info(QStringLiteral("The settings file %1 could not be used (%2); kept %3 as %4 and "
                                 "saved the settings afresh")
                      .arg(QDir::toNativeSeparators(name), current.why, QFileInfo(name).fileName(),
                           QFileInfo(aside.path).fileName()));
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
            Log::info(QStringLiteral("The settings file %1 could not be used (%2); kept %3 as %4")
                          .arg(QDir::toNativeSeparators(name), *why,
                               QFileInfo(lockName(file)).fileName(),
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

} // namespace

std::unique_ptr<QSettings> SettingsFile::open(const QString& path, Unfit unfitFile,
                                              QString* keptAs) {
    const auto asked = [&path](std::unique_ptr<QSettings> settings) {
        settings->setProperty(pathProperty, path);
        return settings;
    };
    // The user's link whose file is away for now (a volume not mounted yet, a dotfiles tool
    // re-linking) stays as it is: nothing is read, and the saves reach the file once it is back.
    if (const auto linked = FileIO::linkedFile(path, SettingsFile::maxBytes);
        linked && linked->missing) {
        Log::info(QStringLiteral("The settings file %1 is a link to a file that is not there; "
                                 "the settings start from their defaults, and are saved there "
                                 "once it is back")
                      .arg(QDir::toNativeSeparators(path)));
        return asked(std::make_unique<QSettings>(QString(), QSettings::NativeFormat));
    }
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
    return asked(std::make_unique<QSettings>(file, QSettings::NativeFormat));
}

SettingsFile::SettingsFile(std::shared_ptr<QSettings> file) : shared(std::make_shared<Shared>()) {
    if (!file) return;
    const QVariant asked = file->property(pathProperty);
    shared->name = asked.isValid() ? asked.toString() : file->fileName();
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

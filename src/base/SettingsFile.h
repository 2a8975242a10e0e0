#pragma once

#include "base/FileIO.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QSettings;

namespace ixo {

class Worker;

// A settings file (QSettings) that the main thread reads and changes without waiting for the
// disk. Every key is read when the object is made and read back from memory after. A change is
// made in memory at once and then written to the file and flushed: by the caller itself, or,
// once the object is handed a worker, by that worker in the order the changes were made while
// the main thread carries on. A burst of changes handed to the worker is flushed once, after
// the last. Objects over the same file keep each to their own keys. Main thread only.
//
// Qt reads a settings file whole as its QSettings is made, waits on a FIFO in its place, and
// writes through a link to the link's target; so the file is checked before open() hands it to
// Qt: anything at its name but a regular file of at most maxBytes, or a link of the user's to
// one they own, is moved aside, as the stores' damaged files are. The saves here never let Qt
// at the file: each reads it once, checked on what was opened, makes the changes in a private
// copy and replaces the file whole (see save below), so no save waits on a FIFO swapped in, and
// the main thread never waits on Qt's lock for the user's disk.
class SettingsFile {
public:
    // Far more than any settings file of ours holds; a larger one is damaged.
    static constexpr qint64 maxBytes = 1024 * 1024;

    // What open() does with something unfit at the name: moves it aside (a file of ours), or
    // leaves it and reads nothing (another program's).
    enum class Unfit { KeptAside, Left };

    // A QSettings over the file `path` in the native format, made once the name holds a
    // regular file of at most maxBytes or nothing (so that Qt neither waits, nor reads without
    // bound). A link there that ends at such a file the user owns (FileIO::linkedFile: settings
    // kept with the user's dotfiles) is followed: the QSettings is over that file, so each save
    // replaces it in its own folder and the link stays. Anything else (a link elsewhere, FIFO,
    // device, folder, an oversized file) is moved aside to "<name>.damaged-<UTC time>" and
    // logged, the settings start empty, and `keptAs`, when given, is set to where it went; so
    // is anything but a small regular file at the name of Qt's lock file beside it (`keptAs`
    // untouched: the settings are still read). When it is left, or cannot be moved, the
    // QSettings has no file: it reads nothing and every write fails.
    //
    // A link of the user's whose file is not there (a volume not mounted yet, a dotfiles tool
    // re-linking) is never moved: the settings start from their defaults, the QSettings has no
    // file, and a SettingsFile made over it saves through the link once the file is back.
    static std::unique_ptr<QSettings> open(const QString& path, Unfit unfit = Unfit::KeptAside,
                                           QString* keptAs = nullptr);

    // Where a save could not be made, and why, for the user.
    struct SaveFailure {
        // The settings file's name, as the user sees it.
        QString where;
        // The reason alone ("Permission denied", "the file its link leads to is not there").
        QString why;
        FileIO::WriteResult::Cause cause = FileIO::WriteResult::Cause::other;
    };

    // Reads every key of `file` (and its name: the one open() was asked for); a null file
    // holds nothing and writes nothing. `file` is not kept.
    explicit SettingsFile(std::shared_ptr<QSettings> file);
    // Waits for the changes still on their way to the file, and tries once more those a failed
    // save kept: none is lost at quit.
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // From now on `disk` saves the changes.
    void writeOn(std::shared_ptr<Worker> disk);

    // The path of the file; empty without one.
    QString fileName() const;
    bool contains(const QString& key) const;
    // The value the file held, or the one last set; invalid when there is none.
    QVariant value(const QString& key) const;
    // Sets `key` to `value`; an invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);
    // Called on the main thread each time changes could not be written to the file; with a
    // worker, after the change was made in memory and setValue() returned. The changes are kept
    // and saved with the next one.
    void onWriteFailure(std::function<void()> failed);
    void onWriteFailure(std::function<void(const SaveFailure&)> failed);
    // Called on the main thread with where the file went each time something unfit found in
    // its place at a write was moved aside (the keys were then all written afresh).
    void onKeptAside(std::function<void(const QString& keptAs)> kept);
    // Waits until every change made so far is in the file; at once without a worker.
    void flush();
    // Runs `job` where the changes are written, after those made so far: on the worker once
    // there is one, else at once. For a file kept in step with the settings.
    void afterChanges(std::function<void()> job);

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Worker> disk;
    QVariantMap values;
};

} // namespace ixo

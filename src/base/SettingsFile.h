#pragma once

#include "base/FileIO.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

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
// writes through a link to the link's target; so Qt is never handed the user's file. open()
// checks the name, then reads the file through its descriptor (FileIO::readOwnFile: a regular
// file of the user's, at most maxBytes, never waiting on a FIFO swapped in after the check), on
// a thread of its own and for at most readBoundMs (on Clock), and hands Qt a private copy of
// what it read.
// The saves never let Qt at the file either: each reads it once, checked on what was opened,
// makes the changes in a private copy and replaces the file whole (see save below), so no save
// waits on a FIFO swapped in, and the main thread never waits on Qt's lock for the user's disk.
class SettingsFile {
public:
    // Far more than any settings file of ours holds; a larger one is damaged.
    static constexpr qint64 maxBytes = 1024 * 1024;
    // How long open() waits for the file: a settings file on a network home answers well within
    // it, and a disk that takes longer (or never answers) does not hold the start.
    static constexpr int readBoundMs = 2000;

    // What open() does with something unfit at the name: moves it aside (a file of ours), or
    // leaves it and reads nothing (another program's).
    enum class Unfit { KeptAside, Left };

    // The settings file `path` (native format) as a QSettings that holds its keys, made once the
    // name holds a regular file of at most maxBytes or nothing (a new user). The QSettings is
    // over a private copy of what was read: its own writes never reach the file (save with
    // write() or a SettingsFile over it), and its name is pathOf()'s. A link there that ends at
    // such a file the user owns (FileIO::linkedFile: settings kept with the user's dotfiles) is
    // followed, and each save replaces that file in its own folder while the link stays.
    // Anything else (a link elsewhere, FIFO, device, folder, an oversized file) is moved aside
    // to "<name>.damaged-<UTC time>" and logged, the settings start empty, and `keptAs`, when
    // given, is set to where it went; so is anything but a small regular file at the name of
    // Qt's lock file beside it (`keptAs` untouched: the settings are still read). When it is
    // left, or cannot be moved, the QSettings has no file: it reads nothing and every write
    // fails.
    //
    // The settings start from their defaults, and the file stays as it is, when it cannot be
    // read for now: a link of the user's whose file is not there (a volume not mounted yet, a
    // dotfiles tool re-linking), a disk that does not answer within readBoundMs (a network home;
    // the read goes on alone, and later opens of the file go on at once while it does), or a
    // file that could not be read. unread() says why; the QSettings has no file of its own, and
    // a SettingsFile made over it saves the changes made later beside the file's other keys.
    static std::unique_ptr<QSettings> open(const QString& path, Unfit unfit = Unfit::KeptAside,
                                           QString* keptAs = nullptr);

    // The name `store` stands for: the one open() was asked for (empty when it has no file),
    // else its own.
    static QString pathOf(const QSettings& store);
    // Why open() went on without the keys of `store`'s file, for the log and the user ("it took
    // too long to read"); empty when it holds them (an empty file and none at all hold none).
    static QString unread(const QSettings& store);
    // Runs `hook` with the name about to be read, on the thread that reads it, after the name
    // was checked and before it is opened: for tests that put something else there meanwhile.
    // None (the default) in the program.
    static void setBeforeRead(std::function<void(const QString& file)> hook);

    // Where a save could not be made, and why, for the user.
    struct SaveFailure {
        // The settings file's name, as the user sees it.
        QString where;
        // The reason alone ("Permission denied", "the file its link leads to is not there").
        QString why;
        FileIO::WriteResult::Cause cause = FileIO::WriteResult::Cause::other;
    };

    // Saves `changes` (an invalid value removes its key) in the file of `store`, as a
    // SettingsFile does, and makes them in `store` too. Why not, when they could not be saved.
    static std::optional<SaveFailure> write(QSettings& store, const QVariantMap& changes);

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

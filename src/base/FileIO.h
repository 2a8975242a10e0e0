#pragma once

#include "base/Json.h"

#include <QByteArray>
#include <QFileDevice>
#include <QJsonObject>
#include <QString>

class QImage;

#include <optional>

namespace ixo::FileIO {

// Modes for files we write. Private data (logs, recordings, activity, memory) is 0600 in
// 0700 folders; the rest is 0644.
inline constexpr QFileDevice::Permissions PrivateFile{QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner};
inline constexpr QFileDevice::Permissions SharedFile{
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther};

// Whether a write worked and, if not, why (a sentence naming the path, for the log and for
// the user). A failed write is never reported as success.
struct WriteResult {
    // What stood in the way, for words that tell the user what to do about it.
    enum class Cause {
        none,
        // No space left, or the user's quota used up.
        diskFull,
        // The folder or the file may not be written: its permissions, a read-only disk.
        notAllowed,
        // A file stands where a folder on the way should be.
        notAFolder,
        other,
    };

    bool ok = false;
    QString error;
    // The reason alone, for a caller that names the file itself ("No space left on device");
    // the whole sentence when the failure gave none.
    QString reason;
    Cause cause = Cause::none;

    explicit operator bool() const { return ok; }
    static WriteResult success() { return {true, {}, {}, Cause::none}; }
    static WriteResult failure(QString error, QString reason = {}, Cause cause = Cause::other) {
        if (reason.isEmpty()) reason = error;
        return {false, std::move(error), std::move(reason), cause};
    }
};

// Replaces `path` with `data` as a whole: readers see the old file or the new one, never a
// mix, and a failed write leaves the old file as it was. The new file gets exactly `mode`,
// whatever mode an older file at `path` had, and the data is never readable by other users
// before that. The folder must exist.
WriteResult writeAtomically(const QString& path, const QByteArray& data,
                            QFileDevice::Permissions mode);

// Json::pretty(object) written with writeAtomically().
WriteResult writeJsonAtomically(const QString& path, const QJsonObject& object,
                                QFileDevice::Permissions mode,
                                const Json::WriteOptions& options = {});

// `image` encoded as `format` ("png", "jpg") and written with writeAtomically(); a picture that
// does not encode is a failure too, and nothing is written then.
WriteResult writeImageAtomically(const QString& path, const QImage& image, const char* format,
                                 QFileDevice::Permissions mode);

// writeAtomically() for writers that stream their data instead of handing over one buffer.
// The data goes into a new file beside `path` that only the owner can read (0600 from its
// creation); commit() gives it `mode`, makes sure every byte reached the disk and only then
// puts it in place of `path`. Until then, and after any failure, `path` is as it was and the
// new file is removed. A symbolic link at `path` is replaced, never written through.
class AtomicFile {
public:
    AtomicFile(QString path, QFileDevice::Permissions mode);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Creates the new file; must succeed before anything is written.
    WriteResult open();
    // Writes all of `data` (retrying interrupted and short writes). A failure is kept and
    // given by commit(); false once anything failed.
    bool write(const QByteArray& data);
    // The new file's descriptor while it is open, else -1.
    int handle() const { return descriptor; }
    // Sets the mode, flushes the file to the disk and renames it over `path`; the first failure
    // of any step (or of an earlier write) is the answer, and the new file is then removed.
    WriteResult commit();

private:
    void discard();

    QString path;
    QFileDevice::Permissions mode;
    QByteArray temporaryName;
    int descriptor = -1;
    std::optional<WriteResult> firstFailure;
};

// Creates `path` and any missing parents; the last folder gets mode 0700 (an existing one is
// narrowed to 0700, since it holds private data). Fails when `path` is not a folder.
WriteResult ensurePrivateFolder(const QString& path);

// The whole content of `path`; nullopt when it cannot be opened or read (missing, a folder,
// no permission). For the kernel's files (/proc), whose size shows as 0 and which never block;
// a file in the user's folders is read with readRegularFile().
std::optional<QByteArray> readAll(const QString& path);

// Whether a symbolic link at the name is refused or followed. Files of the program's own are
// never reached through one (a link to a file elsewhere would be read as ours, or written
// through); other programs' files the desktop shares (application entries, icons) often are
// links, and are followed. Own: followed only when it ends at a regular file the user owns
// (see linkedFile()), for the files a user may keep in a folder of their own and link into
// place (the settings, the autostart entry).
enum class Links { Refused, Followed, Own };

// Where a symbolic link leads when a file of the user's may be kept behind it: a link, or a
// chain of them each made by the user (owned by the effective user), that ends at a regular file
// of at most `maxBytes` that the user owns. Many keep their configuration files in one folder of
// their own (dotfiles) and link them into place.
struct LinkedFile {
    // That file, every link on the way resolved; empty when the link leads anywhere else.
    QString target;
    // Its mode, for a file written in its place.
    QFileDevice::Permissions mode;
    // Why the link is not followed ("it is a symbolic link to a FIFO"...); empty when it is.
    QString unfit;
    // The user's links lead nowhere for now: the target, or a folder on its way, is not there
    // (a volume unmounted, a dotfiles tool re-linking). Such a link is the user's and stays.
    bool missing = false;
    // A link on the way was made by another user.
    bool othersLink = false;

    explicit operator bool() const { return unfit.isEmpty(); }
};
// Nothing when `path` is no symbolic link (or nothing has the name).
std::optional<LinkedFile> linkedFile(const QString& path, qint64 maxBytes);

// writeAtomically() for a file the user may keep elsewhere and link into place: when `path` is
// a link that linkedFile() follows, the file it leads to is replaced instead, beside itself and
// with the mode it had, and the link stays a link. A link of the user's whose target is not
// there for now is left as it is, and the write fails. Otherwise `path` itself, with `mode` (a
// link to anything else is replaced, never written through).
WriteResult writeAtomicallyKeepingLink(const QString& path, const QByteArray& data,
                                       QFileDevice::Permissions mode, qint64 maxBytes);

// A file of the user's read on the terms a writer that replaces it needs: opened once, without
// following a link and without waiting on a FIFO, and checked on the opened descriptor (a
// regular file the user owns, of at most `maxBytes`), so that what is read is what was checked
// even when something is swapped in at the name meanwhile.
struct OwnFile {
    enum class State {
        Read,
        // Nothing has the name (or a folder on its way is not there).
        Missing,
        // Something that is no such file has it: a link, FIFO, device, folder, another user's
        // file, a file too large. `why` says which.
        Unfit,
        // It could not be read (no permission, an input error). `why` says why.
        Failed,
    };
    State state = State::Failed;
    QByteArray data;
    // Its mode, for a file written in its place.
    QFileDevice::Permissions mode;
    QString why;
};
OwnFile readOwnFile(const QString& path, qint64 maxBytes);

// The whole of `path` when it is a regular file of at most `maxBytes`, not reached through a
// symbolic link (unless `links` says to follow one); nullopt otherwise. Reads no further than
// the size it had when opened, so a file that grows meanwhile is not read past the cap, and
// never waits on a FIFO or device.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes,
                                          Links links = Links::Refused);

// Why what has the name `path` is not a regular file of at most `maxBytes`, seen without
// opening it or following a link ("it is a symbolic link", "it is a FIFO", "it is too
// large"...); none when it is one, and none when nothing has that name. For a file handed to a
// reader that would follow a link, wait on a FIFO or read without bound (QSettings).
std::optional<QString> unfitFile(const QString& path, qint64 maxBytes);

// Moves what has the name `path` (a file, link, FIFO or folder, never what a link points to)
// aside to "<path>.damaged-<UTC time>", or that with "-2", "-3"... when taken: a damaged file
// is kept for the user rather than lost when it is replaced. The new path, or why it could
// not be moved.
struct KeptAside {
    QString path;
    QString error;

    explicit operator bool() const { return error.isEmpty(); }
};
KeptAside keepAside(const QString& path);

// For files that may be long but of which only one end matters (logs, crash records): the
// first (Start) or last (End) `maxBytes` of `path`, read on the same terms as
// readRegularFile(): a regular file, never through a symbolic link, never waiting on a FIFO.
// A shorter file is read whole.
enum class FileEnd { Start, End };
std::optional<QByteArray> readRegularFileEnd(const QString& path, qint64 maxBytes, FileEnd end);

// A private file opened to add to its end, never to replace what it holds: created with mode
// 0600 when missing, and an existing one open to others is closed to them (0644 becomes
// 0600). Only a regular file is opened, never through a symbolic link: a FIFO, device or link
// put in its place would block the writer or send the data elsewhere (opening does not wait on
// a FIFO). Closed when the object goes. For writers of their own records (logs of lines); not
// thread-safe, one writer at a time.
class AppendFile {
public:
    enum class Status {
        Open,
        // No such file and its folder is missing too.
        NoFolder,
        // Something other than a regular file has the name (a link, FIFO, device, folder).
        NotRegular,
        // Any other failure: no permission, no space for the name, too many files open.
        Failed,
    };

    explicit AppendFile(const QString& path);
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    Status status() const { return status_; }
    bool isOpen() const { return status_ == Status::Open; }
    // The size in bytes when it was opened (0 when not open).
    qint64 size() const { return size_; }
    // The file's last byte as it was opened; none when it was empty, not open or may only be
    // written.
    std::optional<char> lastByte() const;
    // Writes all of `data` at the end (retrying interrupted and short writes); false when the
    // file is not open or a write failed (then part of `data` may be there).
    bool append(const QByteArray& data);
    // Hands the open descriptor over to the caller, who closes it (standard error takes it
    // with dup2); -1 when not open. The object is closed afterwards.
    int take();

private:
    int descriptor = -1;
    Status status_ = Status::Failed;
    qint64 size_ = 0;
};

} // namespace ixo::FileIO

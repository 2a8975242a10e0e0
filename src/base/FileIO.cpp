#include "base/FileIO.h"

#include "base/Clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::FileIO {

namespace {

constexpr QFileDevice::Permissions privateFolder{QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner};

// The owner/group/other bits only; Qt also reports the "User" bits, which mirror the owner's.
QFileDevice::Permissions modeBits(QFileDevice::Permissions p) {
    return p & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

using Cause = WriteResult::Cause;

WriteResult failed(const QString& what, const QString& path, const QString& reason,
                   Cause cause = Cause::other) {
    return WriteResult::failure(
        QStringLiteral("Could not %1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason),
        reason, cause);
}

Cause causeOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Cause::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return Cause::notAllowed;
    case ENOTDIR:
        return Cause::notAFolder;
    default:
        return Cause::other;
    }
}

// Why a folder could not be made at `path`: a file where it or a folder above it should be,
// or else a place that may not be written.
Cause whyNoFolder(const QString& path) {
    for (QFileInfo at(path); !at.isRoot(); at = QFileInfo(at.absolutePath())) {
        if (at.exists()) return at.isDir() ? Cause::notAllowed : Cause::notAFolder;
        if (at.absolutePath() == at.absoluteFilePath()) break;
    }
    return Cause::notAllowed;
}

// Qt's permission flags as a Unix mode.
mode_t unixMode(QFileDevice::Permissions p) {
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},  {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto& [flag, bit] : bits)
        if (p.testFlag(flag)) mode |= bit;
    return mode;
}

QString systemError(int error) {
    return qt_error_string(error);
}

// A Unix mode's permission bits as Qt's flags.
QFileDevice::Permissions qtMode(mode_t mode) {
    QFileDevice::Permissions p;
    const std::pair<mode_t, QFileDevice::Permission> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner},  {S_IWUSR, QFileDevice::WriteOwner},
        {S_IXUSR, QFileDevice::ExeOwner},   {S_IRGRP, QFileDevice::ReadGroup},
        {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
        {S_IROTH, QFileDevice::ReadOther},  {S_IWOTH, QFileDevice::WriteOther},
        {S_IXOTH, QFileDevice::ExeOther}};
    for (const auto& [bit, flag] : bits)
        if (mode & bit) p |= flag;
    return p;
}

} // namespace

// Our own temporary file rather than QSaveFile: for a small file on a full disk, Qt 6.4's
// QSaveFile keeps the data in its buffer, its commit() reports success and the old file is
// replaced by an empty one. Here every write, the flush to the disk and the close are checked
// before the rename.
AtomicFile::AtomicFile(QString path, QFileDevice::Permissions mode)
    : path(std::move(path)), mode(mode) {}

AtomicFile::~AtomicFile() {
    discard();
}

WriteResult AtomicFile::open() {
    discard();
    firstFailure.reset();
    const QFileInfo target(path);
    // Hidden, beside the target so that the rename stays on one file system; mkostemp creates
    // it with mode 0600 (less under a narrower umask) and never opens an existing file.
    QByteArray name = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") +
                                        target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return failed(QStringLiteral("write"), path, systemError(error), causeOf(error));
    }
    descriptor = fd;
    temporaryName = name;
    return WriteResult::success();
}

bool AtomicFile::write(const QByteArray& data) {
    if (firstFailure) return false;
    if (descriptor < 0) {
        firstFailure = failed(QStringLiteral("write"), path, QStringLiteral("not open"));
        return false;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::write(descriptor, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            firstFailure = failed(
                QStringLiteral("write"), path,
                n < 0 ? systemError(error) : QStringLiteral("nothing was written"), causeOf(error));
            return false;
        }
        done += n;
    }
    return true;
}

WriteResult AtomicFile::commit() {
    const auto fail = [this](const QString& what, int error) {
        const WriteResult result =
            firstFailure ? *firstFailure : failed(what, path, systemError(error), causeOf(error));
        discard();
        return result;
    };
    if (descriptor < 0 && !firstFailure)
        firstFailure = failed(QStringLiteral("write"), path, QStringLiteral("not open"));
    if (firstFailure) return fail({}, 0);
    if (::fchmod(descriptor, unixMode(modeBits(mode))) != 0)
        return fail(QStringLiteral("set the mode of"), errno);
    // A full disk or a failing device may only show here, or at the close.
    if (::fsync(descriptor) != 0) return fail(QStringLiteral("save"), errno);
    const int fd = std::exchange(descriptor, -1);
    if (::close(fd) != 0) return fail(QStringLiteral("save"), errno);
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("save"), errno);
    temporaryName.clear();
    // The rename itself reaches the disk with the folder; a failure here loses nothing that
    // was there before, so it is not reported.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return WriteResult::success();
}

void AtomicFile::discard() {
    if (descriptor >= 0) ::close(std::exchange(descriptor, -1));
    if (!temporaryName.isEmpty()) ::unlink(temporaryName.constData());
    temporaryName.clear();
}

WriteResult writeAtomically(const QString& path, const QByteArray& data,
                            QFileDevice::Permissions mode) {
    AtomicFile file(path, mode);
    if (WriteResult opened = file.open(); !opened) return opened;
    file.write(data);
    return file.commit();
}

WriteResult writeJsonAtomically(const QString& path, const QJsonObject& object,
                                QFileDevice::Permissions mode, const Json::WriteOptions& options) {
    return writeAtomically(path, Json::pretty(object, options), mode);
}

WriteResult writeImageAtomically(const QString& path, const QImage& image, const char* format,
                                 QFileDevice::Permissions mode) {
    if (image.isNull())
        return failed(QStringLiteral("write"), path, QStringLiteral("there is no picture"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return failed(QStringLiteral("write"), path, writer.errorString());
    return writeAtomically(path, bytes, mode);
}

WriteResult ensurePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    QFileInfo info(clean);
    if (info.exists() && !info.isDir())
        return failed(QStringLiteral("create the folder"), clean,
                      QStringLiteral("a file has that name"), Cause::notAFolder);
    if (!info.exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            return failed(QStringLiteral("create the folder"), info.absolutePath(),
                          QStringLiteral("the path is not writable"),
                          whyNoFolder(info.absolutePath()));
        // Created with 0700 from the start, so it is never open to others, not even briefly.
        if (!QDir().mkdir(clean, privateFolder)) {
            info.refresh();
            // Someone else may have created it in the meantime; that is fine if it is a folder.
            if (!info.isDir())
                return failed(QStringLiteral("create the folder"), clean,
                              QStringLiteral("the path is not writable"), whyNoFolder(clean));
        }
    }
    // Exactly 0700 whatever the umask was or whoever made it.
    if (!QFile::setPermissions(clean, privateFolder))
        return failed(QStringLiteral("protect the folder"), clean,
                      QStringLiteral("its mode cannot be changed"), Cause::notAllowed);
    return WriteResult::success();
}

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

namespace {

// Opens `path` for reading when it is a regular file, not through a symbolic link unless
// `links` follows one: O_NOFOLLOW refuses a link, O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer, and a device is never opened at all (opening some has effects). -1
// otherwise; `size` is its size when opened.
int openRegularFile(const QString& path, qint64& size, Links links = Links::Refused) {
    const QByteArray native = QFile::encodeName(path);
    struct stat seen {};
    const int looked = links == Links::Followed ? ::stat(native.constData(), &seen)
                                                : ::lstat(native.constData(), &seen);
    if (looked != 0 || !S_ISREG(seen.st_mode)) return -1;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK |
                                                  (links == Links::Followed ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

// Up to `count` bytes from `offset`; fewer when the file is shorter by now.
QByteArray readAt(int fd, qint64 offset, qint64 count) {
    QByteArray data;
    data.resize(static_cast<qsizetype>(count));
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, static_cast<size_t>(data.size() - got),
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    data.truncate(got);
    return data;
}

} // namespace

std::optional<LinkedFile> linkedFile(const QString& path, qint64 maxBytes) {
    QByteArray hop = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(hop.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
    const auto refused = [](const QString& why, bool missing = false) {
        return LinkedFile{{}, {}, QStringLiteral("it is a symbolic link ") + why, missing, false};
    };
    // Every link on the way must be the user's own: a link someone else made in the user's
    // folders (or in a folder of theirs the program was pointed at) says nothing about where
    // the user keeps the file, and following it would write in their name elsewhere.
    const uid_t self = ::geteuid();
    struct stat info {};
    for (int hops = 0;; ++hops) {
        if (::lstat(hop.constData(), &info) != 0) {
            const int error = errno;
            // Gone while looked at, or a folder on the way is away (an unmounted volume):
            // the target is missing for now.
            if (error == ENOENT || error == ENOTDIR)
                return refused(QStringLiteral("to nothing"), true);
            return refused(QStringLiteral("that cannot be followed (%1)").arg(systemError(error)));
        }
        if (!S_ISLNK(info.st_mode)) break;
        if (info.st_uid != self) {
            LinkedFile others = refused(QStringLiteral("made by another user"));
            others.othersLink = true;
            return others;
        }
        if (hops >= 40) return refused(QStringLiteral("in a loop"));
        QByteArray next(PATH_MAX, '\0');
        const ssize_t length = ::readlink(hop.constData(), next.data(), size_t(next.size()));
        if (length < 0 || length >= next.size())
            return refused(QStringLiteral("that cannot be read"));
        next.truncate(length);
        if (!next.startsWith('/')) {
            const qsizetype slash = hop.lastIndexOf('/');
            next.prepend(slash < 0 ? QByteArray() : hop.left(slash + 1));
        }
        hop = next;
    }
    if (S_ISFIFO(info.st_mode)) return refused(QStringLiteral("to a FIFO"));
    if (S_ISSOCK(info.st_mode)) return refused(QStringLiteral("to a socket"));
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return refused(QStringLiteral("to a device"));
    if (S_ISDIR(info.st_mode)) return refused(QStringLiteral("to a folder"));
    if (!S_ISREG(info.st_mode)) return refused(QStringLiteral("to something not a regular file"));
    // Another user's file is not one the user keeps; writing it in their name would be wrong.
    if (info.st_uid != self) return refused(QStringLiteral("to another user's file"));
    if (info.st_size > maxBytes)
        return refused(QStringLiteral("to a file too large (%1 bytes, at most %2)")
                           .arg(QString::number(info.st_size), QString::number(maxBytes)));
    char* resolved = ::realpath(hop.constData(), nullptr);
    if (!resolved)
        return refused(QStringLiteral("that cannot be followed (%1)").arg(systemError(errno)));
    const QString target = QFile::decodeName(resolved);
    ::free(resolved);
    return LinkedFile{target, qtMode(info.st_mode), {}, false, false};
}

WriteResult writeAtomicallyKeepingLink(const QString& path, const QByteArray& data,
                                       QFileDevice::Permissions mode, qint64 maxBytes) {
    // Beside the target, so that the rename stays on its file system and replaces it, not the
    // link.
    if (const std::optional<LinkedFile> linked = linkedFile(path, maxBytes)) {
        if (*linked) return writeAtomically(linked->target, data, linked->mode);
        // The user's link is theirs to mend; it is never replaced because its target is away.
        if (linked->missing)
            return failed(QStringLiteral("write"), path,
                          QStringLiteral("the file its link leads to is not there"));
    }
    return writeAtomically(path, data, mode);
}

OwnFile readOwnFile(const QString& path, qint64 maxBytes) {
    const QByteArray native = QFile::encodeName(path);
    const auto unfit = [](const QString& why) {
        return OwnFile{OwnFile::State::Unfit, {}, {}, why};
    };
    const auto failedWith = [](int error) {
        return OwnFile{OwnFile::State::Failed, {}, {}, systemError(error)};
    };
    // A device is never opened (opening some has effects); whatever is opened is checked again
    // below, on its descriptor.
    struct stat seen {};
    if (::lstat(native.constData(), &seen) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return OwnFile{OwnFile::State::Missing, {}, {}, {}};
        return failedWith(errno);
    }
    if (S_ISCHR(seen.st_mode) || S_ISBLK(seen.st_mode))
        return unfit(QStringLiteral("it is a device"));
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return OwnFile{OwnFile::State::Missing, {}, {}, {}};
        if (error == ELOOP) return unfit(QStringLiteral("it is a symbolic link"));
        if (error == ENXIO) return unfit(QStringLiteral("it is a FIFO or socket"));
        return failedWith(error);
    }
    struct stat info {};
    OwnFile result;
    if (::fstat(fd, &info) != 0)
        result = failedWith(errno);
    else if (S_ISFIFO(info.st_mode))
        result = unfit(QStringLiteral("it is a FIFO"));
    else if (S_ISDIR(info.st_mode))
        result = unfit(QStringLiteral("it is a folder"));
    else if (!S_ISREG(info.st_mode))
        result = unfit(QStringLiteral("it is not a regular file"));
    else if (info.st_uid != ::geteuid())
        result = unfit(QStringLiteral("it is another user's file"));
    else if (info.st_size > maxBytes)
        result = unfit(QStringLiteral("it is too large (%1 bytes, at most %2)")
                           .arg(QString::number(info.st_size), QString::number(maxBytes)));
    else {
        result.state = OwnFile::State::Read;
        result.mode = qtMode(info.st_mode);
        result.data = readAt(fd, 0, info.st_size);
        if (result.data.size() < info.st_size) result = failedWith(EIO);
    }
    ::close(fd);
    return result;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, Links links) {
    if (links == Links::Own) {
        const std::optional<LinkedFile> linked = linkedFile(path, maxBytes);
        if (linked && !*linked) return std::nullopt;
        return readRegularFile(linked ? linked->target : path, maxBytes, Links::Refused);
    }
    qint64 size = 0;
    const int fd = openRegularFile(path, size, links);
    if (fd < 0) return std::nullopt;
    if (size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data = readAt(fd, 0, size);
    ::close(fd);
    return data;
}

std::optional<QByteArray> readRegularFileEnd(const QString& path, qint64 maxBytes, FileEnd end) {
    qint64 size = 0;
    const int fd = openRegularFile(path, size);
    if (fd < 0) return std::nullopt;
    const qint64 count = std::clamp<qint64>(size, 0, std::max<qint64>(maxBytes, 0));
    QByteArray data = readAt(fd, end == FileEnd::End ? size - count : 0, count);
    ::close(fd);
    return data;
}

std::optional<QString> unfitFile(const QString& path, qint64 maxBytes) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // Nothing has the name, or a folder on its way is not one.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return QStringLiteral("it cannot be examined (%1)").arg(systemError(errno));
    }
    if (S_ISLNK(info.st_mode)) return QStringLiteral("it is a symbolic link");
    if (S_ISFIFO(info.st_mode)) return QStringLiteral("it is a FIFO");
    if (S_ISSOCK(info.st_mode)) return QStringLiteral("it is a socket");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return QStringLiteral("it is a device");
    if (S_ISDIR(info.st_mode)) return QStringLiteral("it is a folder");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("it is not a regular file");
    if (info.st_size > maxBytes)
        return QStringLiteral("it is too large (%1 bytes, at most %2)")
            .arg(QString::number(info.st_size), QString::number(maxBytes));
    return std::nullopt;
}

KeptAside keepAside(const QString& path) {
    const QString stamp = Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 100; ++n) {
        const QString aside = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QByteArray to = QFile::encodeName(aside);
        // rename() moves a link itself, never what it points to; RENAME_NOREPLACE keeps an
        // earlier damaged copy of the same second.
        int moved =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: the name is checked first instead.
            struct stat taken {};
            if (::lstat(to.constData(), &taken) == 0) continue;
            moved = ::rename(from.constData(), to.constData());
        }
        if (moved == 0) return {aside, {}};
        if (errno == EEXIST) continue;
        return {{},
                QStringLiteral("Could not move %1 aside: %2")
                    .arg(QDir::toNativeSeparators(path), systemError(errno))};
    }
    return {{},
            QStringLiteral("Could not move %1 aside: every name for it is taken")
                .arg(QDir::toNativeSeparators(path))};
}

AppendFile::AppendFile(const QString& path) {
    // O_APPEND and never O_TRUNC: whatever goes wrong, what the file holds stays. O_NONBLOCK
    // keeps the open of a FIFO from waiting for a reader; it changes nothing for a regular
    // file. Read access is for lastByte(), and a file we may only write is still written.
    const QByteArray native = QFile::encodeName(path);
    constexpr int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(native.constData(), O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES) fd = ::open(native.constData(), O_WRONLY | flags, 0600);
    if (fd < 0) {
        // ELOOP: a link; ENXIO: a FIFO or socket nobody serves; EISDIR: a folder.
        const int error = errno;
        status_ = error == ENOENT                                       ? Status::NoFolder
                  : error == ELOOP || error == ENXIO || error == EISDIR ? Status::NotRegular
                                                                        : Status::Failed;
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        status_ = Status::NotRegular;
        return;
    }
    // Closed to others; never given a permission it lacked.
    if ((info.st_mode & 077) != 0) ::fchmod(fd, info.st_mode & 0600);
    descriptor = fd;
    status_ = Status::Open;
    size_ = info.st_size;
}

AppendFile::~AppendFile() {
    if (descriptor >= 0) ::close(descriptor);
}

std::optional<char> AppendFile::lastByte() const {
    if (descriptor < 0 || size_ <= 0) return std::nullopt;
    char last = 0;
    if (::pread(descriptor, &last, 1, size_ - 1) != 1) return std::nullopt;
    return last;
}

int AppendFile::take() {
    const int fd = std::exchange(descriptor, -1);
    if (fd < 0) return -1;
    status_ = Status::Failed;
    size_ = 0;
    // Writes to a regular file never wait anyway; a descriptor handed on should not surprise its
    // new owner with a flag it did not ask for.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool AppendFile::append(const QByteArray& data) {
    if (descriptor < 0) return false;
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, at, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        left -= written;
    }
    return true;
}

} // namespace ixo::FileIO

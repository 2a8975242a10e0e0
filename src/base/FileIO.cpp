#include "base/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::FileIO {

namespace {

constexpr QFileDevice::Permissions ownerOnly{QFileDevice::ReadOwner | QFileDevice::WriteOwner};
constexpr QFileDevice::Permissions privateFolder{QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner};

// The owner/group/other bits only; Qt also reports the "User" bits, which mirror the owner's.
QFileDevice::Permissions modeBits(QFileDevice::Permissions p) {
    return p & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

QString failed(const QString& what, const QString& path, const QString& reason) {
    return QStringLiteral("Could not %1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

// umask is per process, so two of our writes must not save and restore it across each other.
std::mutex umaskMutex;

} // namespace

WriteResult openAtomically(QSaveFile& file, QFileDevice::Permissions mode) {
    const QString path = file.fileName();
    // QSaveFile gives its temporary file the mode of the file it replaces. When that mode is
    // wider than the one asked for, narrow the old file first so the new data is never
    // readable under the wider one; it is about to get the narrower mode anyway.
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isDir()) {
        const auto current = modeBits(existing.permissions());
        if ((current & ~modeBits(mode)) != QFileDevice::Permissions())
            QFile::setPermissions(path, current & modeBits(mode));
    }

    bool opened = false;
    {
        // Qt usually writes into an unnamed file that nobody can open (O_TMPFILE); on file
        // systems without that it creates a named temporary file with the default mode, which
        // a umask of 022 leaves world-readable. Narrowing the umask only while the file is
        // created closes that gap; another thread creating a file in this instant gets a
        // narrower mode at worst, never a wider one.
        const std::lock_guard lock(umaskMutex);
        const mode_t previous = ::umask(077);
        opened = file.open(QIODevice::WriteOnly);
        ::umask(previous);
    }
    if (!opened)
        return WriteResult::failure(failed(QStringLiteral("write"), path, file.errorString()));

    // Owner-only while the data goes in; the final mode is set just before the commit.
    if (!file.setPermissions(ownerOnly)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(failed(QStringLiteral("protect"), path, reason));
    }
    return WriteResult::success();
}

WriteResult commitAtomically(QSaveFile& file, QFileDevice::Permissions mode) {
    const QString path = file.fileName();
    if (!file.isOpen())
        return WriteResult::failure(
            failed(QStringLiteral("write"), path, QStringLiteral("not open")));
    if (file.error() != QFileDevice::NoError) {
        // A write already failed; QSaveFile would refuse the commit too.
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(failed(QStringLiteral("write"), path, reason));
    }
    if (!file.setPermissions(modeBits(mode))) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(failed(QStringLiteral("set the mode of"), path, reason));
    }
    if (!file.commit())
        return WriteResult::failure(failed(QStringLiteral("save"), path, file.errorString()));
    return WriteResult::success();
}

WriteResult writeAtomically(const QString& path, const QByteArray& data,
                            QFileDevice::Permissions mode) {
    QSaveFile file(path);
    if (auto opened = openAtomically(file, mode); !opened) return opened;
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return WriteResult::failure(failed(QStringLiteral("write"), path, reason));
    }
    return commitAtomically(file, mode);
}

WriteResult writeJsonAtomically(const QString& path, const QJsonObject& object,
                                QFileDevice::Permissions mode, const Json::WriteOptions& options) {
    return writeAtomically(path, Json::pretty(object, options), mode);
}

WriteResult ensurePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    QFileInfo info(clean);
    if (info.exists() && !info.isDir())
        return WriteResult::failure(failed(QStringLiteral("create the folder"), clean,
                                           QStringLiteral("a file has that name")));
    if (!info.exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            return WriteResult::failure(failed(QStringLiteral("create the folder"),
                                               info.absolutePath(),
                                               QStringLiteral("the path is not writable")));
        // Created with 0700 from the start, so it is never open to others, not even briefly.
        if (!QDir().mkdir(clean, privateFolder)) {
            info.refresh();
            // Someone else may have created it in the meantime; that is fine if it is a folder.
            if (!info.isDir())
                return WriteResult::failure(failed(QStringLiteral("create the folder"), clean,
                                                   QStringLiteral("the path is not writable")));
        }
    }
    // Exactly 0700 whatever the umask was or whoever made it.
    if (!QFile::setPermissions(clean, privateFolder))
        return WriteResult::failure(failed(QStringLiteral("protect the folder"), clean,
                                           QStringLiteral("its mode cannot be changed")));
    return WriteResult::success();
}

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    data.resize(static_cast<qsizetype>(info.st_size));
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    data.truncate(got);
    return data;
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

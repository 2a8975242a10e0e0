#include "platform/LockFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ixo {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LockFile::LockFile(QString path) : path_(std::move(path)) {}

LockFile::~LockFile() {
    unlock();
}

LockFile::Outcome LockFile::tryLock() {
    if (descriptor >= 0) return Outcome::Locked;
    error_.clear();
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = reason(errno);
        return Outcome::CannotOpen;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Outcome::Taken;
        error_ = reason(error);
        return Outcome::CannotLock;
    }
    descriptor = fd;
    return Outcome::Locked;
}

void LockFile::unlock() {
    // Closing the only descriptor of the open description lets go of the lock.
    if (descriptor >= 0) ::close(std::exchange(descriptor, -1));
}

} // namespace ixo

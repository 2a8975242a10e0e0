#include "platform/FileTree.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::FileTree {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Path join(const Path& folder, const QByteArray& name) {
    return folder + '/' + name;
}

bool present(const Path& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

Listing list(const Path& folder) {
    Listing listing;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        listing.missing = errno == ENOENT || errno == ENOTDIR;
        listing.error = reason(errno);
        return listing;
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno) listing.error = reason(errno);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") listing.names.append(name);
    }
    ::closedir(dir);
    return listing;
}

bool removeTree(const Path& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.constData()) == 0;
    const Listing listing = list(path);
    if (!listing.error.isEmpty()) return false;
    for (const QByteArray& name : listing.names)
        if (!removeTree(join(path, name))) return false;
    return ::rmdir(path.constData()) == 0;
}

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    // Closes now, so a failed close (a late write error) is seen.
    bool close() {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }

private:
    int fd;
};

// Copies a regular file with its mode and times, flushed to disk before it is renamed into
// place, so a crash never leaves a short file under the final name.
Outcome copyFile(const Path& from, const Path& to, QString& why) {
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        why = reason(errno);
        return Outcome::failed;
    }
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        why = reason(errno);
        return Outcome::failed;
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = reason(errno);
            return Outcome::failed;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                why = reason(w < 0 ? errno : ENOSPC);
                return Outcome::failed;
            }
            done += w;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
        ::fsync(out.get()) != 0 || !out.close()) {
        why = reason(errno);
        return Outcome::failed;
    }
    return Outcome::copied;
}

} // namespace

Outcome copyEntry(const Path& from, const Path& to, QString& why) {
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) {
        why = reason(errno);
        return Outcome::failed;
    }
    if (S_ISREG(st.st_mode)) return copyFile(from, to, why);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) {
            why = n < 0 ? reason(errno) : QStringLiteral("the link changed while it was read");
            return Outcome::failed;
        }
        target.truncate(n);
        if (::symlink(target.constData(), to.constData()) != 0) {
            why = reason(errno);
            return Outcome::failed;
        }
        return Outcome::copied;
    }
    if (S_ISDIR(st.st_mode)) {
        // Private, like every folder of ours.
        if (::mkdir(to.constData(), 0700) != 0) {
            why = reason(errno);
            return Outcome::failed;
        }
        const Listing listing = list(from);
        if (!listing.error.isEmpty()) {
            why = listing.error;
            return Outcome::failed;
        }
        for (const QByteArray& name : listing.names)
            if (copyEntry(join(from, name), join(to, name), why) == Outcome::failed)
                return Outcome::failed;
        return Outcome::copied;
    }
    return Outcome::skipped;
}

bool renameNew(const Path& from, const Path& to, QString& why) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        why = reason(errno);
        return false;
    }
    // A file system without that flag: we are the only writer at start-up.
    if (present(to)) {
        why = reason(EEXIST);
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        why = reason(errno);
        return false;
    }
    return true;
}

} // namespace ixo::FileTree

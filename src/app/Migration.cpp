#include "app/Migration.h"

#include "base/AppPaths.h"
#include "base/FileIO.h"
#include "base/Log.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::Migration {

namespace {

// Entries are handled by their bytes on disk, so a name that is not valid UTF-8 still copies.
using Path = QByteArray;

// Where an entry is copied before it gets its final name; left-overs of an interrupted run
// are removed first.
const QByteArray partialName = QByteArrayLiteral(".orvel-migration.partial");

bool flag(const QSettings& settings, const QString& key) {
    const QVariant v = settings.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("true");
}

Path join(const Path& folder, const QByteArray& name) {
    return folder + '/' + name;
}

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool present(const Path& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The names inside `folder`; the error number when it cannot be listed.
struct Listing {
    QList<QByteArray> names;
    int error = 0;
};

Listing list(const Path& folder) {
    Listing listing;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            listing.error = errno;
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
    if (listing.error) return false;
    for (const QByteArray& name : listing.names)
        if (!removeTree(join(path, name))) return false;
    return ::rmdir(path.constData()) == 0;
}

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

enum class Outcome { copied, skipped, failed };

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

// Copies one entry: a file with its contents, a folder with everything in it (all or
// nothing), a symbolic link as a link to the same target. Sockets, pipes and devices carry
// nothing to copy (and reading a pipe would wait for ever), so they are skipped.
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
        if (listing.error) {
            why = reason(listing.error);
            return Outcome::failed;
        }
        for (const QByteArray& name : listing.names)
            if (copyEntry(join(from, name), join(to, name), why) == Outcome::failed)
                return Outcome::failed;
        return Outcome::copied;
    }
    return Outcome::skipped;
}

// Renames without ever replacing: POSIX rename() would replace an empty folder.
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

void note(const QByteArray& name, const QString& why) {
    Log::info(QStringLiteral("Migration from Orvel: could not copy %1 (%2); trying again at "
                             "next launch")
                  .arg(QFile::decodeName(name), why));
}

// Copies what is still missing; true when nothing is left to do.
bool copyFiles(const QString& formerFolder, const QString& ourFolder) {
    const Path from = QFile::encodeName(formerFolder);
    const Path to = QFile::encodeName(ourFolder);
    const Listing listing = list(from);
    // No former folder: this machine never had the former version.
    if (listing.error == ENOENT || listing.error == ENOTDIR) return true;
    if (listing.error) {
        note(from, reason(listing.error));
        return false;
    }
    if (listing.names.isEmpty()) return true;
    if (const auto made = FileIO::ensurePrivateFolder(ourFolder); !made) {
        Log::info(QStringLiteral("Migration from Orvel: %1; trying again at next launch")
                      .arg(made.error));
        return false;
    }

    // What an interrupted run was copying goes; the retry copies it again from the start.
    const Path partial = join(to, partialName);
    if (!removeTree(partial)) {
        note(partialName, QStringLiteral("an earlier partial copy cannot be removed"));
        return false;
    }
    const QByteArray leftBehind = formerLog.toUtf8();
    bool finished = true;
    for (const QByteArray& name : listing.names) {
        if (name == leftBehind || name == partialName) continue;
        const Path target = join(to, name);
        if (present(target)) continue;
        QString why;
        const Outcome outcome = copyEntry(join(from, name), partial, why);
        if (outcome == Outcome::skipped) continue;
        if (outcome == Outcome::copied && renameNew(partial, target, why)) continue;
        removeTree(partial);
        note(name, why);
        finished = false;
    }
    return finished;
}

} // namespace

QString formerSupportFolder(const QString& support) {
    return QDir::cleanPath(support + QStringLiteral("/../Orvel"));
}

void fromOrvel(const QString& support) {
    const auto ours = Settings::openStandardStore();
    QSettings former(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvel"),
                     QStringLiteral("Orvel"));
    former.setFallbacksEnabled(false);
    fromOrvel({&former, ours.get(), formerSupportFolder(support), support});
}

void fromOrvel(const Places& places) {
    QSettings& ours = *places.ours;
    if (flag(ours, marker)) return;

    if (!flag(ours, settingsMarker)) {
        const QSettings& former = *places.former;
        // A key Ixo already has keeps its value; the values are copied as they are, so numbers
        // stay numbers and dates stay dates.
        for (const QString& key : former.allKeys())
            if (!ours.contains(key)) ours.setValue(key, former.value(key));
        ours.setValue(settingsMarker, true);
        ours.sync();
    }

    if (!copyFiles(places.formerFolder, places.ourFolder)) return;
    ours.setValue(marker, true);
    ours.sync();
}

} // namespace ixo::Migration

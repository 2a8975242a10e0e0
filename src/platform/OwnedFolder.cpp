#include "platform/OwnedFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace ixo::OwnedFolder {

bool isPrivate(const QString& folder, qint64 uid) {
    if (folder.isEmpty() || QDir::isRelativePath(folder)) return false;
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && qint64(info.st_uid) == uid && (info.st_mode & 077) == 0;
}

bool claim(const QString& folder, qint64 uid) {
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || qint64(info.st_uid) != uid) return false;
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}

} // namespace ixo::OwnedFolder

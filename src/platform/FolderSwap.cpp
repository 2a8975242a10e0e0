#include "platform/FolderSwap.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <stdio.h>
#include <sys/stat.h>

namespace ixo::FolderSwap {

std::optional<QString> exchange(const QString& a, const QString& b) {
    const QByteArray from = QFile::encodeName(a);
    const QByteArray to = QFile::encodeName(b);
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool sameFileSystem(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    if (stat(QFile::encodeName(a).constData(), &first) != 0) return false;
    if (stat(QFile::encodeName(b).constData(), &second) != 0) return false;
    return first.st_dev == second.st_dev;
}

QString libcVersion() {
    return QString::fromLatin1(gnu_get_libc_version());
}

} // namespace ixo::FolderSwap

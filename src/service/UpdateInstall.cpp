#include "service/UpdateInstall.h"

#include "platform/FolderSwap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ixo::UpdateInstall {

namespace {

// Copies the regular files and folders of `from` into `to` (made here), keeping their modes.
bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir root(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + QLatin1Char('/') + root.relativeFilePath(path);
        if (info.isSymLink()) return false;
        if (info.isDir()) {
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(path, target) ||
                   !QFile::setPermissions(target, info.permissions())) {
            return false;
        }
    }
    return true;
}

// A free name beside `destination` for the staged copy or the old content.
QString besideDestination(const QString& destination, const QString& what) {
    for (int n = 0;; ++n) {
        const QString candidate =
            destination + QStringLiteral(".") + what + (n ? QString::number(n) : QString());
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return candidate;
    }
}

} // namespace

std::optional<QString> putInPlace(const UpdatePackage::Unpacked& unpacked,
                                  const QString& destination) {
    if (const std::optional<QString> changed = UpdatePackage::recheck(unpacked)) return changed;
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent)) return QStringLiteral("Couldn't make ") + parent + QLatin1Char('.');

    UpdatePackage::Unpacked staged = unpacked;
    if (!FolderSwap::sameFileSystem(unpacked.folder, parent)) {
        staged.folder = besideDestination(destination, QStringLiteral("new"));
        if (!copyTree(unpacked.folder, staged.folder)) {
            QDir(staged.folder).removeRecursively();
            return QStringLiteral("Couldn't copy the update to ") + parent + QLatin1Char('.');
        }
        if (const std::optional<QString> changed = UpdatePackage::recheck(staged)) {
            QDir(staged.folder).removeRecursively();
            return changed;
        }
    }
    const auto dropStaged = [&] {
        if (staged.folder != unpacked.folder) QDir(staged.folder).removeRecursively();
    };

    if (!QFileInfo::exists(destination)) {
        if (!QDir().rename(staged.folder, destination)) {
            dropStaged();
            return QStringLiteral("Couldn't move the update to ") + destination + QLatin1Char('.');
        }
        return std::nullopt;
    }
    if (const std::optional<QString> failure = FolderSwap::exchange(staged.folder, destination)) {
        dropStaged();
        return *failure;
    }
    // The staged place now holds the old copy; a program still running from it keeps its files
    // open until it quits.
    QDir(staged.folder).removeRecursively();
    return std::nullopt;
}

} // namespace ixo::UpdateInstall

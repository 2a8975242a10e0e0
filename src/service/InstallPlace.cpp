#include "service/InstallPlace.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace ixo::InstallPlace {

namespace {

QString clean(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

std::array<qint64, 3> versionOf(const QString& text) {
    std::array<qint64, 3> out{0, 0, 0};
    std::size_t at = 0;
    for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (!ok) continue;
        out[at++] = number;
        if (at == out.size()) break;
    }
    return out;
}

} // namespace

bool writable(const QString& path) {
    return QFileInfo(path).isWritable();
}

QStringList folders() {
    return {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/.local/opt")};
}

std::optional<QString> installOf(const QString& executable) {
    const QFileInfo program(executable);
    if (program.fileName() != QLatin1String("ixo")) return std::nullopt;
    const QDir bin = program.absoluteDir();
    if (bin.dirName() != QLatin1String("bin")) return std::nullopt;
    const QString folder = clean(bin.absolutePath() + QStringLiteral("/.."));
    if (!QFileInfo(folder + QStringLiteral("/build-info.json")).isFile()) return std::nullopt;
    return folder;
}

bool canReplace(const QString& path, const Writable& writable) {
    const QString parent = QFileInfo(clean(path)).absolutePath();
    return writable(parent) && writable(path);
}

std::optional<QString> installTarget(const QString& running, const QStringList& folders,
                                     const Writable& writable) {
    if (canReplace(running, writable)) return clean(running);
    for (const QString& folder : folders) {
        const QString candidate = clean(folder + QStringLiteral("/ixo"));
        if (QFileInfo::exists(candidate)) {
            if (canReplace(candidate, writable)) return candidate;
            continue;
        }
        const QString place = clean(folder);
        const QString needed = QFileInfo::exists(place) ? place : QFileInfo(place).absolutePath();
        if (writable(needed)) return candidate;
    }
    return std::nullopt;
}

bool runsOn(const std::optional<QString>& minimumSystem, const QString& libc) {
    if (!minimumSystem) return true;
    return versionOf(libc) >= versionOf(*minimumSystem);
}

bool mayTrash(const QString& old, const QString& destination, const QStringList& folders,
              bool trashOld) {
    if (!trashOld || clean(old) == clean(destination)) return false;
    const QString parent = QFileInfo(clean(old)).absolutePath();
    for (const QString& folder : folders)
        if (clean(folder) == parent) return false;
    return true;
}

} // namespace ixo::InstallPlace

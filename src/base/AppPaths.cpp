#include "base/AppPaths.h"

#include "base/FileIO.h"

#include <QDir>
#include <QFile>
#include <QMutex>

namespace ixo::AppPaths {

namespace {

QMutex mutex;
QString chosen;

QString defaultSupport() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules say a relative value is invalid and must be ignored.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/Ixo"));
}

void create(const QString& folder) {
    FileIO::ensurePrivateFolder(folder);
}

} // namespace

QString support() {
    QMutexLocker lock(&mutex);
    if (chosen.isEmpty()) {
        chosen = defaultSupport();
        create(chosen);
    }
    return chosen;
}

void overrideSupport(const QString& folder) {
    QMutexLocker lock(&mutex);
    chosen = QDir::cleanPath(folder);
    create(chosen);
}

} // namespace ixo::AppPaths

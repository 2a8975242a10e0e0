#include "platform/SchedulerDelay.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

namespace ixo::SchedulerDelay {

std::optional<double> mainThreadQueued() {
    // The main thread's id is the process id. The file holds three numbers: nanoseconds on a
    // core, nanoseconds waiting for one, and time slices.
    static const QString path =
        QStringLiteral("/proc/self/task/%1/schedstat").arg(QCoreApplication::applicationPid());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> fields = file.read(128).simplified().split(' ');
    if (fields.size() < 2) return std::nullopt;
    bool ok = false;
    const qulonglong waitingNs = fields.at(1).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return double(waitingNs) / 1e9;
}

} // namespace ixo::SchedulerDelay

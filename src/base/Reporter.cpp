#include "base/Reporter.h"

#include "base/AppPaths.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace ixo::Reporter {

namespace {
std::atomic<bool> testRun{false};
QMutex mutex;
std::shared_ptr<ProblemSink> installedSink;
QString stderrFile;
} // namespace

void setTesting(bool testing) {
    testRun = testing;
}
bool testing() {
    return testRun;
}

void error(const QString& message, const QString& place) {
    if (testRun) return;
    std::shared_ptr<ProblemSink> sink;
    {
        QMutexLocker lock(&mutex);
        sink = installedSink;
    }
    if (sink) sink->error(message, place);
}

void discardWaiting() {
    std::shared_ptr<ProblemSink> sink;
    {
        QMutexLocker lock(&mutex);
        sink = installedSink;
    }
    if (sink) sink->discardWaiting();
}

void setSink(std::shared_ptr<ProblemSink> sink) {
    QMutexLocker lock(&mutex);
    installedSink = std::move(sink);
}

QString stderrPath() {
    QMutexLocker lock(&mutex);
    if (stderrFile.isEmpty()) stderrFile = AppPaths::support() + QStringLiteral("/stderr.log");
    return stderrFile;
}

void setStderrPath(const QString& path) {
    QMutexLocker lock(&mutex);
    stderrFile = path;
}

QString captureStandardError() {
    const QString path = stderrPath();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    return path;
}

} // namespace ixo::Reporter

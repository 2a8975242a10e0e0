#include "base/Reporter.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

std::optional<QString> lastRunStandardError() {
    QFile file(stderrPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    if (size > 32000) file.seek(size - 32000);
    const QByteArray data = file.readAll();
    file.close();
    if (data.isEmpty()) return std::nullopt;
    const QString text = QString::fromUtf8(data);
    const qsizetype at = text.lastIndexOf(runHeader);
    const QString run = at < 0 ? text : text.mid(at + runHeader.size());
    QStringList lines = run.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The rest of the header (date and pid), or a partial line.
    if (!lines.isEmpty()) lines.removeFirst();
    QString words = lines.join(QLatin1Char('\n'));
    if (words.isEmpty()) return std::nullopt;
    // The last 20,000 code points, never splitting a pair: what a run said last (the fatal
    // line) is what its crash report needs.
    qsizetype from = words.size();
    for (int n = 0; n < 20000 && from > 0; ++n)
        from -= from >= 2 && words[from - 1].isLowSurrogate() && words[from - 2].isHighSurrogate()
                    ? 2
                    : 1;
    words.remove(0, from);
    return words;
}

namespace {

// Whether standard error goes to the file at `path` now.
bool stderrIsFile(const QByteArray& path) {
    struct stat err {
    }, file{};
    return ::fstat(STDERR_FILENO, &err) == 0 && ::stat(path.constData(), &file) == 0 &&
           err.st_dev == file.st_dev && err.st_ino == file.st_ino;
}

void writeHeader() {
    const QByteArray header = (runHeader + Json::isoDate(Clock::now()) + QStringLiteral(" (pid ") +
                               QString::number(::getpid()) + QStringLiteral(")\n"))
                                  .toUtf8();
    const ssize_t written = ::write(STDERR_FILENO, header.constData(), size_t(header.size()));
    Q_UNUSED(written);
}

} // namespace

std::optional<QString> captureStandardError() {
    const std::optional<QString> words = lastRunStandardError();
    const QByteArray path = QFile::encodeName(stderrPath());
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && info.st_size > stderrLaunchLimit)
        ::unlink(path.constData());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return words;
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    writeHeader();
    return words;
}

bool captureStandardErrorInto(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    writeHeader();
    return true;
}

void restartStandardErrorIfLarge() {
    const QByteArray path = QFile::encodeName(stderrPath());
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0 || info.st_size <= stderrRunLimit) return;
    if (!stderrIsFile(path)) return;
    // Appends go to the new end once the file is cut.
    if (::ftruncate(STDERR_FILENO, 0) == 0) writeHeader();
}

} // namespace ixo::Reporter

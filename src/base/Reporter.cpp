#include "base/Reporter.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/FileIO.h"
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
    // Only a regular file, never through a link: a FIFO left in its place would hold the launch
    // here for good, and a link would put someone else's file into a problem report.
    const std::optional<QByteArray> data =
        FileIO::readRegularFileEnd(stderrPath(), 32000, FileIO::FileEnd::End);
    if (!data || data->isEmpty()) return std::nullopt;
    const QString text = QString::fromUtf8(*data);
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

// Whether standard error goes to the file at `path` now (the name itself, not a link there).
bool stderrIsFile(const QByteArray& path) {
    struct stat err {
    }, file{};
    return ::fstat(STDERR_FILENO, &err) == 0 && ::lstat(path.constData(), &file) == 0 &&
           err.st_dev == file.st_dev && err.st_ino == file.st_ino;
}

// Sends standard error into `file`, which is open.
void redirectInto(FileIO::AppendFile& file) {
    const int fd = file.take();
    std::fflush(stderr);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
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
    const QString name = stderrPath();
    const QByteArray path = QFile::encodeName(name);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > stderrLaunchLimit)
        ::unlink(path.constData());
    std::optional<FileIO::AppendFile> file(std::in_place, name);
    if (file->status() == FileIO::AppendFile::Status::NotRegular) {
        // A FIFO, link or folder in the file's place is kept aside (never followed, never waited
        // on) and the file started afresh; if even that fails, standard error stays where it
        // was.
        const QString aside = name + QStringLiteral(".damaged-") +
                              Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (::lstat(QFile::encodeName(aside).constData(), &info) != 0 &&
            ::rename(path.constData(), QFile::encodeName(aside).constData()) == 0)
            file.emplace(name);
    }
    if (!file->isOpen()) return words;
    redirectInto(*file);
    writeHeader();
    return words;
}

bool captureStandardErrorInto(const QString& path) {
    FileIO::AppendFile file(path);
    if (!file.isOpen()) return false;
    redirectInto(file);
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

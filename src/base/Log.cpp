#include "base/Log.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Reporter.h"
#include "base/SerialQueue.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::Log {

namespace {

SerialQueue& queue() {
    static SerialQueue q(QStringLiteral("ixo.log"));
    return q;
}

QByteArray filePath() {
    return QFile::encodeName(path());
}

void append(const QByteArray& file, const QByteArray& entry) {
    // O_APPEND and never O_TRUNC: whatever goes wrong, an existing log is never cut short.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* data = entry.constData();
    qsizetype left = entry.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= n;
    }
    ::close(fd);
}

void submit(const QString& message) {
    const QString stamp = Clock::now().toString(QStringLiteral("HH:mm:ss.zzz"));
    QByteArray entry = (stamp + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
    // The file of the moment the line is logged, not of the moment the queue writes it: a line
    // never lands in a support folder chosen after it was said.
    queue().async([file = filePath(), entry = std::move(entry)] { append(file, entry); });
}

} // namespace

QString path() {
    return AppPaths::support() + QStringLiteral("/ixo.log");
}

void info(const QString& message) {
    submit(message);
}

void error(const QString& message, std::source_location where) {
    submit(errorMark + message);
    Reporter::error(message, place(where));
}

void rotate() {
    queue().async([] {
        const QByteArray file = filePath();
        struct stat info {};
        if (::stat(file.constData(), &info) == 0 && info.st_size > rotateLimit)
            ::unlink(file.constData());
    });
}

void flush() {
    queue().drain();
}

QString place(const std::source_location& where) {
    // The build maps the source root away, so this reads "src/base/Log.cpp".
    return QString::fromUtf8(where.file_name()) + QLatin1Char(':') + QString::number(where.line());
}

} // namespace ixo::Log

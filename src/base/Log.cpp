#include "base/Log.h"
#include "base/LogSecrets.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Reporter.h"
#include "base/SerialQueue.h"

#include <QFile>
#include <QMutex>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <optional>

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

QMutex secretsMutex;
QStringList& knownSecrets() {
    static QStringList secrets;
    return secrets;
}

QStringList currentSecrets() {
    QMutexLocker lock(&secretsMutex);
    return knownSecrets();
}

// Whether the log already said on stderr that it goes without a file. Log thread only.
bool toldNoFile = false;

void sayNoFile(const QByteArray& file) {
    if (std::exchange(toldNoFile, true)) return;
    const QByteArray note =
        "ixo: " + file + " is not a regular file; the log goes on without a file\n";
    const ssize_t written = ::write(STDERR_FILENO, note.constData(), size_t(note.size()));
    Q_UNUSED(written);
}

// Adds `entry` to the log. Only a regular file is written (FileIO::AppendFile): a FIFO,
// device or link put in its place would block the log's thread or send entries elsewhere.
void append(const QByteArray& file, const QByteArray& entry) {
    const QString path = QFile::decodeName(file);
    std::optional<FileIO::AppendFile> log(std::in_place, path);
    // The same rule as at launch, while running: a log past the limit starts over.
    if (log->isOpen() && log->size() > rotateLimit) {
        ::unlink(file.constData());
        log.emplace(path);
    }
    if (log->status() == FileIO::AppendFile::Status::NotRegular) sayNoFile(file);
    log->append(entry);
}

// A character that would break the line, hide as something else or reorder what follows on
// screen: C0 and C1 controls, DEL, the line and paragraph separators, the bidirectional
// formatting characters, and halves of surrogate pairs that have lost their other half.
bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0xd800 && c <= 0xdfff);
}

void appendEscaped(QString& out, char32_t c) {
    switch (c) {
    case U'\n':
        out += QStringLiteral("\\n");
        return;
    case U'\r':
        out += QStringLiteral("\\r");
        return;
    case U'\t':
        out += QStringLiteral("\\t");
        return;
    default:
        out += QStringLiteral("\\u") +
               QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }
}

// `text` with every character needsEscape() names written out visibly.
QString escaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            width = 2;
        }
        if (needsEscape(c))
            appendEscaped(out, c);
        else
            out += text.mid(i, width);
        i += width - 1;
    }
    return out;
}

// A cluster longer than this is no character anyone reads (a letter under thousands of
// combining marks): it is cut between code points instead.
constexpr qsizetype longestCluster = 32;

void submit(const QString& text) {
    const QString stamp = Clock::now().toString(QStringLiteral("HH:mm:ss.zzz"));
    QByteArray entry = (stamp + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    // The file of the moment the line is logged, not of the moment the queue writes it: a line
    // never lands in a support folder chosen after it was said.
    queue().async([file = filePath(), entry = std::move(entry)] { append(file, entry); });
}

} // namespace

QString path() {
    return AppPaths::support() + QStringLiteral("/ixo.log");
}

QString entryText(const QString& message) {
    // Every unit of the message gives at least one of the entry, so nothing far past the limit
    // can fit, and a 20 MB text costs no more than a short one. The last cluster of a head cut
    // from a longer text may be cut short itself, so it never counts as one that fits.
    const QStringView head = QStringView(message).left(maxEntry + 2 * longestCluster);
    const bool headCut = head.size() < message.size();
    QString out;
    out.reserve(head.size());
    qsizetype taken = 0;
    bool full = false;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    for (qsizetype end = clusters.toNextBoundary(); end != -1 && !full;
         end = clusters.toNextBoundary()) {
        const QStringView cluster = head.mid(taken, end - taken);
        const QString piece = escaped(cluster);
        if (out.size() + piece.size() <= maxEntry && !(headCut && end == head.size())) {
            out += piece;
            taken = end;
            continue;
        }
        full = true;
        if (cluster.size() <= longestCluster) break;
        // Code point by code point, as far as the room goes.
        for (qsizetype i = 0; i < cluster.size();) {
            const qsizetype width = cluster[i].isHighSurrogate() && i + 1 < cluster.size() &&
                                            cluster[i + 1].isLowSurrogate()
                                        ? 2
                                        : 1;
            const QString point = escaped(cluster.mid(i, width));
            if (out.size() + point.size() > maxEntry) break;
            out += point;
            i += width;
        }
    }
    if (full || taken < message.size()) out += cutMark;
    return out;
}

void setSecrets(const QStringList& secrets) {
    QMutexLocker lock(&secretsMutex);
    knownSecrets() = secrets;
}

QString withoutSecrets(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets) {
        if (secret.size() < 4) continue; // too short to tell apart from ordinary words
        const QString start = secret.left(secretStart);
        qsizetype from = 0;
        while ((from = text.indexOf(start, from)) >= 0) {
            qsizetype length = start.size();
            while (length < secret.size() && from + length < text.size() &&
                   text[from + length] == secret[length])
                ++length;
            text.replace(from, length, secretMask);
            from += secretMask.size();
        }
    }
    return text;
}

QString userWords(const QString& words) {
    QString inner = words;
    inner.remove(userWordsStart);
    inner.remove(userWordsEnd);
    return userWordsStart + inner + userWordsEnd;
}

void info(const QString& message) {
    submit(withoutSecrets(entryText(message), currentSecrets()));
}

void error(const QString& message, std::source_location where) {
    const QString text = withoutSecrets(entryText(message), currentSecrets());
    submit(errorMark + text);
    Reporter::error(text, place(where));
}

void rotate() {
    queue().async([] {
        const QByteArray file = filePath();
        struct stat info {};
        if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size > rotateLimit)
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

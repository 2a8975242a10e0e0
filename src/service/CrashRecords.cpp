#include "service/CrashRecords.h"

#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Json.h"
#include "platform/SymbolLookup.h"
#include "service/ReportStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace ixo::Reports {

namespace {

const QStringList crashExtensions{QStringLiteral("ips"), QStringLiteral("crash"),
                                  QStringLiteral("hang"), QStringLiteral("spin")};

bool isHangFile(const QString& name) {
    const QString ext = QFileInfo(name).suffix();
    return ext == QLatin1String("hang") || ext == QLatin1String("spin");
}

// "2026-12-14 04:43:12.00 +0000".
std::optional<QDateTime> parseStamp(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\.(\\d\\d) ([+-])(\\d\\d)(\\d\\d)$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    QDateTime date = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid()) return std::nullopt;
    const int offset = (m.captured(4).toInt() * 60 + m.captured(5).toInt()) * 60 *
                       (m.captured(3) == QLatin1String("-") ? -1 : 1);
    date.setOffsetFromUtc(offset);
    date = date.addMSecs(m.captured(2).toInt() * 10);
    return date.toUTC();
}

QString padded(const QString& text, qsizetype width) {
    const QString cut = clip(text, width);
    return cut + QString(width - cut.size(), QLatin1Char(' '));
}

struct Image {
    QString name;
    QString path;    // the file, when the record names it
    QString buildId; // its GNU build id, when the record has it
};

struct Frame {
    qsizetype image = -1; // index into the images, -1 when none
    QString imageName;
    std::optional<quint64> offset;
    QString symbolText;
    std::optional<QString> symbol;
    std::optional<QString> sourceFile;
    qint64 sourceLine = 0;
};

Report plainReport(const QString& text, bool hang, const QDateTime& fileDate) {
    Report r;
    r.kind = hang ? QStringLiteral("hang") : QStringLiteral("crash");
    r.title = hang ? QStringLiteral("Ixo hung and was force-quit") : QStringLiteral("Ixo crashed");
    r.fingerprint = fingerprint({r.kind, QStringLiteral("text")});
    r.detail = clip(text, crashDetailScalars);
    r.version = version();
    r.build = build();
    r.os = os();
    r.device = device();
    r.happenedAt = fileDate.toUTC();
    return r;
}

// At most this many frames are named: those the detail shows.
constexpr std::size_t namedFrames = 60;

// Names the frames without a symbol from their images' files, where the record names a file
// and its build id and that file is still the same build.
void nameFrames(SymbolLookup& symbols, const QList<Image>& images, std::vector<Frame>& frames) {
    for (qsizetype image = 0; image < images.size(); ++image) {
        if (images[image].path.isEmpty() || images[image].buildId.isEmpty()) continue;
        std::vector<std::size_t> asked;
        QList<quint64> addresses;
        for (std::size_t i = 0; i < frames.size() && i < namedFrames; ++i) {
            const Frame& f = frames[i];
            if (f.image != image || f.symbol || !f.offset) continue;
            // Frames below the first are return addresses, which point just past their call:
            // at the end of a function that never returns that is the next function's start.
            addresses << (i > 0 && *f.offset > 0 ? *f.offset - 1 : *f.offset);
            asked.push_back(i);
        }
        if (asked.empty()) continue;
        const std::optional<QList<SymbolLookup::Symbol>> found =
            symbols.symbols(images[image].path, images[image].buildId, addresses);
        if (!found || found->size() != addresses.size()) continue;
        for (std::size_t k = 0; k < asked.size(); ++k) {
            const SymbolLookup::Symbol& symbol = (*found)[qsizetype(k)];
            if (symbol.function.trimmed().isEmpty()) continue;
            Frame& f = frames[asked[k]];
            f.symbol = symbol.function;
            f.symbolText = symbol.function;
            if (!symbol.file.isEmpty() && symbol.line > 0) {
                f.sourceFile = symbol.file;
                f.sourceLine = symbol.line;
            }
        }
    }
}

// The qualifiers a demangled name may carry after a parameter list.
constexpr std::array<QLatin1StringView, 5> parameterQualifiers = {
    QLatin1StringView(" const"), QLatin1StringView(" volatile"), QLatin1StringView(" &&"),
    QLatin1StringView(" &"), QLatin1StringView(" noexcept")};

bool endsFunctionName(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('>') ||
           c == QLatin1Char('}') || c == QLatin1Char(']');
}

// When `name` ends in an operator's name ("operator", "operator<<", "operator()"), what follows
// the keyword; none otherwise.
std::optional<QString> trailingOperator(const QString& name) {
    static const QRegularExpression ending(
        QStringLiteral("(?:^|[^A-Za-z0-9_])operator([-+*/%^&|~!=<>,\\[\\]()]{0,3})$"));
    const auto m = ending.match(name);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

} // namespace

QString withoutParameters(const QString& function) {
    QString out;
    out.reserve(function.size());
    qsizetype i = 0;
    while (i < function.size()) {
        const QChar c = function[i];
        if (c != QLatin1Char('(')) {
            out += c;
            ++i;
            continue;
        }
        // The group up to its matching parenthesis.
        qsizetype depth = 0;
        qsizetype end = i;
        for (; end < function.size(); ++end) {
            if (function[end] == QLatin1Char('('))
                ++depth;
            else if (function[end] == QLatin1Char(')') && --depth == 0)
                break;
        }
        if (end >= function.size()) {
            // Unbalanced: kept as it is.
            out += function.mid(i);
            break;
        }
        const QString group = function.mid(i, end - i + 1);
        // A parameter list follows a name; "(anonymous namespace)", a function type inside a
        // template's arguments ("void (int)") and the call operator's own "()" are kept.
        const std::optional<QString> op = trailingOperator(out);
        const bool callOperator = op && op->isEmpty() && group == QLatin1String("()");
        const bool afterName =
            (op && !op->isEmpty()) || (!out.isEmpty() && endsFunctionName(out.back()));
        const bool parameters =
            afterName && !callOperator && group != QLatin1String("(anonymous namespace)");
        if (!parameters) {
            out += group;
            i = end + 1;
            continue;
        }
        i = end + 1;
        // Its qualifiers go with it.
        for (bool more = true; more;) {
            more = false;
            for (const QLatin1StringView qualifier : parameterQualifiers)
                if (QStringView(function).mid(i).startsWith(qualifier)) {
                    i += qualifier.size();
                    more = true;
                }
        }
    }
    return out.trimmed();
}

namespace {

bool isFatalLine(const QString& line) {
    return line.contains(QLatin1String("Fatal error")) ||
           line.contains(QLatin1String("uncaught exception")) ||
           line.contains(QLatin1String("terminate called after throwing"));
}

} // namespace

bool isCrashRecord(const QString& name) {
    if (!name.startsWith(QLatin1String("Ixo-")) && !name.startsWith(QLatin1String("Ixo_")))
        return false;
    return crashExtensions.contains(QFileInfo(name).suffix());
}

QString readable(const QString& line) {
    static const QRegularExpression failure(
        QStringLiteral("^(?:.*/)?([^/\\s]+\\.(?:cpp|h)):(\\d+): (.+)$"));
    QString out = line;
    const auto m = failure.match(line);
    if (m.hasMatch()) {
        const QString rewritten =
            m.captured(3) + QChar(1) + m.captured(1) + QLatin1Char(':') + m.captured(2);
        const QStringList parts = rewritten.split(QChar(1));
        if (parts.size() == 2) out = parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')');
    }
    return clip(out, 200);
}

std::optional<Report> crashReport(const QString& path, const std::optional<QString>& lastWords,
                                  SymbolLookup* symbols) {
    // Only a regular file, never through a link (someone else's file must not become a report).
    const std::optional<QByteArray> data =
        FileIO::readRegularFileEnd(path, maxCrashRead, FileIO::FileEnd::Start);
    if (!data) return std::nullopt;
    const QString text = QString::fromUtf8(*data);
    const QFileInfo info(path);
    const bool hang = isHangFile(info.fileName());
    QDateTime fileDate = info.lastModified();
    if (!fileDate.isValid()) fileDate = Clock::now();

    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0) return plainReport(text, hang, fileDate);
    const auto header = Json::parseObject(text.left(lineEnd).toUtf8());
    const auto body = Json::parseObject(text.mid(lineEnd + 1).toUtf8());
    if (!header || !body) return plainReport(text, hang, fileDate);

    const QString kind = hang ? QStringLiteral("hang") : QStringLiteral("crash");
    QString appVersion = Json::string(*header, QStringLiteral("app_version")).value_or(QString());
    if (appVersion.isEmpty()) appVersion = version();
    std::int64_t appBuild = build();
    if (const auto b = Json::string(*header, QStringLiteral("build_version"))) {
        bool ok = false;
        const qlonglong n = b->toLongLong(&ok);
        if (ok) appBuild = n;
    }
    const QString osVersion = Json::string(*header, QStringLiteral("os_version")).value_or(os());
    const QString model = Json::string(*body, QStringLiteral("modelCode")).value_or(device());

    const auto exception = Json::object(*body, QStringLiteral("exception"));
    const QString defaultType = hang ? QStringLiteral("Hang") : QStringLiteral("Crash");
    const QString type =
        exception ? Json::string(*exception, QStringLiteral("type")).value_or(defaultType)
                  : defaultType;
    const std::optional<QString> signal =
        exception ? Json::string(*exception, QStringLiteral("signal")) : std::nullopt;
    const std::optional<QString> codes =
        exception ? Json::string(*exception, QStringLiteral("codes")) : std::nullopt;
    std::optional<QString> indicator;
    if (const auto termination = Json::object(*body, QStringLiteral("termination")))
        indicator = Json::string(*termination, QStringLiteral("indicator"));

    // Messages in the key order of the object as read.
    QStringList messages;
    if (const auto asi = Json::object(*body, QStringLiteral("asi")))
        for (auto it = asi->begin(); it != asi->end(); ++it)
            if (const auto list = Json::stringList(it.value())) messages << *list;

    QList<Image> images;
    if (const auto used = Json::array(*body, QStringLiteral("usedImages")))
        for (const QJsonValue& v : *used) {
            const QJsonObject o = Json::object(v).value_or(QJsonObject());
            images << Image{Json::string(o, QStringLiteral("name")).value_or(QStringLiteral("?")),
                            Json::string(o, QStringLiteral("path")).value_or(QString()),
                            Json::string(o, QStringLiteral("buildId")).value_or(QString())};
        }

    const QJsonArray threads = Json::array(*body, QStringLiteral("threads")).value_or(QJsonArray());
    std::int64_t crashed = 0;
    if (const auto faulting = Json::integer(*body, QStringLiteral("faultingThread"))) {
        crashed = *faulting;
    } else {
        for (qsizetype i = 0; i < threads.size(); ++i) {
            const auto t = Json::object(threads[i]);
            if (t && Json::boolean(*t, QStringLiteral("triggered")).value_or(false)) {
                crashed = i;
                break;
            }
        }
    }
    std::optional<QString> queueName;
    std::vector<Frame> frames;
    if (crashed >= 0 && crashed < threads.size()) {
        const auto thread = Json::object(threads[qsizetype(crashed)]).value_or(QJsonObject());
        queueName = Json::string(thread, QStringLiteral("queue"));
        for (const QJsonValue& v :
             Json::array(thread, QStringLiteral("frames")).value_or(QJsonArray())) {
            const QJsonObject f = Json::object(v).value_or(QJsonObject());
            Frame frame;
            const auto index = Json::integer(f, QStringLiteral("imageIndex"));
            if (index && *index >= 0 && *index < images.size()) frame.image = qsizetype(*index);
            frame.imageName = frame.image >= 0 ? images[frame.image].name : QStringLiteral("?");
            // An unsigned 64-bit offset; JSON numbers beyond 2^53 lose their last digits.
            const auto offset = Json::number(f, QStringLiteral("imageOffset"));
            if (offset && *offset >= 0 && *offset < 18446744073709551616.0)
                frame.offset = quint64(*offset);
            frame.symbol = Json::string(f, QStringLiteral("symbol"));
            frame.symbolText =
                frame.symbol ? *frame.symbol
                             : QStringLiteral("0x") + QString::number(frame.offset.value_or(0), 16);
            frame.sourceFile = Json::string(f, QStringLiteral("sourceFile"));
            frame.sourceLine = Json::integer(f, QStringLiteral("sourceLine")).value_or(0);
            frames.push_back(frame);
        }
    }

    if (symbols) nameFrames(*symbols, images, frames);

    QStringList wordsLines;
    if (lastWords) wordsLines = lastWords->split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    std::optional<QString> fatal;
    for (auto it = wordsLines.crbegin(); it != wordsLines.crend() && !fatal; ++it)
        if (isFatalLine(*it)) fatal = *it;
    if (!fatal)
        for (const QString& m : messages)
            if (m.contains(QLatin1String("Fatal error")) ||
                m.contains(QLatin1String("terminate called after throwing"))) {
                fatal = m;
                break;
            }
    if (!fatal && !messages.isEmpty()) fatal = messages.first();
    if (fatal) fatal = readable(*fatal);

    // The title names the function without its parameter list, which can run to hundreds of
    // characters; the fingerprint keeps the whole signature, so overloads stay apart.
    std::optional<QString> place;
    for (const Frame& f : frames) {
        if (f.imageName != QLatin1String("ixo") || !f.symbol) continue;
        QString name = f.symbol->trimmed();
        if (name.endsWith(QLatin1String(" in"))) name.chop(3);
        name = clip(withoutParameters(name), crashFunctionScalars);
        if (f.sourceFile) {
            const QString location = QFileInfo(*f.sourceFile).fileName() + QLatin1Char(':') +
                                     QString::number(f.sourceLine);
            place = fatal && fatal->contains(location)
                        ? name
                        : name + QStringLiteral(" (") + location + QLatin1Char(')');
        } else {
            place = name;
        }
        break;
    }

    const QString headline =
        fatal ? *fatal
              : type + (signal ? QStringLiteral(" (") + *signal + QLatin1Char(')') : QString());
    const QString title =
        clip(headline + (place ? QStringLiteral(" in ") + *place : QString()), crashTitleScalars);

    QStringList firstSymbols;
    for (std::size_t i = 0; i < frames.size() && i < 8; ++i)
        firstSymbols << frames[i].symbolText;
    const QString print =
        fingerprint({kind, type, signal.value_or(QString()), firstSymbols.join(QLatin1Char('|'))});

    QStringList lines;
    lines << QStringLiteral("Ixo ") + appVersion + QStringLiteral(" (") +
                 QString::number(appBuild) + QStringLiteral(") on ") + osVersion +
                 QStringLiteral(" \u00B7 ") + model;
    lines << QStringLiteral("Exception: ") + type +
                 (signal ? QStringLiteral(" (") + *signal + QLatin1Char(')') : QString()) +
                 (codes ? QStringLiteral(", codes ") + *codes : QString());
    if (indicator) lines << QStringLiteral("Termination: ") + *indicator;
    for (const QString& m : messages)
        lines << QStringLiteral("Message: ") + m;
    lines << QString();
    lines << QStringLiteral("Crashed thread ") + QString::number(crashed) +
                 (queueName ? QStringLiteral(" (") + *queueName + QLatin1Char(')') : QString()) +
                 QLatin1Char(':');
    for (std::size_t i = 0; i < frames.size() && i < 60; ++i) {
        const Frame& f = frames[i];
        QString line = padded(QString::number(i), 3) + QLatin1Char(' ') + padded(f.imageName, 26) +
                       QLatin1Char(' ') + f.symbolText;
        if (f.sourceFile)
            line += QStringLiteral("  (") + *f.sourceFile + QLatin1Char(':') +
                    QString::number(f.sourceLine) + QLatin1Char(')');
        lines << line;
    }
    if (!wordsLines.isEmpty()) {
        lines << QString() << QStringLiteral("Ixo's last words on standard error:");
        lines << wordsLines.mid(std::max<qsizetype>(0, wordsLines.size() - 40));
    }
    const QString detail = lines.join(QLatin1Char('\n')) +
                           QStringLiteral("\n\n--- Ixo's crash record (") + info.fileName() +
                           QStringLiteral(") ---\n") + text;

    Report r;
    r.kind = kind;
    r.title = title;
    r.fingerprint = print;
    r.count = 1;
    r.detail = clip(detail, crashDetailScalars);
    r.version = appVersion;
    r.build = appBuild;
    r.os = os();
    r.device = device();
    const auto stamp = Json::string(*header, QStringLiteral("timestamp"));
    const auto when = stamp ? parseStamp(*stamp) : std::nullopt;
    r.happenedAt = (when ? *when : fileDate).toUTC();
    return r;
}

namespace {

// The report of one record; `lastWords` join it when it was made at or after `after` less 1 s.
std::optional<Report> reportOf(const QString& path, const std::optional<QString>& lastWords,
                               const std::optional<QDateTime>& after, SymbolLookup* symbols) {
    std::optional<Report> report = crashReport(path, std::nullopt, symbols);
    if (report && lastWords && after && report->happenedAt >= after->addSecs(-1)) {
        if (auto withWords = crashReport(path, lastWords, symbols)) report = withWords;
    }
    return report;
}

} // namespace

QStringList crashFiles(const QString& folder, const QDateTime& since) {
    const QDir dir(folder);
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (isCrashRecord(name) && QFileInfo(dir.filePath(name)).lastModified() >= since)
            names << name;
    std::stable_sort(names.begin(), names.end());
    QStringList paths;
    for (const QString& name : names)
        paths << dir.filePath(name);
    return paths;
}

QList<Report> reportCrashRecords(ReportStore& store, const QStringList& paths,
                                 const std::optional<QString>& lastWords,
                                 const std::optional<QDateTime>& after, SymbolLookup* symbols) {
    QList<Report> made;
    for (const QString& path : paths)
        if (std::optional<Report> report = reportOf(path, lastWords, after, symbols))
            made << *report;
    for (const Report& r : made)
        store.save(r);
    return made;
}

QList<Report> takeCrashRecords(ReportStore& store, const QString& folder,
                               const std::optional<QString>& lastWords,
                               const std::optional<QDateTime>& after, SymbolLookup* symbols) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (isCrashRecord(name)) names << name;
    std::stable_sort(names.begin(), names.end());
    // The newest records by their stamps; older ones beyond the bound are deleted unread.
    const qsizetype skip = std::max<qsizetype>(0, names.size() - maxCrashFiles);
    QList<Report> made;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = QDir(folder).filePath(names[i]);
        if (i >= skip) {
            if (std::optional<Report> report = reportOf(path, lastWords, after, symbols))
                made << *report;
        }
        QFile::remove(path);
    }
    for (const Report& r : made)
        store.save(r);
    return made;
}

} // namespace ixo::Reports

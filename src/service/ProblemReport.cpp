#include "service/ProblemReport.h"

#include "base/FileIO.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/UserAccount.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ixo::Reports {

namespace {

const QString kKind = QStringLiteral("kind");
const QString kTitle = QStringLiteral("title");
const QString kFingerprint = QStringLiteral("fingerprint");
const QString kCount = QStringLiteral("count");
const QString kDetail = QStringLiteral("detail");
const QString kLog = QStringLiteral("log");
const QString kVersion = QStringLiteral("version");
const QString kBuild = QStringLiteral("build");
const QString kOs = QStringLiteral("os");
const QString kDevice = QStringLiteral("device");
const QString kHappenedAt = QStringLiteral("happened_at");
const QString kPid = QStringLiteral("pid");
const QString kLaunched = QStringLiteral("launched");

// Stored dates are exactly "yyyy-MM-ddTHH:mm:ssZ".
std::optional<QDateTime> storedDate(const QJsonObject& object, const QString& key) {
    const auto text = Json::string(object, key);
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    if (!text || !form.match(*text).hasMatch()) return std::nullopt;
    return Json::parseIsoDate(*text);
}

// Whole seconds, UTC: what a stored date reads back as.
QDateTime wholeSeconds(const QDateTime& date) {
    if (!date.isValid()) return date;
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

QByteArray encode(const Report& report) {
    QJsonObject object{{kKind, report.kind},
                       {kTitle, reportText(report.title)},
                       {kFingerprint, report.fingerprint},
                       {kCount, qint64(report.count)},
                       {kVersion, report.version},
                       {kBuild, qint64(report.build)},
                       {kOs, report.os},
                       {kDevice, report.device},
                       {kHappenedAt, Json::isoDate(wholeSeconds(report.happenedAt))}};
    if (report.detail) object.insert(kDetail, reportText(*report.detail));
    if (report.log) object.insert(kLog, reportText(*report.log));
    return Json::compact(object);
}

QByteArray encode(const Run& run) {
    return Json::compact(QJsonObject{{kPid, run.pid},
                                     {kLaunched, Json::isoDate(wholeSeconds(run.launched))},
                                     {kVersion, run.version},
                                     {kBuild, qint64(run.build)}});
}

std::optional<Report> decodeReport(const QByteArray& json) {
    const auto object = Json::parseObject(json);
    if (!object) return std::nullopt;
    Report r;
    const auto kind = Json::string(*object, kKind);
    const auto title = Json::string(*object, kTitle);
    const auto print = Json::string(*object, kFingerprint);
    const auto count = Json::integer(*object, kCount);
    const auto version = Json::string(*object, kVersion);
    const auto build = Json::integer(*object, kBuild);
    const auto os = Json::string(*object, kOs);
    const auto device = Json::string(*object, kDevice);
    const auto happened = storedDate(*object, kHappenedAt);
    if (!kind || !title || !print || !count || !version || !build || !os || !device || !happened)
        return std::nullopt;
    // A key that is there with the wrong type is a damaged record, not an absent field.
    if (object->contains(kDetail) && !Json::string(*object, kDetail)) return std::nullopt;
    if (object->contains(kLog) && !Json::string(*object, kLog)) return std::nullopt;
    return Report{*kind,
                  *title,
                  *print,
                  *count,
                  Json::string(*object, kDetail),
                  Json::string(*object, kLog),
                  *version,
                  *build,
                  *os,
                  *device,
                  *happened};
}

std::optional<Run> decodeRun(const QByteArray& json) {
    const auto object = Json::parseObject(json);
    if (!object) return std::nullopt;
    const auto pid = Json::integer(*object, kPid);
    const auto launched = storedDate(*object, kLaunched);
    const auto version = Json::string(*object, kVersion);
    const auto build = Json::integer(*object, kBuild);
    if (!pid || *pid < INT32_MIN || *pid > INT32_MAX || !launched || !version || !build)
        return std::nullopt;
    return Run{std::int32_t(*pid), *launched, *version, *build};
}

QString fingerprint(const QStringList& parts) {
    const QByteArray digest =
        QCryptographicHash::hash(parts.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(10).toHex());
}

QString normalized(const QString& message) {
    static const QRegularExpression quoted(QStringLiteral("\u201C[^\u201D]*\u201D|\"[^\"]*\""),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression identifier(
        QStringLiteral("\\b(?=[A-Za-z_-]*\\d)[A-Za-z0-9_-]{5,}\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression number(QStringLiteral("\\d+(\\.\\d+)?"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString text = message;
    text.replace(quoted, QStringLiteral("\u2026"));
    text.replace(identifier, QStringLiteral("#"));
    text.replace(number, QStringLiteral("#"));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    while (taken < 160) {
        const qsizetype next = clusters.toNextBoundary();
        if (next < 0) return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

QString clip(const QString& text, qsizetype scalars) {
    if (text.size() <= scalars) return text;
    qsizetype units = 0;
    for (qsizetype n = 0; n < scalars && units < text.size(); ++n)
        units += text[units].isHighSurrogate() && units + 1 < text.size() &&
                         text[units + 1].isLowSurrogate()
                     ? 2
                     : 1;
    return text.left(units);
}

QString withoutUserWords(const QString& text) {
    const QChar open = Log::userWordsStart;
    const QChar close = Log::userWordsEnd;
    if (!text.contains(open) && !text.contains(close)) return text;
    const QString gone = QStringLiteral("\u2026");
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    qsizetype lineStart = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            out += c;
            lineStart = out.size();
            ++i;
        } else if (c == open) {
            // To the matching end on this line, or to the end of the line.
            qsizetype j = i + 1;
            while (j < text.size() && text[j] != close && text[j] != QLatin1Char('\n'))
                ++j;
            out += gone;
            i = (j < text.size() && text[j] == close) ? j + 1 : j;
        } else if (c == close) {
            // An end whose start is not in the text: the line so far held the words.
            out.truncate(lineStart);
            out += gone;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

const Person& runningPerson() {
    static const Person person = [] {
        Person p;
        const auto add = [&p](QString home) {
            while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
                home.chop(1);
            if (home.size() > 1 && home.startsWith(QLatin1Char('/')) && !p.homes.contains(home))
                p.homes << home;
        };
        add(QDir::homePath());
        add(QFileInfo(QDir::homePath()).canonicalFilePath());
        p.login = UserAccount::loginName();
        if (p.login.isEmpty()) p.login = qEnvironmentVariable("USER");
        return p;
    }();
    return person;
}

namespace {

bool isNameCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// `text` with each `word` that has no name character on either side replaced by `by`; only at
// whole path segments when `segmentsOnly`.
QString replacedWhole(const QString& text, const QString& word, const QString& by,
                      bool segmentsOnly) {
    QString out;
    qsizetype from = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(word, from)) >= 0) {
        const qsizetype end = at + word.size();
        const bool startOk = at == 0 || !isNameCharacter(text[at - 1]);
        const bool endOk = end == text.size() || !isNameCharacter(text[end]);
        const bool segment = at > 0 && text[at - 1] == QLatin1Char('/') &&
                             (end == text.size() || text[end] == QLatin1Char('/'));
        if (segmentsOnly ? segment : (startOk && endOk)) {
            out += QStringView(text).mid(from, at - from);
            out += by;
        } else {
            out += QStringView(text).mid(from, end - from);
        }
        from = end;
    }
    if (from == 0) return text;
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString withoutPerson(const QString& text, const Person& who) {
    QString out = text;
    QStringList homes = who.homes;
    // The longer first: a resolved home may hold the other one.
    std::sort(homes.begin(), homes.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& home : homes) {
        // "/" or a relative path is no one's home to hide.
        if (home.size() < 2 || !home.startsWith(QLatin1Char('/'))) continue;
        QString next;
        qsizetype from = 0;
        qsizetype at = 0;
        while ((at = out.indexOf(home, from)) >= 0) {
            const qsizetype end = at + home.size();
            const bool whole = end == out.size() || !isNameCharacter(out[end]);
            next += QStringView(out).mid(from, at - from);
            next += whole ? QStringLiteral("~") : home;
            from = end;
        }
        next += QStringView(out).mid(from);
        out = next;
    }
    if (!who.login.isEmpty()) {
        const QString neutral = QStringLiteral("user");
        out = replacedWhole(out, who.login, neutral, who.login.size() < 3);
    }
    return out;
}

QString reportText(const QString& text) {
    return withoutPerson(withoutUserWords(text), runningPerson());
}

std::optional<QString> logTail(const QString& path, int lines) {
    // Only a regular file, never through a link: a pipe left in the log's place would wait for
    // a writer, and a link would put someone else's file into a report.
    const std::optional<QByteArray> data =
        FileIO::readRegularFileEnd(path, 48000, FileIO::FileEnd::End);
    if (!data || data->isEmpty()) return std::nullopt;
    const QStringList pieces = QString::fromUtf8(*data).split(QLatin1Char('\n'));
    const qsizetype first = std::max<qsizetype>(0, pieces.size() - std::max(lines, 0));
    return reportText(pieces.mid(first).join(QLatin1Char('\n')));
}

bool sendingAllowed(const QVariant& stored) {
    if (!stored.isValid()) return true;
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    if (stored.typeId() == QMetaType::QString) return stored.toString() != QStringLiteral("false");
    return true;
}

QString version() {
    static const QString value = QStringLiteral(IXO_VERSION);
    return value;
}

std::int64_t build() {
    static const std::int64_t value = [] {
        bool ok = false;
        const qlonglong number = QStringLiteral(IXO_BUILD).toLongLong(&ok);
        return ok ? std::int64_t(number) : std::int64_t(0);
    }();
    return value;
}

QString os() {
    static const QString value =
        QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
    return value;
}

QString deviceText(const std::optional<QByteArray>& productName, const QString& architecture) {
    QString name = productName ? QString::fromUtf8(*productName).trimmed() : QString();
    if (name.isEmpty()) name = QStringLiteral("unknown");
    return name + QStringLiteral(", ") + architecture;
}

QString device() {
    static const QString value = [] {
        QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
        std::optional<QByteArray> name;
        if (file.open(QIODevice::ReadOnly)) name = file.read(256);
        return deviceText(name, QSysInfo::currentCpuArchitecture());
    }();
    return value;
}

} // namespace ixo::Reports

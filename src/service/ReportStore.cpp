#include "service/ReportStore.h"

#include "base/Clock.h"
#include "base/FileIO.h"
#include "base/Reporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace ixo::Reports {

ReportStore::ReportStore(Places places, std::function<bool()> allowed)
    : where(std::move(places)), allowed(std::move(allowed)) {}

bool ReportStore::enabled() const {
    if (Reporter::testing()) return false;
    return !allowed || allowed();
}

std::optional<QString> ReportStore::save(const Report& report) {
    if (!enabled()) return std::nullopt;
    FileIO::ensurePrivateFolder(where.folder);
    const QString name = report.kind + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".json");
    const QString path = QDir(where.folder).filePath(name);
    if (!write(report, path)) return std::nullopt;
    // The oldest go first once too many wait (a server that refuses everything for weeks).
    QStringList older = waitingFiles();
    older.removeAll(path);
    for (qsizetype i = 0; older.size() - i >= maxWaiting; ++i)
        QFile::remove(older[i]);
    return path;
}

bool ReportStore::write(const Report& report, const QString& path) {
    return bool(FileIO::writeAtomically(path, encode(report), FileIO::PrivateFile));
}

std::optional<QByteArray> ReportStore::read(const QString& path) {
    return FileIO::readRegularFile(path, maxReportBytes);
}

QStringList ReportStore::waitingFiles() const {
    struct Entry {
        QDateTime born;
        QString name;
        QString path;
    };
    std::vector<Entry> entries;
    const QFileInfoList list = QDir(where.folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& info : list) {
        if (info.suffix() != QLatin1String("json")) continue;
        QDateTime born = info.birthTime();
        if (!born.isValid()) born = Clock::distantPast();
        entries.push_back({born, info.fileName(), info.filePath()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.born != b.born) return a.born < b.born;
        return a.name < b.name;
    });
    QStringList out;
    for (const Entry& e : entries)
        out << e.path;
    return out;
}

QList<Report> ReportStore::waiting() {
    QList<Report> out;
    serial.sync([&] {
        for (const QString& file : waitingFiles()) {
            const auto data = read(file);
            if (!data) continue;
            if (auto report = decodeReport(*data)) out << *report;
        }
    });
    return out;
}

void ReportStore::discardWaiting() {
    serial.async([this] {
        for (const QString& file : waitingFiles())
            QFile::remove(file);
    });
}

} // namespace ixo::Reports

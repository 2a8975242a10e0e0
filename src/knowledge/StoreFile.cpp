#include "knowledge/StoreFile.h"

#include "base/Clock.h"
#include "base/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace ixo {

StoreFile::StoreFile(QString path, QString label)
    : where(std::move(path)), label(std::move(label)) {}

std::optional<QJsonValue> StoreFile::read() {
    if (where.isEmpty()) return std::nullopt;
    const QFileInfo info(where);
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    const std::optional<QByteArray> bytes = FileIO::readRegularFile(where, maxBytes);
    if (!bytes) {
        markDamaged(info.isSymLink() || !info.isFile() ? QStringLiteral("it is not a regular file")
                    : info.size() > maxBytes           ? QStringLiteral("it is too large")
                                                       : QStringLiteral("it cannot be read"));
        return std::nullopt;
    }
    if (bytes->startsWith("\xEF\xBB\xBF")) {
        markDamaged(QStringLiteral("it starts with a byte order mark"));
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) {
        markDamaged(QStringLiteral("it is not UTF-8"));
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        markDamaged(QStringLiteral("it is not JSON (") + error.errorString() + QLatin1Char(')'));
        return std::nullopt;
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void StoreFile::markDamaged(const QString& reason) {
    if (!where.isEmpty()) damaged = reason;
}

FileIO::WriteResult StoreFile::write(const QJsonValue& value, const Json::WriteOptions& options) {
    if (where.isEmpty()) return FileIO::WriteResult::success();
    if (damaged) {
        // Moved, not copied: the file is about to be replaced, and a copy left behind on every
        // launch until then would pile up.
        const QString stamp = Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QString aside = where + QStringLiteral(".damaged-") + stamp;
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside =
                where + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(where, aside)) {
            const QString error =
                QStringLiteral("%1: could not keep the damaged %2 as %3; not "
                               "saving over it")
                    .arg(label, QFileInfo(where).fileName(), QFileInfo(aside).fileName());
            Log::error(error);
            return FileIO::WriteResult::failure(error);
        }
        Log::info(
            QStringLiteral("%1: %2 was damaged (%3); kept it as %4 and started afresh")
                .arg(label, QFileInfo(where).fileName(), *damaged, QFileInfo(aside).fileName()));
        damaged.reset();
    }
    const FileIO::WriteResult written =
        FileIO::writeAtomically(where, Json::pretty(value, options), FileIO::PrivateFile);
    if (!written) Log::error(label + QStringLiteral(": ") + written.error);
    return written;
}

std::optional<QDateTime> StoreFile::date(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    const QString text = value.toString();
    if (!shape.match(text).hasMatch()) return std::nullopt;
    return Json::parseIsoDate(text);
}

QDateTime StoreFile::wholeSeconds(const QDateTime& time) {
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

QString StoreFile::newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

} // namespace ixo

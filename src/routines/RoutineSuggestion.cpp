#include "routines/RoutineSuggestion.h"

#include "base/Json.h"
#include "knowledge/StoreFile.h"

#include <QRegularExpression>

#include <cmath>

namespace ixo {

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kSummary = QStringLiteral("summary");
const QString kRequest = QStringLiteral("request");
const QString kApps = QStringLiteral("apps");
const QString kOccurrences = QStringLiteral("occurrences");
const QString kDays = QStringLiteral("days");
const QString kTypicalSeconds = QStringLiteral("typicalSeconds");
const QString kFoundAt = QStringLiteral("foundAt");
const QString kLastSeen = QStringLiteral("lastSeen");
const QString kFeatures = QStringLiteral("features");
const QString kExample = QStringLiteral("example");
const QString kStatus = QStringLiteral("status");
const QString kWorkflowID = QStringLiteral("workflowID");
const QString kSnoozedUntil = QStringLiteral("snoozedUntil");
const QString kOfferedAt = QStringLiteral("offeredAt");
const QString kReason = QStringLiteral("reason");

// An optional field: absent or null reads as none (`ok` stays true); present with another
// type fails the record.
template <typename T, typename Read>
std::optional<T> optionalField(const QJsonObject& object, const QString& key, Read read, bool& ok) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    std::optional<T> read_ = read(value);
    if (!read_) ok = false;
    return read_;
}

} // namespace

QString RoutineSuggestion::rawValue(Status status) {
    switch (status) {
    case Status::New:
        return QStringLiteral("new");
    case Status::Adopted:
        return QStringLiteral("adopted");
    case Status::Dismissed:
        return QStringLiteral("dismissed");
    case Status::Skipped:
        return QStringLiteral("skipped");
    }
    return QStringLiteral("new");
}

std::optional<RoutineSuggestion::Status> RoutineSuggestion::statusFrom(const QString& raw) {
    for (const Status status : {Status::New, Status::Adopted, Status::Dismissed, Status::Skipped})
        if (raw == rawValue(status)) return status;
    return std::nullopt;
}

qint64 RoutineSuggestion::minutes(qint64 typicalSeconds) {
    const double rounded = std::round(static_cast<double>(typicalSeconds) / 60.0);
    return std::max<qint64>(1, static_cast<qint64>(rounded));
}

QString RoutineSuggestion::frequency() const {
    return QString::number(occurrences) + QStringLiteral(" times in ") + QString::number(days) +
           QStringLiteral(" days \u00B7 about ") + QString::number(minutes(typicalSeconds)) +
           QStringLiteral(" min each");
}

bool RoutineSuggestion::isSafeId(const QString& id) {
    static const QRegularExpression eightHex(QStringLiteral("\\A[0-9a-f]{8}\\z"));
    return eightHex.match(id).hasMatch();
}

QJsonObject RoutineSuggestion::toJson() const {
    QJsonArray steps;
    for (const RoutineStep& step : example)
        steps.append(step.toJson());
    QJsonObject object{
        {kId, id},
        {kName, name},
        {kSummary, summary},
        {kRequest, request},
        {kApps, QJsonArray::fromStringList(apps)},
        {kOccurrences, occurrences},
        {kDays, days},
        {kTypicalSeconds, typicalSeconds},
        {kFoundAt, Json::isoDate(foundAt)},
        {kLastSeen, Json::isoDate(lastSeen)},
        {kFeatures, QJsonArray::fromStringList(features)},
        {kExample, steps},
        {kStatus, rawValue(status)},
    };
    if (workflowID) object.insert(kWorkflowID, *workflowID);
    if (snoozedUntil) object.insert(kSnoozedUntil, Json::isoDate(*snoozedUntil));
    if (offeredAt) object.insert(kOfferedAt, Json::isoDate(*offeredAt));
    if (reason) object.insert(kReason, *reason);
    return object;
}

std::optional<RoutineSuggestion> RoutineSuggestion::fromJson(const QJsonObject& object) {
    RoutineSuggestion made;
    const auto id = Json::string(object, kId);
    const auto name = Json::string(object, kName);
    const auto summary = Json::string(object, kSummary);
    const auto request = Json::string(object, kRequest);
    const auto apps = Json::stringList(object, kApps);
    const auto occurrences = Json::integer(object, kOccurrences);
    const auto days = Json::integer(object, kDays);
    const auto typical = Json::integer(object, kTypicalSeconds);
    const auto foundAt = StoreFile::date(object.value(kFoundAt));
    const auto lastSeen = StoreFile::date(object.value(kLastSeen));
    const auto features = Json::stringList(object, kFeatures);
    const auto steps = Json::array(object, kExample);
    const auto statusText = Json::string(object, kStatus);
    if (!id || !name || !summary || !request || !apps || !occurrences || !days || !typical ||
        !foundAt || !lastSeen || !features || !steps || !statusText)
        return std::nullopt;
    const auto status = statusFrom(*statusText);
    if (!status) return std::nullopt;
    for (const QJsonValue& value : *steps) {
        const auto stepObject = Json::object(value);
        if (!stepObject) return std::nullopt;
        auto step = RoutineStep::fromJson(*stepObject);
        if (!step) return std::nullopt;
        made.example.push_back(std::move(*step));
    }
    bool ok = true;
    made.workflowID = optionalField<QString>(
        object, kWorkflowID, [](const QJsonValue& v) { return Json::string(v); }, ok);
    made.snoozedUntil = optionalField<QDateTime>(
        object, kSnoozedUntil, [](const QJsonValue& v) { return StoreFile::date(v); }, ok);
    made.offeredAt = optionalField<QDateTime>(
        object, kOfferedAt, [](const QJsonValue& v) { return StoreFile::date(v); }, ok);
    made.reason = optionalField<QString>(
        object, kReason, [](const QJsonValue& v) { return Json::string(v); }, ok);
    if (!ok) return std::nullopt;
    made.id = *id;
    made.name = *name;
    made.summary = *summary;
    made.request = *request;
    made.apps = *apps;
    made.occurrences = *occurrences;
    made.days = *days;
    made.typicalSeconds = *typical;
    made.foundAt = *foundAt;
    made.lastSeen = *lastSeen;
    made.features = *features;
    made.status = *status;
    return made;
}

QJsonArray RoutineSuggestion::toJson(const QList<RoutineSuggestion>& list) {
    QJsonArray array;
    for (const RoutineSuggestion& suggestion : list)
        array.append(suggestion.toJson());
    return array;
}

QByteArray RoutineSuggestion::toFile(const QList<RoutineSuggestion>& list) {
    Json::WriteOptions options;
    options.escapeSlashes = true;
    return Json::pretty(toJson(list), options);
}

std::optional<QList<RoutineSuggestion>> RoutineSuggestion::fromJson(const QJsonArray& array) {
    QList<RoutineSuggestion> list;
    for (const QJsonValue& value : array) {
        const auto object = Json::object(value);
        if (!object) return std::nullopt;
        auto suggestion = fromJson(*object);
        if (!suggestion) return std::nullopt;
        list.append(std::move(*suggestion));
    }
    return list;
}

size_t qHash(const RoutineSuggestion& s, size_t seed) {
    size_t hash = qHashMulti(seed, s.id, s.name, s.summary, s.request, s.apps, s.occurrences,
                             s.days, s.typicalSeconds, s.foundAt, s.lastSeen, s.features);
    for (const RoutineStep& step : s.example)
        hash = qHash(step, hash);
    return qHashMulti(hash, static_cast<int>(s.status), s.workflowID.value_or(QString()),
                      s.workflowID.has_value(), s.snoozedUntil.value_or(QDateTime()),
                      s.offeredAt.value_or(QDateTime()), s.reason.value_or(QString()),
                      s.reason.has_value());
}

} // namespace ixo

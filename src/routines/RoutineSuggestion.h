#pragma once

#include "routines/RoutineFinder.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ixo {

// A task the user keeps doing that routine noticing offers to take over as a workflow. Kept,
// with every other one, in "Routines/suggestions.json" of the support folder.
struct RoutineSuggestion {
    // The raw values "new", "adopted", "dismissed", "skipped" are what the file stores.
    enum class Status { New, Adopted, Dismissed, Skipped };

    // Unique in the list; every change by id addresses the first suggestion with it. Read from
    // a file it is any text: see isSafeId() before it names anything on disk.
    QString id;
    QString name;
    // One sentence to the user; also the body of the notice that offers it.
    QString summary;
    // What the user would say to ask for it.
    QString request;
    QStringList apps;
    qint64 occurrences = 0;
    qint64 days = 0;
    qint64 typicalSeconds = 0;
    QDateTime foundAt;
    QDateTime lastSeen;
    // The features its runs share; later analyses recognise the task by them.
    QStringList features;
    // The outline of one run; emptied on adoption and when routine data is deleted.
    std::vector<RoutineStep> example;
    Status status = Status::New;
    // The workflow it became.
    std::optional<QString> workflowID;
    // Not offered before this time.
    std::optional<QDateTime> snoozedUntil;
    // When it was last proposed to the voice model.
    std::optional<QDateTime> offeredAt;
    // Why the analysis offered or passed it over, or why it expired.
    std::optional<QString> reason;

    bool operator==(const RoutineSuggestion&) const = default;

    static QString rawValue(Status status);
    // Exactly one of the four raw values; none for any other text.
    static std::optional<Status> statusFrom(const QString& raw);

    // The typical minutes of one run: typicalSeconds / 60 rounded half away from zero, at
    // least 1.
    static qint64 minutes(qint64 typicalSeconds);
    // "5 times in 3 days · about 2 min each".
    QString frequency() const;

    // Eight lower-case hexadecimal digits: an id that may name a file or folder.
    static bool isSafeId(const QString& id);

    // One key per field; the last four only when set; dates in UTC with whole seconds.
    QJsonObject toJson() const;
    // Strict: the first thirteen keys with their types, dates exactly "yyyy-MM-ddTHH:mm:ssZ",
    // a status of the four; the last four missing, null or of their type. Other keys ignored.
    static std::optional<RoutineSuggestion> fromJson(const QJsonObject& object);

    // The file's whole list, and its text: pretty-printed, keys sorted, slashes escaped.
    static QJsonArray toJson(const QList<RoutineSuggestion>& list);
    static QByteArray toFile(const QList<RoutineSuggestion>& list);
    // None when any element fails to read: the whole list is refused, never half-read.
    static std::optional<QList<RoutineSuggestion>> fromJson(const QJsonArray& array);
};

size_t qHash(const RoutineSuggestion& suggestion, size_t seed = 0);

} // namespace ixo

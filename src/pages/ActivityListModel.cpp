#include "pages/ActivityListModel.h"

#include <QVariantMap>

#include <algorithm>

namespace ixo {

ActivityListModel::ActivityListModel(FileMemoryStore& memory, const CalendarContext& calendar,
                                     const Clock& clock, QObject* parent)
    : QObject(parent), memory(&memory), dates(calendar.timeZone, calendar.locale, clock) {
    connect(&memory, &FileMemoryStore::changed, this, &ActivityListModel::changed);
}

bool ActivityListModel::empty() const {
    return !memory || memory->data().episodes.isEmpty();
}

QList<ActivityDay> ActivityListModel::days() const {
    if (!memory) return {};
    return group(memory->data().episodes, dates);
}

QVariantList ActivityListModel::dayList() const {
    QVariantList list;
    for (const ActivityDay& day : days()) {
        QVariantList rows;
        for (const Episode& episode : day.items)
            rows << QVariantMap{{QStringLiteral("id"), episode.id},
                                {QStringLiteral("time"), time(episode.date)},
                                {QStringLiteral("summary"), episode.summary}};
        list << QVariantMap{{QStringLiteral("key"), day.start.toMSecsSinceEpoch()},
                            {QStringLiteral("title"), day.title},
                            {QStringLiteral("rows"), rows}};
    }
    return list;
}

QString ActivityListModel::time(const QDateTime& at) const {
    return dates.shortTime(at);
}

QList<ActivityDay> ActivityListModel::group(const QList<Episode>& episodes,
                                            const DateTexts& dates) {
    QList<Episode> sorted;
    for (const Episode& episode : episodes)
        if (episode.date.isValid()) sorted.append(episode);
    // Newest first; equal dates keep their stored order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Episode& a, const Episode& b) { return a.date > b.date; });
    if (sorted.size() > shownMax) sorted.resize(shownMax);

    QList<ActivityDay> days;
    for (const Episode& episode : sorted) {
        const std::optional<QDateTime> start = dates.startOfDay(episode.date);
        if (!start) continue;
        // Sorted newest first, so a day's summaries follow one another.
        if (days.isEmpty() || days.last().start != *start)
            days.append(ActivityDay{*start, dayTitle(*start, dates), {}});
        days.last().items.append(episode);
    }
    return days;
}

QString ActivityListModel::dayTitle(const QDateTime& start, const DateTexts& dates) {
    const std::optional<int> offset = dates.daysFromToday(start);
    if (offset == 0) return QStringLiteral("Today");
    if (offset == -1) return QStringLiteral("Yesterday");
    return dates.format(start, QStringLiteral("EEEEMMMMd"));
}

} // namespace ixo

#pragma once

#include "base/Clock.h"
#include "format/DateTexts.h"
#include "knowledge/FileMemoryStore.h"
#include "routines/CalendarContext.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace ixo {

// One calendar day of the home page's activity list: its first moment in the user's zone, its
// heading and that day's conversation summaries, newest first.
struct ActivityDay {
    QDateTime start;
    QString title;
    QList<Episode> items;
    bool operator==(const ActivityDay&) const = default;
};

// "Recent activity" on the home page: the memory's conversation summaries, newest first, the
// newest 60 only, grouped by the day they happened on in the user's zone, each day under
// "Today", "Yesterday" or its weekday and date, each summary with its time of day. Read only;
// it follows the memory as it publishes, and "today" is decided each time the days are read.
// Main thread only; the memory and the clock must outlive the model.
class ActivityListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // [{key, title, rows: [{id, time, summary}]}], newest day first.
    Q_PROPERTY(QVariantList days READ dayList NOTIFY changed)

public:
    // How many of the newest summaries are shown.
    static constexpr int shownMax = 60;
    static inline const QString emptyText =
        QStringLiteral("Nothing yet. What you ask Ixo to do shows up here.");

    ActivityListModel(FileMemoryStore& memory, const CalendarContext& calendar,
                      const Clock& clock = Clock::instance(), QObject* parent = nullptr);

    bool empty() const;
    // The days of the memory's summaries as of now.
    QList<ActivityDay> days() const;
    QVariantList dayList() const;
    // The time of day of a summary in the locale's short style ("2:05 PM", "14:05").
    QString time(const QDateTime& at) const;

    // The grouping itself: `episodes` in stored order, `dates` for the zone, the locale and now.
    // A summary without a valid date belongs to no day and is left out.
    static QList<ActivityDay> group(const QList<Episode>& episodes, const DateTexts& dates);
    // "Today", "Yesterday", else the full weekday, the day and the full month name in the
    // locale's order ("Monday, December 7", "Montag, 7. Dezember").
    static QString dayTitle(const QDateTime& start, const DateTexts& dates);

Q_SIGNALS:
    void changed();

private:
    QPointer<FileMemoryStore> memory;
    DateTexts dates;
};

} // namespace ixo

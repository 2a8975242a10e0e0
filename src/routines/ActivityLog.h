#pragma once

#include "base/Async.h"
#include "base/SerialQueue.h"
#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// The week of activity that routine noticing keeps: one JSON Lines file per day of the user's
// zone ("2026-12-11.jsonl"), an event in the file of the day of its own time, in a folder only
// the user can open (0700, files 0600).
//
// Every file operation runs on the log's serial queue, in the order asked: an append returns at
// once, and a read or delete asked after it sees it. The blocking forms wait for the queue and
// are for background work (the analysis) and tests; the main thread uses the ...Async forms,
// which resume it once the queue has done the work. A blocking call from the log's own queue is
// refused (an empty answer, nothing done) rather than waiting for itself.
//
// The log is bounded. A day file stops growing at `maxDayBytes`, far beyond a busy day (3,000
// events of about 250 bytes, under 1 MiB); later events of that day are dropped. Readers skip a
// line longer than `maxLineBytes` and a whole file over `maxDayBytes` (neither is one of ours),
// and purging removes, besides the days before the last seven, any file dated more than a day
// ahead, which a clock set wrong for a while would otherwise leave for years.
//
// Nothing is reported: an event that cannot be written is dropped, an unreadable file or line
// reads as nothing, failures to create, write or remove are ignored.
class ActivityLog {
public:
    static inline const QString relativePath = QStringLiteral("Routines/Activity");
    static constexpr qint64 maxDayBytes = 8 * 1024 * 1024;
    static constexpr qint64 maxLineBytes = 8 * 1024;

    struct Totals {
        // Lines of all readable day files (undecodable lines included), and day files.
        qint64 events = 0;
        qint64 days = 0;
        // The latest day that has a file; none without files.
        std::optional<LocalDay> newest;
        bool operator==(const Totals&) const = default;
    };

    // A log on `directory`; creates nothing on disk until the first append. `calendar` gives
    // the user's zone; it is asked on the thread that calls an operation, at the call. Created
    // on the main thread.
    ActivityLog(QString directory, std::function<CalendarContext()> calendar);
    // Writes the appends still queued.
    ~ActivityLog();

    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    const QString& directory() const { return folder; }

    // Queues the writing of one event and returns at once. Any thread.
    void append(ActivityEvent event);

    // Every stored event at or after `since`, oldest first (equal times in file order).
    std::vector<ActivityEvent> events(const QDateTime& since);
    // The newest `count` events, newest first; reads only the day files it needs.
    std::vector<ActivityEvent> recent(qsizetype count);
    // Counts line feeds; decodes nothing.
    Totals totals();
    // Removes the day files before the last seven days (the day of `now` included) and those
    // dated more than one day after it.
    void purge(const QDateTime& now);
    // Removes the folder with everything in it; the next append creates it again.
    void deleteAll();

    // The same on the main thread, without blocking it.
    QCoro::Task<std::vector<ActivityEvent>> eventsAsync(QDateTime since);
    QCoro::Task<std::vector<ActivityEvent>> recentAsync(qsizetype count);
    QCoro::Task<Totals> totalsAsync();
    QCoro::Task<void> purgeAsync(QDateTime now);
    QCoro::Task<void> deleteAllAsync();

    // The name of the day file of `day` ("2026-12-11.jsonl"); empty for a day that has none.
    static QString fileName(const LocalDay& day);
    // The day a file name names, read strictly ("yyyy-MM-dd.jsonl", a day that exists).
    static std::optional<LocalDay> dayOfFileName(const QString& name);

private:
    struct DayFile {
        LocalDay day;
        QString path;
    };

    // Queue only.
    const LocalCalendar& calendarFor(const CalendarContext& context);
    void write(const ActivityEvent& event, const CalendarContext& context);
    std::vector<DayFile> dayFiles() const;
    std::vector<ActivityEvent> readEvents(const QDateTime& since, const CalendarContext& context);
    std::vector<ActivityEvent> readRecent(qsizetype count) const;
    Totals countTotals() const;
    void removeOld(const QDateTime& now, const CalendarContext& context);
    void removeAll();

    // Runs `job` on the queue and resumes the main thread with its value.
    template <typename T> QCoro::Task<T> onQueue(std::function<T()> job);

    QString folder;
    std::function<CalendarContext()> calendar;
    // Queue only: the calendar of the zone last asked for, and whether the folder was made.
    std::optional<CalendarContext> cachedContext;
    std::unique_ptr<LocalCalendar> cachedCalendar;
    bool folderReady = false;
    // Lives on the main thread; the queue's answers reach it there.
    std::unique_ptr<QObject> context;
    // Last: destroyed first, running what is queued while everything above still exists.
    SerialQueue queue;
};

} // namespace ixo

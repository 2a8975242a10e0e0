#pragma once

#include "routines/CalendarContext.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// When an automation runs: once, every day, Monday to Friday, on chosen days of the week or on
// one day of every month, at an hour and minute of the user's calendar. Weekdays are numbered
// as the calendar numbers them, 1 Sunday to 7 Saturday.
struct AutomationSchedule {
    // In the order the schedule picker offers them.
    enum class Kind { Once, Daily, Weekdays, Weekly, Monthly };

    Kind kind = Kind::Weekly;
    int hour = 9;   // 0–23
    int minute = 0; // 0–59
    // For weekly: the days, in the order given (another order is another schedule); numbers
    // outside 1–7 never match a day.
    QList<int> weekdays;
    // For monthly: the day of the month; 0 or less, or a day after the month's end, is the
    // month's last day.
    int dayOfMonth = 1;
    // For once: only the calendar day of this moment counts.
    std::optional<QDateTime> date;

    bool operator==(const AutomationSchedule&) const = default;

    // What the new-automation composer starts from: Mondays at 9:00.
    static AutomationSchedule standard();

    static const QList<Kind>& allKinds();
    // "once", "daily", "weekdays", "weekly", "monthly": what the file stores.
    static QString rawValue(Kind kind);
    // The kind of exactly one of those texts; none for any other.
    static std::optional<Kind> kindFrom(const QString& raw);

    // The first run strictly after `now` in `calendar`, or none: a one-time run that has
    // passed, a weekly schedule without a valid day, an hour or minute out of range.
    std::optional<QDateTime> next(const QDateTime& now, const CalendarContext& calendar) const;

    // The sentence that names the schedule: "Every Monday and Thursday at 9:00 AM". "Today"
    // and "tomorrow" are reckoned from Clock's now.
    QString summary(const CalendarContext& calendar) const;

    // The texts the sentence is built from.
    // The time of day in the locale's short style.
    static QString time(int hour, int minute, const CalendarContext& calendar);
    // "today", "tomorrow", else "Tuesday, Nov 3" as the locale writes it.
    static QString day(const QDateTime& date, const CalendarContext& calendar);
    // "1st", "2nd", "3rd", "4th", "11th", "21st", "111th".
    static QString ordinal(qint64 number);
    // "", "a", "a and b", "a, b and c".
    static QString list(const QStringList& items);
    // The weekday numbers Monday first and Sunday last, equal ones in their given order.
    static QList<int> ordered(const QList<int>& weekdays);

    QJsonObject toJson() const;
    // None unless every required key is there with its exact type (see Automation::fromJson).
    static std::optional<AutomationSchedule> fromJson(const QJsonValue& value);
};

// One entry of an automation's run history.
struct AutomationRun {
    enum class Outcome { Done, NeedsYou, Failed, Stopped, Missed, Skipped };

    QString id; // 8 lower-case hexadecimal digits
    QDateTime started;
    qint64 seconds = 0; // how long it took, whole seconds
    Outcome outcome = Outcome::Done;
    QString summary; // a short report, shown in the history

    bool operator==(const AutomationRun&) const = default;

    // "done", "needsYou", "failed", "stopped", "missed", "skipped".
    static QString rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeFrom(const QString& raw);

    QJsonObject toJson() const;
    static std::optional<AutomationRun> fromJson(const QJsonValue& value);
};

// A task the program carries out by itself on a schedule. Its JSON form is one element of the
// automations file.
struct Automation {
    // The run history keeps this many entries, newest first.
    static constexpr int maxRuns = 20;

    QString id; // 8 lower-case hexadecimal digits
    QString name;
    QString instruction; // the whole task in plain words
    std::optional<QString> workflowID;
    AutomationSchedule schedule;
    bool enabled = true; // false: paused, no next run kept
    bool allowRisky = false;
    bool waitUntilIdle = true;
    QDateTime createdAt;
    std::optional<QDateTime> nextRun;
    QList<AutomationRun> runs; // newest first

    bool operator==(const Automation&) const = default;

    // A new record: a fresh id, enabled, careful, waiting for idle, created now (whole
    // seconds, as the file keeps it), no next run and no runs.
    static Automation make(QString name, QString instruction, AutomationSchedule schedule);
    // A fresh id for an automation or a run: the first eight hexadecimal digits of a random
    // UUID, lower case.
    static QString newId();

    // A short name made from an instruction: the first seven words of its first sentence, "…"
    // when there were more, the first letter upper-cased; "New automation" when that is empty.
    static QString nameFor(const QString& instruction);

    // The record as the file writes it: every field, dates in UTC whole seconds, absent
    // optionals left out.
    QJsonObject toJson() const;
    // A record read strictly: every key but "workflowID", "nextRun" and the schedule's "date"
    // (which may be missing or null) with its exact JSON type, whole numbers within 32 bits
    // where integers are expected, kinds and outcomes from their tables, dates as
    // "2026-11-03T09:30:00Z". None otherwise; no default fills a gap. Other keys are ignored.
    static std::optional<Automation> fromJson(const QJsonValue& value);

    // The automations file's content: one array of records. A single unreadable record makes
    // the whole array unreadable.
    static QJsonArray listToJson(const QList<Automation>& automations);
    static std::optional<QList<Automation>> listFromJson(const QJsonValue& value);
};

} // namespace ixo

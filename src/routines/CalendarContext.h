#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// The user's calendar as schedules read it: the time zone their days begin and end in and the
// locale their days and times are written in. Handed to whatever computes or writes a
// schedule, so tests pin it and a change of zone is seen at the next computation.
struct CalendarContext {
    // An IANA zone ("America/New_York"); empty means the machine's zone. An unknown id reads
    // as UTC.
    QString timeZone;
    // A locale id ("en_US", "en-GB"); empty means the machine's locale.
    QString locale;

    // The machine's zone and locale as they are now.
    static CalendarContext system();
    // Whether ICU has the zone `id` (it reads an id it lacks as "Etc/Unknown", silently).
    static bool knowsZone(const QString& id);

    // `locale` as Qt reads it, the machine's when empty.
    QLocale qtLocale() const { return locale.isEmpty() ? QLocale() : QLocale(locale); }

    bool operator==(const CalendarContext&) const = default;
};

// A day as the user's calendar numbers it: the extended year (no eras), the month counted
// from 1 and the day of the month.
struct LocalDay {
    int year = 0;
    int month = 0;
    int day = 0;

    auto operator<=>(const LocalDay&) const = default;
};

// The calendar work of schedules over one CalendarContext: days and times in the user's zone
// and calendar, and the texts of days and times in the user's locale. A wall-clock time that a
// daylight-saving change skips is taken as the next time that exists, one the change repeats
// as its first occurrence. Every answer is computed; nothing is cached between calls apart from
// the calendar itself. Not for use from two threads at once.
class LocalCalendar {
public:
    explicit LocalCalendar(const CalendarContext& context);
    ~LocalCalendar();
    LocalCalendar(const LocalCalendar&) = delete;
    LocalCalendar& operator=(const LocalCalendar&) = delete;

    // The day that contains `instant`.
    LocalDay dayOf(const QDateTime& instant) const;
    // The day `days` after `day` (before it for a negative count); none when the calendar
    // cannot form it.
    std::optional<LocalDay> addDays(const LocalDay& day, int days) const;
    // The first day of the month `months` after the month of `day`.
    std::optional<LocalDay> addMonths(const LocalDay& day, int months) const;
    // The number of days of the month that holds `day`.
    std::optional<int> daysInMonth(const LocalDay& day) const;
    // The day of the week, 1 Sunday to 7 Saturday.
    int weekday(const LocalDay& day) const;
    // `hour`:`minute`:00 on `day`. None for an hour outside 0–23 or a minute outside 0–59, or
    // when the calendar cannot form the time.
    std::optional<QDateTime> at(const LocalDay& day, int hour, int minute) const;
    // The first moment of `day`: midnight, or the first time after it that exists.
    std::optional<QDateTime> startOf(const LocalDay& day) const;

    // `hour`:`minute` in the locale's short time style ("9:30 AM" in en_US, "09:30" in en_GB),
    // without a date. The current time of day for an hour or minute out of range.
    QString shortTime(int hour, int minute) const;
    // The time of day of `instant` in the short time style.
    QString shortTime(const QDateTime& instant) const;
    // The date of `instant` in the locale's abbreviated style and its time in the short style
    // ("Nov 3, 2026, 9:30 AM" in en_US).
    QString dateAndTime(const QDateTime& instant) const;
    // The full weekday name, the day of the month and the abbreviated month name of the day of
    // `instant`, in the order and with the punctuation of the locale ("Tuesday, Nov 3").
    QString weekdayAndDate(const QDateTime& instant) const;
    // `instant` written with the ICU date pattern `pattern` ("EEEE h:mm a" gives "Tuesday 9:05 AM"
    // in en_US, "Tuesday 9:05 am" in en_GB); empty for a pattern ICU refuses.
    QString formatted(const QDateTime& instant, const QString& pattern) const;
    // The full name of day of the week `weekday` (1 Sunday to 7 Saturday); empty outside 1–7.
    QString weekdayName(int weekday) const;

    // The start, in this calendar's zone, of the day a "yyyy-MM-dd" text names, read strictly
    // as a Gregorian date: four, two and two digits, and a day that exists ("2026-02-30" names
    // none). None for any other text.
    std::optional<QDateTime> startOfIsoDay(const QString& text) const;

private:
    struct Icu;
    std::unique_ptr<Icu> icu;
};

} // namespace ixo

#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ixo {

// Dates, times and elapsed times written in the user's locale and reckoned in the user's time
// zone, over ICU: the views' one way to turn an instant into words. The zone, the locale and
// the clock that says what "now" is are handed in, so a test pins all three. Patterns come from
// the locale's own skeleton table, not from fixed strings: "EEEMMMd" is "Mon, Jan 5" in en_US
// and "Mo., 5. Jan." in de_DE. Not for use from two threads at once.
class DateTexts {
public:
    // `timeZone` an IANA id ("America/New_York"), `locale` an id ("en_US", "de-DE"); empty
    // means the machine's. An unknown zone reads as UTC. `clock` must outlive this object.
    DateTexts(const QString& timeZone, const QString& locale,
              const Clock& clock = Clock::instance());
    ~DateTexts();
    DateTexts(const DateTexts&) = delete;
    DateTexts& operator=(const DateTexts&) = delete;

    QDateTime now() const;

    // `instant` written with the locale's best pattern for an ICU skeleton ("EEEE", "jmm").
    QString format(const QDateTime& instant, const QString& skeleton) const;
    // The pattern itself ("h:mm a" for "jmm" in en_US).
    QString pattern(const QString& skeleton) const;
    // The full weekday name ("Monday", "Montag").
    QString weekday(const QDateTime& instant) const {
        return format(instant, QStringLiteral("EEEE"));
    }
    // Abbreviated weekday, day of month and abbreviated month ("Mon, Jan 5").
    QString shortDate(const QDateTime& instant) const {
        return format(instant, QStringLiteral("EEEMMMd"));
    }
    // Hours and minutes in the locale's hour cycle ("9:00 AM", "09:00").
    QString shortTime(const QDateTime& instant) const {
        return format(instant, QStringLiteral("jmm"));
    }

    // Calendar days from the start of today to the start of the day holding `instant`:
    // 0 today, 1 tomorrow, -1 yesterday, whatever the hours between. None when ICU cannot
    // compute it (an invalid instant).
    std::optional<int> daysFromToday(const QDateTime& instant) const;

    // How long ago `instant` was, numeric and with full unit names ("5 minutes ago",
    // "vor 3 Tagen"), in the largest calendar unit that fits whole into the time between it
    // and now: years, months, weeks, days, hours, else minutes. Under 60 seconds, and for
    // every instant in the future, "just now".
    QString ago(const QDateTime& instant) const;
    // When `instant` is against now, in words where the locale has them ("yesterday",
    // "last week", "3 days ago", "in 2 hours", "now"), in the largest calendar unit that is not
    // zero: years, months, weeks, days, hours, minutes, else seconds. Empty for an invalid
    // instant.
    QString relative(const QDateTime& instant) const;

    // The names of the days of the week, Sunday first (index 0 is Sunday): full ("Monday") and
    // the narrowest form ("M", "D").
    QStringList weekdayNames() const;
    QStringList veryShortWeekdayNames() const;
    // The day of the week of `instant`, 1 Sunday to 7 Saturday.
    int weekdayOf(const QDateTime& instant) const;
    // The locale's words for before and after noon.
    QString amSymbol() const;
    QString pmSymbol() const;

    // The wall-clock fields of an instant in this zone.
    struct Fields {
        int year = 0;  // extended year, no eras
        int month = 0; // 1–12
        int day = 0;
        int hour = 0; // 0–23
        int minute = 0;
        bool operator==(const Fields&) const = default;
    };
    Fields fieldsOf(const QDateTime& instant) const;
    // The instant of those fields, read strictly: none for a day the month doesn't have, a
    // month, hour or minute out of range. A wall time a daylight-saving change skips is the
    // next one that exists; a repeated one is its first occurrence.
    std::optional<QDateTime> instantOf(const Fields& fields) const;
    // Midnight of the day holding `instant`, or the first time after it that exists.
    std::optional<QDateTime> startOfDay(const QDateTime& instant) const;
    // The number of days of `month` in `year`.
    int daysInMonth(int year, int month) const;

private:
    struct Icu;
    std::unique_ptr<Icu> icu;
    const Clock& clock;
};

} // namespace ixo

#include "routines/CalendarContext.h"

#include "format/IcuText.h"

#include "base/Clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace ixo {

namespace {

constexpr double msPerMinute = 60.0 * 1000.0;

icu::Locale localeOf(const QString& id) {
    if (id.isEmpty()) return icu::Locale::getDefault();
    QByteArray name = id.toUtf8();
    name.replace('-', '_');
    return icu::Locale(name.constData());
}

icu::TimeZone* zoneOf(const QString& id) {
    if (id.isEmpty()) return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(IcuText::from(id));
}

// Skipped wall times move on to the next valid one; repeated ones are read as the first.
void setWallTimeRules(icu::Calendar& calendar) {
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
}

QDateTime instantOf(UDate millis) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(millis)), Qt::UTC);
}

UDate millisOf(const QDateTime& instant) {
    return static_cast<UDate>(instant.toMSecsSinceEpoch());
}

} // namespace

CalendarContext CalendarContext::system() {
    // Qt names the POSIX locale "C", which ICU does not know by that name.
    QString locale = QLocale::system().name();
    if (locale == QLatin1String("C")) locale = QStringLiteral("en_US_POSIX");
    return CalendarContext{QString::fromUtf8(QTimeZone::systemTimeZoneId()), locale};
}

bool CalendarContext::knowsZone(const QString& id) {
    if (id.isEmpty()) return false;
    const std::unique_ptr<icu::TimeZone> zone(zoneOf(id));
    if (!zone) return false;
    icu::UnicodeString name;
    zone->getID(name);
    return name != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

struct LocalCalendar::Icu {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;

    // The calendar set to the day's fields at the given time, or null when ICU refuses them.
    icu::Calendar* set(const LocalDay& day, int hour, int minute) {
        if (!calendar) return nullptr;
        calendar->clear();
        calendar->set(UCAL_EXTENDED_YEAR, day.year);
        calendar->set(UCAL_MONTH, day.month - 1);
        calendar->set(UCAL_DATE, day.day);
        calendar->set(UCAL_HOUR_OF_DAY, hour);
        calendar->set(UCAL_MINUTE, minute);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        UErrorCode status = U_ZERO_ERROR;
        calendar->getTime(status); // resolves the fields
        return U_SUCCESS(status) ? calendar.get() : nullptr;
    }

    std::optional<LocalDay> dayNow() {
        UErrorCode status = U_ZERO_ERROR;
        const LocalDay day{calendar->get(UCAL_EXTENDED_YEAR, status),
                           calendar->get(UCAL_MONTH, status) + 1, calendar->get(UCAL_DATE, status)};
        if (U_FAILURE(status)) return std::nullopt;
        return day;
    }

    std::unique_ptr<icu::DateFormat> formatter(const icu::UnicodeString& pattern) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) return nullptr;
        return format;
    }

    QString format(icu::DateFormat* format, UDate millis, const icu::TimeZone& in) {
        if (!format) return QString();
        format->setTimeZone(in);
        icu::UnicodeString text;
        format->format(millis, text);
        return IcuText::toQString(text);
    }

    QString shortTime(UDate millis, const icu::TimeZone& in) {
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        return this->format(format.get(), millis, in);
    }
};

LocalCalendar::LocalCalendar(const CalendarContext& context) : icu(std::make_unique<Icu>()) {
    icu->locale = localeOf(context.locale);
    icu->zone.reset(zoneOf(context.timeZone));
    UErrorCode status = U_ZERO_ERROR;
    icu->calendar.reset(icu::Calendar::createInstance(*icu->zone, icu->locale, status));
    if (U_FAILURE(status)) icu->calendar.reset();
    if (icu->calendar) setWallTimeRules(*icu->calendar);
}

LocalCalendar::~LocalCalendar() = default;

LocalDay LocalCalendar::dayOf(const QDateTime& instant) const {
    if (!icu->calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu->calendar->setTime(millisOf(instant), status);
    return icu->dayNow().value_or(LocalDay{});
}

std::optional<LocalDay> LocalCalendar::addDays(const LocalDay& day, int days) const {
    // Noon: no daylight-saving change moves it to another day.
    if (!icu->set(day, 12, 0)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu->calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu->dayNow();
}

std::optional<LocalDay> LocalCalendar::addMonths(const LocalDay& day, int months) const {
    if (!icu->set(LocalDay{day.year, day.month, 1}, 12, 0)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu->calendar->add(UCAL_MONTH, months, status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu->dayNow();
}

std::optional<int> LocalCalendar::daysInMonth(const LocalDay& day) const {
    if (!icu->set(day, 12, 0)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const int days = icu->calendar->getActualMaximum(UCAL_DATE, status);
    if (U_FAILURE(status) || days < 1) return std::nullopt;
    return days;
}

int LocalCalendar::weekday(const LocalDay& day) const {
    if (!icu->set(day, 12, 0)) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int weekday = icu->calendar->get(UCAL_DAY_OF_WEEK, status);
    return U_SUCCESS(status) ? weekday : 0;
}

std::optional<QDateTime> LocalCalendar::at(const LocalDay& day, int hour, int minute) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    if (!icu->set(day, hour, minute)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = icu->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return instantOf(millis);
}

std::optional<QDateTime> LocalCalendar::startOf(const LocalDay& day) const {
    return at(day, 0, 0);
}

QString LocalCalendar::shortTime(int hour, int minute) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return shortTime(Clock::now());
    // Written as a time of day in UTC, so that no zone's daylight-saving change can move it.
    const std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::getGMT()->clone());
    return icu->shortTime((hour * 60 + minute) * msPerMinute, *utc);
}

QString LocalCalendar::shortTime(const QDateTime& instant) const {
    return icu->shortTime(millisOf(instant), *icu->zone);
}

QString LocalCalendar::dateAndTime(const QDateTime& instant) const {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu->locale));
    return icu->format(format.get(), millisOf(instant), *icu->zone);
}

QString LocalCalendar::weekdayAndDate(const QDateTime& instant) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu->locale, status));
    if (U_FAILURE(status) || !generator) return QString();
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(u"EEEEdMMM"), status);
    if (U_FAILURE(status)) return QString();
    const std::unique_ptr<icu::DateFormat> format = icu->formatter(pattern);
    return icu->format(format.get(), millisOf(instant), *icu->zone);
}

QString LocalCalendar::formatted(const QDateTime& instant, const QString& pattern) const {
    const std::unique_ptr<icu::DateFormat> format = icu->formatter(IcuText::from(pattern));
    return icu->format(format.get(), millisOf(instant), *icu->zone);
}

QString LocalCalendar::weekdayName(int weekday) const {
    if (weekday < 1 || weekday > 7) return QString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu->locale, status);
    if (U_FAILURE(status)) return QString();
    int32_t count = 0;
    // Index 0 is empty: the symbols count from Sunday = 1, as the records do.
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    if (!names || weekday >= count) return QString();
    return IcuText::toQString(names[weekday]);
}

std::optional<QDateTime> LocalCalendar::startOfIsoDay(const QString& text) const {
    // Four, two and two digits: "26-12-24" would be read as the year 26.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!shape.match(text).hasMatch()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd"), posix, status);
    if (U_FAILURE(status)) return std::nullopt;
    format.setLenient(false);
    const std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::getGMT()->clone());
    format.setTimeZone(*utc);
    const icu::UnicodeString input = IcuText::from(text);
    icu::ParsePosition position(0);
    const UDate parsed = format.parse(input, position);
    // The whole text must be the date: "2026-12-24 junk" is no date either.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }

    // The Gregorian day read, at its start in this calendar's zone.
    icu::GregorianCalendar read(*utc, posix, status);
    if (U_FAILURE(status)) return std::nullopt;
    read.setTime(parsed, status);
    const int year = read.get(UCAL_EXTENDED_YEAR, status);
    const int month = read.get(UCAL_MONTH, status);
    const int day = read.get(UCAL_DATE, status);
    icu::GregorianCalendar local(*icu->zone, posix, status);
    if (U_FAILURE(status)) return std::nullopt;
    setWallTimeRules(local);
    local.clear();
    local.set(UCAL_EXTENDED_YEAR, year);
    local.set(UCAL_MONTH, month);
    local.set(UCAL_DATE, day);
    const UDate start = local.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return instantOf(start);
}

} // namespace ixo

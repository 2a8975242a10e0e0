#include "format/DateTexts.h"

#include "format/IcuText.h"

#include <QLocale>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace ixo {

namespace {

icu::Locale localeOf(const QString& id) {
    QString name = id;
    // Qt names the POSIX locale "C", which ICU does not know by that name.
    if (name.isEmpty()) name = QLocale::system().name();
    if (name == QLatin1String("C")) name = QStringLiteral("en_US_POSIX");
    QByteArray bytes = name.toUtf8();
    bytes.replace('-', '_');
    return icu::Locale(bytes.constData());
}

UDate millisOf(const QDateTime& instant) {
    return static_cast<UDate>(instant.toMSecsSinceEpoch());
}

QDateTime fromMillis(UDate millis) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(millis)), Qt::UTC);
}

// A distance in one calendar unit.
struct Span {
    int count;
    URelativeDateTimeUnit unit;
};

// From the moment `calendar` is set to, to `later`: the largest unit that fits whole (seconds
// only when `seconds`). Each difference moves the calendar on by what it counted, so the next
// unit measures only what is left. `none` when every unit counts zero or ICU fails.
Span largestUnit(icu::Calendar& calendar, UDate later, bool seconds, Span none) {
    const struct {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    } units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    for (const auto& candidate : units) {
        if (candidate.field == UCAL_SECOND && !seconds) break;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t difference = calendar.fieldDifference(later, candidate.field, status);
        if (U_FAILURE(status)) break;
        if (difference > 0) return {difference, candidate.unit};
    }
    return none;
}

} // namespace

struct DateTexts::Icu {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns;
    std::unique_ptr<icu::DateFormatSymbols> symbols;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;

    // The calendar at `instant`; null when ICU has none or refuses the time.
    icu::Calendar* at(const QDateTime& instant) {
        if (!calendar || !instant.isValid()) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(millisOf(instant), status);
        return U_SUCCESS(status) ? calendar.get() : nullptr;
    }
};

DateTexts::DateTexts(const QString& timeZone, const QString& locale, const Clock& clock)
    : icu(std::make_unique<Icu>()), clock(clock) {
    icu->locale = localeOf(locale);
    icu->zone.reset(timeZone.isEmpty() ? icu::TimeZone::createDefault()
                                       : icu::TimeZone::createTimeZone(IcuText::from(timeZone)));
    UErrorCode status = U_ZERO_ERROR;
    icu->calendar.reset(icu::Calendar::createInstance(*icu->zone, icu->locale, status));
    if (U_FAILURE(status)) icu->calendar.reset();
    if (icu->calendar) {
        icu->calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        icu->calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }
    status = U_ZERO_ERROR;
    icu->patterns.reset(icu::DateTimePatternGenerator::createInstance(icu->locale, status));
    if (U_FAILURE(status)) icu->patterns.reset();
    status = U_ZERO_ERROR;
    icu->symbols = std::make_unique<icu::DateFormatSymbols>(icu->locale, status);
    if (U_FAILURE(status)) icu->symbols.reset();
    status = U_ZERO_ERROR;
    icu->relative = std::make_unique<icu::RelativeDateTimeFormatter>(icu->locale, status);
    if (U_FAILURE(status)) icu->relative.reset();
}

DateTexts::~DateTexts() = default;

QDateTime DateTexts::now() const {
    return clock.wallNow();
}

QString DateTexts::pattern(const QString& skeleton) const {
    if (!icu->patterns) return skeleton;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString best = icu->patterns->getBestPattern(IcuText::from(skeleton), status);
    return U_SUCCESS(status) ? IcuText::toQString(best) : skeleton;
}

QString DateTexts::format(const QDateTime& instant, const QString& skeleton) const {
    if (!instant.isValid()) return QString();
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(IcuText::from(pattern(skeleton)), icu->locale, status);
    if (U_FAILURE(status)) return QString();
    formatter.setTimeZone(*icu->zone);
    icu::UnicodeString text;
    formatter.format(millisOf(instant), text);
    return IcuText::toQString(text);
}

std::optional<int> DateTexts::daysFromToday(const QDateTime& instant) const {
    icu::Calendar* calendar = icu->at(now());
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const int today = calendar->get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status) || !icu->at(instant)) return std::nullopt;
    const int day = calendar->get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return day - today;
}

QString DateTexts::ago(const QDateTime& instant) const {
    const QDateTime current = now();
    if (!instant.isValid() || instant.msecsTo(current) < 60 * 1000)
        return QStringLiteral("just now");
    icu::Calendar* calendar = icu->at(instant);
    if (!calendar || !icu->relative) return QStringLiteral("just now");
    const Span span = largestUnit(*calendar, millisOf(current), false, {1, UDAT_REL_UNIT_MINUTE});
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    icu->relative->formatNumeric(-double(span.count), span.unit, text, status);
    return U_SUCCESS(status) ? IcuText::toQString(text) : QStringLiteral("just now");
}

QString DateTexts::relative(const QDateTime& instant) const {
    const QDateTime current = now();
    if (!instant.isValid() || !icu->relative) return QString();
    // Counted from the earlier of the two to the later, in the largest unit that is not zero.
    const bool past = instant <= current;
    icu::Calendar* calendar = icu->at(past ? instant : current);
    if (!calendar) return QString();
    const Span span =
        largestUnit(*calendar, millisOf(past ? current : instant), true, {0, UDAT_REL_UNIT_SECOND});
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    icu->relative->format(past ? -double(span.count) : double(span.count), span.unit, text, status);
    return U_SUCCESS(status) ? IcuText::toQString(text) : QString();
}

namespace {

QStringList weekdays(const icu::DateFormatSymbols* symbols,
                     icu::DateFormatSymbols::DtWidthType width) {
    QStringList names;
    if (!symbols) return names;
    int32_t count = 0;
    const icu::UnicodeString* list =
        symbols->getWeekdays(count, icu::DateFormatSymbols::STANDALONE, width);
    // ICU's list has an empty entry 0, then Sunday (UCAL_SUNDAY = 1) to Saturday.
    for (int32_t i = UCAL_SUNDAY; i <= UCAL_SATURDAY && i < count; ++i)
        names.append(IcuText::toQString(list[i]));
    return names;
}

} // namespace

QStringList DateTexts::weekdayNames() const {
    return weekdays(icu->symbols.get(), icu::DateFormatSymbols::WIDE);
}

QStringList DateTexts::veryShortWeekdayNames() const {
    return weekdays(icu->symbols.get(), icu::DateFormatSymbols::NARROW);
}

int DateTexts::weekdayOf(const QDateTime& instant) const {
    icu::Calendar* calendar = icu->at(instant);
    if (!calendar) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int day = calendar->get(UCAL_DAY_OF_WEEK, status);
    return U_SUCCESS(status) ? day : 0;
}

QString DateTexts::amSymbol() const {
    if (!icu->symbols) return QStringLiteral("AM");
    int32_t count = 0;
    const icu::UnicodeString* list = icu->symbols->getAmPmStrings(count);
    return count > 0 ? IcuText::toQString(list[0]) : QStringLiteral("AM");
}

QString DateTexts::pmSymbol() const {
    if (!icu->symbols) return QStringLiteral("PM");
    int32_t count = 0;
    const icu::UnicodeString* list = icu->symbols->getAmPmStrings(count);
    return count > 1 ? IcuText::toQString(list[1]) : QStringLiteral("PM");
}

DateTexts::Fields DateTexts::fieldsOf(const QDateTime& instant) const {
    icu::Calendar* calendar = icu->at(instant);
    if (!calendar) return {};
    UErrorCode status = U_ZERO_ERROR;
    Fields fields{calendar->get(UCAL_EXTENDED_YEAR, status), calendar->get(UCAL_MONTH, status) + 1,
                  calendar->get(UCAL_DATE, status), calendar->get(UCAL_HOUR_OF_DAY, status),
                  calendar->get(UCAL_MINUTE, status)};
    return U_SUCCESS(status) ? fields : Fields{};
}

int DateTexts::daysInMonth(int year, int month) const {
    if (!icu->calendar || month < 1 || month > 12) return 0;
    icu::Calendar& calendar = *icu->calendar;
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month - 1);
    calendar.set(UCAL_DATE, 1);
    calendar.set(UCAL_HOUR_OF_DAY, 12);
    UErrorCode status = U_ZERO_ERROR;
    const int days = calendar.getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

std::optional<QDateTime> DateTexts::instantOf(const Fields& fields) const {
    if (fields.hour < 0 || fields.hour > 23 || fields.minute < 0 || fields.minute > 59)
        return std::nullopt;
    if (fields.day < 1 || fields.day > daysInMonth(fields.year, fields.month)) return std::nullopt;
    icu::Calendar& calendar = *icu->calendar; // daysInMonth() found it
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, fields.year);
    calendar.set(UCAL_MONTH, fields.month - 1);
    calendar.set(UCAL_DATE, fields.day);
    calendar.set(UCAL_HOUR_OF_DAY, fields.hour);
    calendar.set(UCAL_MINUTE, fields.minute);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromMillis(millis);
}

std::optional<QDateTime> DateTexts::startOfDay(const QDateTime& instant) const {
    if (!instant.isValid()) return std::nullopt;
    Fields fields = fieldsOf(instant);
    fields.hour = 0;
    fields.minute = 0;
    return instantOf(fields);
}

} // namespace ixo

#include "routines/Automation.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Text.h"
#include "knowledge/StoreFile.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace ixo {

namespace {

using ScheduleKind = AutomationSchedule::Kind;
using Outcome = AutomationRun::Outcome;

// How far ahead the searches look: 15 days covers every weekday twice, 25 months every
// month's last day twice.
constexpr int daysAhead = 15;
constexpr int monthsAhead = 25;
constexpr int nameWords = 7;

const QList<std::pair<ScheduleKind, QString>>& kindNames() {
    static const QList<std::pair<ScheduleKind, QString>> names{
        {ScheduleKind::Once, QStringLiteral("once")},
        {ScheduleKind::Daily, QStringLiteral("daily")},
        {ScheduleKind::Weekdays, QStringLiteral("weekdays")},
        {ScheduleKind::Weekly, QStringLiteral("weekly")},
        {ScheduleKind::Monthly, QStringLiteral("monthly")},
    };
    return names;
}

const QList<std::pair<Outcome, QString>>& outcomeNames() {
    static const QList<std::pair<Outcome, QString>> names{
        {Outcome::Done, QStringLiteral("done")},
        {Outcome::NeedsYou, QStringLiteral("needsYou")},
        {Outcome::Failed, QStringLiteral("failed")},
        {Outcome::Stopped, QStringLiteral("stopped")},
        {Outcome::Missed, QStringLiteral("missed")},
        {Outcome::Skipped, QStringLiteral("skipped")},
    };
    return names;
}

// ---- Strict reading ----

// A whole number that fits the 32-bit fields.
std::optional<int> int32(const QJsonObject& object, const QString& key) {
    const std::optional<std::int64_t> value = Json::integer(object.value(key));
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// An optional field: missing or null is none; anything the reader refuses makes the record
// unreadable (the outer none).
template <typename Read>
auto optionalField(const QJsonObject& object, const QString& key, Read read)
    -> std::optional<std::optional<typename decltype(read(QJsonValue()))::value_type>> {
    using Value = typename decltype(read(QJsonValue()))::value_type;
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::optional<Value>();
    auto read_ = read(value);
    if (!read_) return std::nullopt;
    return std::optional<Value>(*read_);
}

std::optional<QDateTime> strictDate(const QJsonValue& value) {
    return StoreFile::date(value);
}

std::optional<QString> text(const QJsonValue& value) {
    return Json::string(value);
}

QString isoDate(const QDateTime& date) {
    return Json::isoDate(date);
}

} // namespace

// ---- Schedule ----

AutomationSchedule AutomationSchedule::standard() {
    AutomationSchedule schedule;
    schedule.kind = ScheduleKind::Weekly;
    schedule.hour = 9;
    schedule.minute = 0;
    schedule.weekdays = {2};
    schedule.dayOfMonth = 1;
    return schedule;
}

const QList<ScheduleKind>& AutomationSchedule::allKinds() {
    static const QList<ScheduleKind> kinds{ScheduleKind::Once, ScheduleKind::Daily,
                                           ScheduleKind::Weekdays, ScheduleKind::Weekly,
                                           ScheduleKind::Monthly};
    return kinds;
}

QString AutomationSchedule::rawValue(ScheduleKind kind) {
    for (const auto& [each, name] : kindNames())
        if (each == kind) return name;
    return QString();
}

std::optional<ScheduleKind> AutomationSchedule::kindFrom(const QString& raw) {
    for (const auto& [kind, name] : kindNames())
        if (name == raw) return kind;
    return std::nullopt;
}

std::optional<QDateTime> AutomationSchedule::next(const QDateTime& now,
                                                  const CalendarContext& context) const {
    const LocalCalendar calendar(context);
    const auto later = [&](const std::optional<QDateTime>& candidate) {
        return candidate && *candidate > now;
    };
    const LocalDay today = calendar.dayOf(now);

    switch (kind) {
    case ScheduleKind::Once: {
        if (!date) return std::nullopt;
        const std::optional<QDateTime> candidate = calendar.at(calendar.dayOf(*date), hour, minute);
        if (later(candidate)) return candidate;
        return std::nullopt;
    }
    case ScheduleKind::Daily:
    case ScheduleKind::Weekdays:
    case ScheduleKind::Weekly: {
        QList<int> allowed;
        if (kind == ScheduleKind::Daily) allowed = {1, 2, 3, 4, 5, 6, 7};
        if (kind == ScheduleKind::Weekdays) allowed = {2, 3, 4, 5, 6};
        if (kind == ScheduleKind::Weekly) allowed = weekdays;
        if (allowed.isEmpty()) return std::nullopt;
        for (int offset = 0; offset < daysAhead; ++offset) {
            const std::optional<LocalDay> day = calendar.addDays(today, offset);
            if (!day || !allowed.contains(calendar.weekday(*day))) continue;
            const std::optional<QDateTime> candidate = calendar.at(*day, hour, minute);
            if (later(candidate)) return candidate;
        }
        return std::nullopt;
    }
    case ScheduleKind::Monthly: {
        const LocalDay first{today.year, today.month, 1};
        for (int offset = 0; offset < monthsAhead; ++offset) {
            const std::optional<LocalDay> month = calendar.addMonths(first, offset);
            if (!month) continue;
            const std::optional<int> days = calendar.daysInMonth(*month);
            if (!days) continue;
            const int day = dayOfMonth < 1 ? *days : std::min(dayOfMonth, *days);
            const std::optional<QDateTime> candidate =
                calendar.at(LocalDay{month->year, month->month, day}, hour, minute);
            if (later(candidate)) return candidate;
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

QString AutomationSchedule::summary(const CalendarContext& context) const {
    const QString at = QStringLiteral(" at ") + time(hour, minute, context);
    switch (kind) {
    case ScheduleKind::Once:
        if (date) return QStringLiteral("Once, ") + day(*date, context) + at;
        return QStringLiteral("Once") + at;
    case ScheduleKind::Daily:
        return QStringLiteral("Every day") + at;
    case ScheduleKind::Weekdays:
        return QStringLiteral("Weekdays") + at;
    case ScheduleKind::Weekly: {
        // A number outside 1–7 names no day and is left out; a list of only such numbers
        // reads like an empty one.
        const LocalCalendar calendar(context);
        QStringList names;
        for (const int weekday : ordered(weekdays)) {
            const QString name = calendar.weekdayName(weekday);
            if (!name.isEmpty()) names.append(name);
        }
        if (names.isEmpty()) return QStringLiteral("Weekly") + at;
        return QStringLiteral("Every ") + list(names) + at;
    }
    case ScheduleKind::Monthly:
        if (dayOfMonth >= 1) return QStringLiteral("Monthly on the ") + ordinal(dayOfMonth) + at;
        return QStringLiteral("Monthly on the last day") + at;
    }
    return QString();
}

QString AutomationSchedule::time(int hour, int minute, const CalendarContext& context) {
    return LocalCalendar(context).shortTime(hour, minute);
}

QString AutomationSchedule::day(const QDateTime& date, const CalendarContext& context) {
    const LocalCalendar calendar(context);
    const LocalDay today = calendar.dayOf(Clock::now());
    const LocalDay day = calendar.dayOf(date);
    if (day == today) return QStringLiteral("today");
    if (day == calendar.addDays(today, 1)) return QStringLiteral("tomorrow");
    return calendar.weekdayAndDate(date);
}

QString AutomationSchedule::ordinal(qint64 number) {
    const qint64 hundreds = number % 100;
    const qint64 tens = number % 10;
    QString suffix = QStringLiteral("th");
    if (hundreds < 11 || hundreds > 13) {
        if (tens == 1) suffix = QStringLiteral("st");
        if (tens == 2) suffix = QStringLiteral("nd");
        if (tens == 3) suffix = QStringLiteral("rd");
    }
    return QString::number(number) + suffix;
}

QString AutomationSchedule::list(const QStringList& items) {
    if (items.size() < 2) return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

QList<int> AutomationSchedule::ordered(const QList<int>& weekdays) {
    QList<int> sorted = weekdays;
    // Monday (2) has key 0, Sunday (1) key 6.
    const auto key = [](int weekday) { return (static_cast<qint64>(weekday) + 5) % 7; };
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return key(a) < key(b); });
    return sorted;
}

QJsonObject AutomationSchedule::toJson() const {
    QJsonArray days;
    for (const int weekday : weekdays)
        days.append(weekday);
    QJsonObject object{{QStringLiteral("kind"), rawValue(kind)},
                       {QStringLiteral("hour"), hour},
                       {QStringLiteral("minute"), minute},
                       {QStringLiteral("weekdays"), days},
                       {QStringLiteral("dayOfMonth"), dayOfMonth}};
    // An invalid date would be written as a text no reader accepts: it is left out instead.
    if (date && date->isValid()) object.insert(QStringLiteral("date"), isoDate(*date));
    return object;
}

std::optional<AutomationSchedule> AutomationSchedule::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> kindText = text(object.value(QStringLiteral("kind")));
    const std::optional<ScheduleKind> kind = kindText ? kindFrom(*kindText) : std::nullopt;
    const std::optional<int> hour = int32(object, QStringLiteral("hour"));
    const std::optional<int> minute = int32(object, QStringLiteral("minute"));
    const std::optional<int> dayOfMonth = int32(object, QStringLiteral("dayOfMonth"));
    const std::optional<QJsonArray> days = Json::array(object, QStringLiteral("weekdays"));
    const auto date = optionalField(object, QStringLiteral("date"), strictDate);
    if (!kind || !hour || !minute || !dayOfMonth || !days || !date) return std::nullopt;

    AutomationSchedule schedule;
    for (const QJsonValue& day : *days) {
        const std::optional<std::int64_t> number = Json::integer(day);
        if (!number || *number < std::numeric_limits<int>::min() ||
            *number > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        schedule.weekdays.append(static_cast<int>(*number));
    }
    schedule.kind = *kind;
    schedule.hour = *hour;
    schedule.minute = *minute;
    schedule.dayOfMonth = *dayOfMonth;
    schedule.date = *date;
    return schedule;
}

// ---- Run ----

QString AutomationRun::rawValue(Outcome outcome) {
    for (const auto& [each, name] : outcomeNames())
        if (each == outcome) return name;
    return QString();
}

std::optional<Outcome> AutomationRun::outcomeFrom(const QString& raw) {
    for (const auto& [outcome, name] : outcomeNames())
        if (name == raw) return outcome;
    return std::nullopt;
}

QJsonObject AutomationRun::toJson() const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("started"), isoDate(started)},
                       {QStringLiteral("seconds"), seconds},
                       {QStringLiteral("outcome"), rawValue(outcome)},
                       {QStringLiteral("summary"), summary}};
}

std::optional<AutomationRun> AutomationRun::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> id = text(object.value(QStringLiteral("id")));
    const std::optional<QDateTime> started = strictDate(object.value(QStringLiteral("started")));
    const std::optional<std::int64_t> seconds =
        Json::integer(object.value(QStringLiteral("seconds")));
    const std::optional<QString> outcomeText = text(object.value(QStringLiteral("outcome")));
    const std::optional<Outcome> outcome = outcomeText ? outcomeFrom(*outcomeText) : std::nullopt;
    const std::optional<QString> summary = text(object.value(QStringLiteral("summary")));
    if (!id || !started || !seconds || !outcome || !summary) return std::nullopt;
    return AutomationRun{*id, *started, *seconds, *outcome, *summary};
}

// ---- Automation ----

Automation Automation::make(QString name, QString instruction, AutomationSchedule schedule) {
    Automation automation;
    automation.id = newId();
    automation.name = std::move(name);
    automation.instruction = std::move(instruction);
    automation.schedule = std::move(schedule);
    automation.createdAt = StoreFile::wholeSeconds(Clock::now());
    return automation;
}

QString Automation::newId() {
    return StoreFile::newId();
}

QString Automation::nameFor(const QString& instruction) {
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?\\n]"));
    const QStringList sentences = instruction.split(sentenceEnd, Qt::SkipEmptyParts);
    const QString first = sentences.isEmpty() ? instruction : sentences.first();
    const QStringList words = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString name = words.mid(0, nameWords).join(QLatin1Char(' '));
    if (words.size() > nameWords) name += QStringLiteral("\u2026");
    if (name.isEmpty()) return QStringLiteral("New automation");
    // The first character as a reader sees it, upper-cased in full ("ß" becomes "SS").
    const QString head = Text::prefix(name, 1);
    return head.toUpper() + name.mid(head.size());
}

QJsonObject Automation::toJson() const {
    QJsonArray history;
    for (const AutomationRun& run : runs)
        history.append(run.toJson());
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("instruction"), instruction},
                       {QStringLiteral("schedule"), schedule.toJson()},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("allowRisky"), allowRisky},
                       {QStringLiteral("waitUntilIdle"), waitUntilIdle},
                       {QStringLiteral("createdAt"), isoDate(createdAt)},
                       {QStringLiteral("runs"), history}};
    if (workflowID) object.insert(QStringLiteral("workflowID"), *workflowID);
    if (nextRun && nextRun->isValid()) object.insert(QStringLiteral("nextRun"), isoDate(*nextRun));
    return object;
}

std::optional<Automation> Automation::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> id = text(object.value(QStringLiteral("id")));
    const std::optional<QString> name = text(object.value(QStringLiteral("name")));
    const std::optional<QString> instruction = text(object.value(QStringLiteral("instruction")));
    const auto workflowID = optionalField(object, QStringLiteral("workflowID"), text);
    const std::optional<AutomationSchedule> schedule =
        AutomationSchedule::fromJson(object.value(QStringLiteral("schedule")));
    const std::optional<bool> enabled = Json::boolean(object, QStringLiteral("enabled"));
    const std::optional<bool> allowRisky = Json::boolean(object, QStringLiteral("allowRisky"));
    const std::optional<bool> waitUntilIdle =
        Json::boolean(object, QStringLiteral("waitUntilIdle"));
    const std::optional<QDateTime> createdAt =
        strictDate(object.value(QStringLiteral("createdAt")));
    const auto nextRun = optionalField(object, QStringLiteral("nextRun"), strictDate);
    const std::optional<QJsonArray> history = Json::array(object, QStringLiteral("runs"));
    if (!id || !name || !instruction || !workflowID || !schedule || !enabled || !allowRisky ||
        !waitUntilIdle || !createdAt || !nextRun || !history) {
        return std::nullopt;
    }

    Automation automation;
    for (const QJsonValue& entry : *history) {
        std::optional<AutomationRun> run = AutomationRun::fromJson(entry);
        if (!run) return std::nullopt;
        automation.runs.append(std::move(*run));
    }
    automation.id = *id;
    automation.name = *name;
    automation.instruction = *instruction;
    automation.workflowID = *workflowID;
    automation.schedule = *schedule;
    automation.enabled = *enabled;
    automation.allowRisky = *allowRisky;
    automation.waitUntilIdle = *waitUntilIdle;
    automation.createdAt = *createdAt;
    automation.nextRun = *nextRun;
    return automation;
}

QJsonArray Automation::listToJson(const QList<Automation>& automations) {
    QJsonArray array;
    for (const Automation& automation : automations)
        array.append(automation.toJson());
    return array;
}

std::optional<QList<Automation>> Automation::listFromJson(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<Automation> automations;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<Automation> automation = fromJson(element);
        if (!automation) return std::nullopt;
        automations.append(std::move(*automation));
    }
    return automations;
}

} // namespace ixo

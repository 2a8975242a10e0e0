#include "pages/SchedulePickerModel.h"

#include "pages/ChoiceOptions.h"

#include <QVariantMap>

namespace ixo {

namespace {

using Kind = AutomationSchedule::Kind;

} // namespace

SchedulePickerModel::SchedulePickerModel(const CalendarContext& calendar,
                                         AutomationSchedule schedule, const Clock& clock,
                                         QObject* parent)
    : QObject(parent), context(calendar), clock(clock), words(calendar, clock),
      value(std::move(schedule)),
      dayEditor(new DateFieldModel(DateFieldModel::Mode::Date, calendar, clock, this)),
      timeEditor(new DateFieldModel(DateFieldModel::Mode::Time, calendar, clock, this)) {
    connect(dayEditor, &DateFieldModel::edited, this, &SchedulePickerModel::setDay);
    connect(timeEditor, &DateFieldModel::edited, this, &SchedulePickerModel::setTime);
    syncFields();
}

void SchedulePickerModel::changed() {
    syncFields();
    Q_EMIT scheduleChanged();
}

void SchedulePickerModel::syncFields() {
    dayEditor->setEarliest(words.dates().startOfDay(clock.wallNow()).value_or(QDateTime()));
    dayEditor->setValue(day());
    timeEditor->setValue(time());
}

void SchedulePickerModel::setSchedule(const AutomationSchedule& schedule) {
    if (schedule == value) return;
    value = schedule;
    changed();
}

int SchedulePickerModel::kind() const {
    return int(AutomationSchedule::allKinds().indexOf(value.kind));
}

void SchedulePickerModel::setKind(int kind) {
    const QList<Kind>& kinds = AutomationSchedule::allKinds();
    if (kind < 0 || kind >= kinds.size() || kinds.at(kind) == value.kind) return;
    value.kind = kinds.at(kind);
    const QDateTime now = clock.wallNow();
    if (value.kind == Kind::Weekly && value.weekdays.isEmpty())
        value.weekdays = {words.dates().weekdayOf(now)};
    if (value.kind == Kind::Once && !value.date) value.date = words.dates().startOfDay(now);
    changed();
}

void SchedulePickerModel::toggleWeekday(int day) {
    if (value.weekdays.contains(day))
        value.weekdays.removeAll(day);
    else
        value.weekdays.append(day);
    changed();
}

void SchedulePickerModel::setDayOfMonth(int day) {
    if (day == value.dayOfMonth) return;
    value.dayOfMonth = day;
    changed();
}

QDateTime SchedulePickerModel::day() const {
    return value.date.value_or(clock.wallNow());
}

void SchedulePickerModel::setDay(const QDateTime& day) {
    const std::optional<QDateTime> start = words.dates().startOfDay(day);
    if (!start || start == value.date) return;
    value.date = start;
    changed();
}

QDateTime SchedulePickerModel::time() const {
    const QDateTime now = clock.wallNow();
    const LocalCalendar calendar(context);
    return calendar.at(calendar.dayOf(now), value.hour, value.minute).value_or(now);
}

void SchedulePickerModel::setTime(const QDateTime& time) {
    if (!time.isValid()) return;
    const DateTexts::Fields fields = words.dates().fieldsOf(time);
    if (fields.hour == value.hour && fields.minute == value.minute) return;
    value.hour = fields.hour;
    value.minute = fields.minute;
    changed();
}

QString SchedulePickerModel::kindTitle(Kind kind) {
    switch (kind) {
    case Kind::Once:
        return QStringLiteral("Once");
    case Kind::Daily:
        return QStringLiteral("Every day");
    case Kind::Weekdays:
        return QStringLiteral("Weekdays");
    case Kind::Weekly:
        return QStringLiteral("Weekly");
    case Kind::Monthly:
        break;
    }
    return QStringLiteral("Monthly");
}

QVariantList SchedulePickerModel::kindOptions() const {
    QVariantList options;
    const QList<Kind>& kinds = AutomationSchedule::allKinds();
    for (int i = 0; i < kinds.size(); ++i)
        options.append(QVariant::fromValue(makeChoice(i, kindTitle(kinds.at(i)))));
    return options;
}

QList<ChoiceOption> SchedulePickerModel::monthDayChoices() {
    QList<ChoiceOption> choices;
    for (int day = 1; day <= 31; ++day)
        choices.append(makeChoice(day, AutomationSchedule::ordinal(day)));
    choices.append(makeChoice(0, QStringLiteral("Last day")));
    return choices;
}

QVariantList SchedulePickerModel::monthDays() const {
    QVariantList options;
    for (const ChoiceOption& choice : monthDayChoices())
        options.append(QVariant::fromValue(choice));
    return options;
}

QVariantList SchedulePickerModel::chips() const {
    const QStringList full = words.dates().weekdayNames();
    const QStringList narrow = words.dates().veryShortWeekdayNames();
    QVariantList list;
    for (int day : {2, 3, 4, 5, 6, 7, 1}) {
        list.append(QVariantMap{
            {QStringLiteral("day"), day},
            {QStringLiteral("short"), narrow.value(day - 1)},
            {QStringLiteral("full"), full.value(day - 1)},
            {QStringLiteral("selected"), value.weekdays.contains(day)},
        });
    }
    return list;
}

QString SchedulePickerModel::timeLead() const {
    return value.kind == Kind::Daily || value.kind == Kind::Weekdays ? QStringLiteral("At")
                                                                     : QStringLiteral("at");
}

QString SchedulePickerModel::summaryText() const {
    if (value.next(clock.wallNow(), context)) return value.summary(context);
    if (value.kind == Kind::Weekly) return QStringLiteral("Pick at least one day");
    return QStringLiteral("That time has passed. Pick a later one.");
}

QString SchedulePickerModel::summaryDetail() const {
    const std::optional<QDateTime> next = value.next(clock.wallNow(), context);
    if (!next) return QString();
    return QStringLiteral(" \u00b7 first run ") + words.when(*next);
}

bool SchedulePickerModel::summaryWarns() const {
    return !value.next(clock.wallNow(), context);
}

} // namespace ixo

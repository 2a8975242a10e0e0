#pragma once

#include "base/Clock.h"
#include "pages/AutomationText.h"
#include "pages/DateFieldModel.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"
#include "window/Controls.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace ixo {

// The schedule an automation editor is writing: its kind, the day, weekdays or day of the
// month, and the time, each written straight into `schedule` (nothing is applied later), and
// the line that says when it runs first or why it never will. The composer and the row editor
// each hold one over their schedule and give it to the picker's and the summary's views.
class SchedulePickerModel : public QObject {
    Q_OBJECT
    // The kind as its place in AutomationSchedule::allKinds() (0 once … 4 monthly).
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY scheduleChanged)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions CONSTANT)
    Q_PROPERTY(QVariantList monthDays READ monthDays CONSTANT)
    Q_PROPERTY(int dayOfMonth READ dayOfMonth WRITE setDayOfMonth NOTIFY scheduleChanged)
    // {day, short, full, selected} for Monday to Sunday.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY scheduleChanged)
    // "at" after a day control, "At" when the time stands alone (daily, weekdays).
    Q_PROPERTY(QString timeLead READ timeLead NOTIFY scheduleChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY scheduleChanged)
    Q_PROPERTY(QString summaryDetail READ summaryDetail NOTIFY scheduleChanged)
    Q_PROPERTY(bool summaryWarns READ summaryWarns NOTIFY scheduleChanged)
    Q_PROPERTY(ixo::DateFieldModel* dayField READ dayField CONSTANT)
    Q_PROPERTY(ixo::DateFieldModel* timeField READ timeField CONSTANT)

public:
    explicit SchedulePickerModel(const CalendarContext& calendar,
                                 AutomationSchedule schedule = AutomationSchedule::standard(),
                                 const Clock& clock = Clock::instance(), QObject* parent = nullptr);

    const AutomationSchedule& schedule() const { return value; }
    // The owner's schedule changed (an example picked, the stored record refreshed). Not a
    // change of kind by the user: no defaults are filled in.
    void setSchedule(const AutomationSchedule& schedule);

    int kind() const;
    // The user chose a kind: weekly without weekdays gets today's; once without a date gets
    // the start of today. Nothing else is cleared.
    void setKind(int kind);
    // A chip pressed: a day not chosen is added at the end (the list keeps the order of
    // clicks); a chosen one is removed with every repeat of it. Other numbers in the list,
    // even ones no day has, stay.
    Q_INVOKABLE void toggleWeekday(int day);
    int dayOfMonth() const { return value.dayOfMonth; }
    void setDayOfMonth(int day);

    // The day a once schedule runs (now when it has none); writing one keeps only its day.
    QDateTime day() const;
    void setDay(const QDateTime& day);
    // Today at the schedule's hour and minute (now when no such time exists today); writing one
    // takes only its hour and minute.
    QDateTime time() const;
    void setTime(const QDateTime& time);

    static QString kindTitle(AutomationSchedule::Kind kind);
    QVariantList kindOptions() const;
    // 1st to 31st, then 0 as "Last day".
    static QList<ChoiceOption> monthDayChoices();
    QVariantList monthDays() const;
    QVariantList chips() const;
    QString timeLead() const;

    // The summary and " · first run " with when(), or the warning alone.
    QString summaryText() const;
    QString summaryDetail() const;
    bool summaryWarns() const;

    DateFieldModel* dayField() const { return dayEditor; }
    DateFieldModel* timeField() const { return timeEditor; }

Q_SIGNALS:
    void scheduleChanged();

private:
    void changed();
    void syncFields();

    CalendarContext context;
    const Clock& clock;
    AutomationText words;
    AutomationSchedule value;
    DateFieldModel* dayEditor;
    DateFieldModel* timeEditor;
};

} // namespace ixo

#pragma once

#include "base/Clock.h"
#include "format/DateTexts.h"
#include "routines/CalendarContext.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace ixo {

// A date or a time of day typed in place, segment by segment: day, month and year, or hour,
// minute and, where the locale has them, AM/PM, in the locale's order and with its separators
// ("3/9/2026", "09.03.2026"; "5:45 PM", "17:45"). The user moves between segments with the
// left and right arrows, steps the one in focus with up and down (wrapping within its range),
// and types digits into it: a segment takes as many digits as it can hold and then hands the
// focus on, and a separator typed after a digit moves on too. Every edit that names a moment
// that exists and is not before `earliest` becomes `value` and is reported by edited(); any
// other (31 February, a day before the earliest) is refused and the value stays as it was.
// Digits typed so far stay in the segment while the value waits for the rest ("1" on the way
// to "15"), and leaving the field drops them.
class DateFieldModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime value READ value NOTIFY valueChanged)
    Q_PROPERTY(QDateTime earliest READ earliest WRITE setEarliest NOTIFY earliestChanged)
    // One entry per piece of the text: {text, editable, focused}, in order.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY segmentsChanged)
    // The index in `segments` of the one in focus, -1 when none is.
    Q_PROPERTY(int focusedSegment READ focusedSegment NOTIFY segmentsChanged)
    Q_PROPERTY(QString text READ text NOTIFY segmentsChanged)

public:
    enum class Mode { Date, Time };
    enum class Field { None, Year, Month, Day, Hour, Minute, AmPm };

    DateFieldModel(Mode mode, const CalendarContext& calendar,
                   const Clock& clock = Clock::instance(), QObject* parent = nullptr);
    ~DateFieldModel() override;

    QDateTime value() const { return current; }
    // The bound value changed elsewhere (or took the edit back in its own form). The digits
    // being typed stay with the segment in focus.
    Q_INVOKABLE void setValue(const QDateTime& value);
    QDateTime earliest() const { return first; }
    // An invalid QDateTime: no earliest.
    void setEarliest(const QDateTime& earliest);

    QVariantList segments() const;
    int focusedSegment() const { return focused; }
    QString text() const;
    // The fields of the segments, in order (None for the separators).
    QList<Field> fields() const;

    // Focus on a segment (by its index in `segments`; a separator focuses the next editable
    // one), on the first or last, on the next or previous, or on none.
    Q_INVOKABLE void focusSegment(int index);
    Q_INVOKABLE void focusFirst();
    Q_INVOKABLE void focusLast();
    Q_INVOKABLE bool focusNext();
    Q_INVOKABLE bool focusPrevious();
    Q_INVOKABLE void blur();
    // Up (+1) or down (-1) on the segment in focus.
    Q_INVOKABLE void step(int delta);
    // A typed digit, or other typed text (AM/PM by their first letter, separators).
    Q_INVOKABLE void typeDigit(int digit);
    Q_INVOKABLE void typeText(const QString& text);

Q_SIGNALS:
    void valueChanged();
    void earliestChanged();
    void segmentsChanged();
    // The user's edit made `value` this.
    void edited(const QDateTime& value);

private:
    struct Segment {
        Field field = Field::None;
        QString literal;
        int width = 1; // pattern letters: 2 pads with a zero
        QChar letter;  // the pattern letter: h, H, K, k for hours
    };
    QString show(const Segment& segment, const DateTexts::Fields& fields) const;
    bool offer(const DateTexts::Fields& fields);
    int maximum(const Segment& segment) const;
    int maxDigits(const Segment& segment) const;
    int editable(int from, int direction) const;

    Mode mode;
    std::unique_ptr<DateTexts> texts;
    QList<Segment> pieces;
    QDateTime current;
    QDateTime first;
    int focused = -1;
    QString typed;
};

} // namespace ixo

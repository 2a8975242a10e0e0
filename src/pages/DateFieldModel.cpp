#include "pages/DateFieldModel.h"

#include <QVariantMap>

namespace ixo {

namespace {

using Field = DateFieldModel::Field;

Field fieldOf(QChar letter) {
    switch (letter.unicode()) {
    case 'y':
    case 'Y':
    case 'u':
        return Field::Year;
    case 'M':
    case 'L':
        return Field::Month;
    case 'd':
        return Field::Day;
    case 'h':
    case 'H':
    case 'k':
    case 'K':
        return Field::Hour;
    case 'm':
        return Field::Minute;
    case 'a':
        return Field::AmPm;
    default:
        return Field::None;
    }
}

int wrap(int value, int low, int high) {
    const int span = high - low + 1;
    return low + (((value - low) % span) + span) % span;
}

} // namespace

DateFieldModel::DateFieldModel(Mode mode, const CalendarContext& calendar, const Clock& clock,
                               QObject* parent)
    : QObject(parent), mode(mode),
      texts(std::make_unique<DateTexts>(calendar.timeZone, calendar.locale, clock)) {
    // The locale's own order and separators: numeric day, month and year, or hours and
    // minutes in its hour cycle.
    const QString pattern =
        texts->pattern(mode == Mode::Date ? QStringLiteral("yMd") : QStringLiteral("jmm"));
    QString literal;
    auto flushLiteral = [&] {
        if (literal.isEmpty()) return;
        pieces.append(Segment{Field::None, literal, 0, QChar()});
        literal.clear();
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text; '' is a quote.
            qsizetype end = i + 1;
            if (end < pattern.size() && pattern.at(end) == QLatin1Char('\'')) {
                literal.append(QLatin1Char('\''));
                i = end + 1;
                continue;
            }
            while (end < pattern.size() && pattern.at(end) != QLatin1Char('\'')) {
                literal.append(pattern.at(end));
                ++end;
            }
            i = end + 1;
        } else if (c.isLetter() && c.unicode() < 128) {
            qsizetype end = i;
            while (end < pattern.size() && pattern.at(end) == c)
                ++end;
            const Field field = fieldOf(c);
            if (field != Field::None) {
                flushLiteral();
                pieces.append(Segment{field, QString(), int(end - i), c});
            }
            i = end;
        } else {
            literal.append(c);
            ++i;
        }
    }
    flushLiteral();
    current = texts->now();
}

DateFieldModel::~DateFieldModel() = default;

void DateFieldModel::setValue(const QDateTime& value) {
    if (value == current || !value.isValid()) return;
    // Digits being typed stay: they go on into the new value's segment.
    current = value;
    Q_EMIT valueChanged();
    Q_EMIT segmentsChanged();
}

void DateFieldModel::setEarliest(const QDateTime& earliest) {
    if (earliest == first) return;
    first = earliest;
    Q_EMIT earliestChanged();
}

QString DateFieldModel::show(const Segment& segment, const DateTexts::Fields& fields) const {
    const auto number = [&](int value) {
        return segment.width >= 2 ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'))
                                  : QString::number(value);
    };
    switch (segment.field) {
    case Field::None:
        return segment.literal;
    case Field::Year:
        return segment.width == 2
                   ? QStringLiteral("%1").arg(fields.year % 100, 2, 10, QLatin1Char('0'))
                   : QString::number(fields.year);
    case Field::Month:
        return number(fields.month);
    case Field::Day:
        return number(fields.day);
    case Field::Minute:
        return number(fields.minute);
    case Field::AmPm:
        return fields.hour < 12 ? texts->amSymbol() : texts->pmSymbol();
    case Field::Hour:
        switch (segment.letter.unicode()) {
        case 'h':
            return number(fields.hour % 12 == 0 ? 12 : fields.hour % 12);
        case 'K':
            return number(fields.hour % 12);
        case 'k':
            return number(fields.hour == 0 ? 24 : fields.hour);
        default:
            return number(fields.hour);
        }
    }
    return QString();
}

QVariantList DateFieldModel::segments() const {
    const DateTexts::Fields fields = texts->fieldsOf(current);
    QVariantList list;
    for (int i = 0; i < pieces.size(); ++i) {
        const Segment& segment = pieces.at(i);
        const bool inFocus = i == focused;
        list.append(QVariantMap{
            {QStringLiteral("text"), inFocus && !typed.isEmpty() ? typed : show(segment, fields)},
            {QStringLiteral("editable"), segment.field != Field::None},
            {QStringLiteral("focused"), inFocus},
        });
    }
    return list;
}

QString DateFieldModel::text() const {
    QString joined;
    for (const QVariant& segment : segments())
        joined += segment.toMap().value(QStringLiteral("text")).toString();
    return joined;
}

QList<DateFieldModel::Field> DateFieldModel::fields() const {
    QList<Field> list;
    for (const Segment& segment : pieces)
        list.append(segment.field);
    return list;
}

int DateFieldModel::editable(int from, int direction) const {
    for (int i = from; i >= 0 && i < pieces.size(); i += direction)
        if (pieces.at(i).field != Field::None) return i;
    return -1;
}

void DateFieldModel::focusSegment(int index) {
    int target = editable(index, 1);
    if (target < 0) target = editable(index, -1);
    if (target == focused) return;
    focused = target;
    typed.clear();
    Q_EMIT segmentsChanged();
}

void DateFieldModel::focusFirst() {
    focusSegment(0);
}

void DateFieldModel::focusLast() {
    focusSegment(editable(int(pieces.size()) - 1, -1));
}

bool DateFieldModel::focusNext() {
    const int next = editable(focused + 1, 1);
    if (next < 0) return false;
    focusSegment(next);
    return true;
}

bool DateFieldModel::focusPrevious() {
    const int previous = editable(focused - 1, -1);
    if (focused < 0 || previous < 0) return false;
    focusSegment(previous);
    return true;
}

void DateFieldModel::blur() {
    if (focused < 0 && typed.isEmpty()) return;
    focused = -1;
    typed.clear();
    Q_EMIT segmentsChanged();
}

bool DateFieldModel::offer(const DateTexts::Fields& fields) {
    const std::optional<QDateTime> candidate = texts->instantOf(fields);
    if (!candidate) return false;
    if (first.isValid() && *candidate < first) return false;
    if (*candidate == current) return true;
    current = *candidate;
    Q_EMIT valueChanged();
    Q_EMIT edited(current);
    return true;
}

int DateFieldModel::maximum(const Segment& segment) const {
    switch (segment.field) {
    case Field::Year:
        return segment.width == 2 ? 99 : 9999;
    case Field::Month:
        return 12;
    case Field::Day:
        return 31;
    case Field::Minute:
        return 59;
    case Field::Hour:
        return segment.letter == QLatin1Char('h')   ? 12
               : segment.letter == QLatin1Char('K') ? 11
               : segment.letter == QLatin1Char('k') ? 24
                                                    : 23;
    default:
        return 0;
    }
}

int DateFieldModel::maxDigits(const Segment& segment) const {
    return segment.field == Field::Year && segment.width != 2 ? 4 : 2;
}

void DateFieldModel::step(int delta) {
    if (focused < 0) return;
    const Segment& segment = pieces.at(focused);
    DateTexts::Fields fields = texts->fieldsOf(current);
    typed.clear();
    switch (segment.field) {
    case Field::Year:
        fields.year += delta;
        break;
    case Field::Month:
        fields.month = wrap(fields.month + delta, 1, 12);
        break;
    case Field::Day:
        fields.day = wrap(fields.day + delta, 1, texts->daysInMonth(fields.year, fields.month));
        break;
    case Field::Minute:
        fields.minute = wrap(fields.minute + delta, 0, 59);
        break;
    case Field::Hour:
        if (segment.letter == QLatin1Char('h') || segment.letter == QLatin1Char('K')) {
            // Round the clock face, keeping the half of the day.
            const int half = fields.hour >= 12 ? 12 : 0;
            fields.hour = half + wrap(fields.hour - half + delta, 0, 11);
        } else {
            fields.hour = wrap(fields.hour + delta, 0, 23);
        }
        break;
    case Field::AmPm:
        fields.hour = (fields.hour + 12) % 24;
        break;
    case Field::None:
        break;
    }
    offer(fields);
    Q_EMIT segmentsChanged();
}

void DateFieldModel::typeDigit(int digit) {
    if (focused < 0 || digit < 0 || digit > 9) return;
    const Segment& segment = pieces.at(focused);
    if (segment.field == Field::AmPm || segment.field == Field::None) return;
    const int most = maximum(segment);
    QString digits = typed + QString::number(digit);
    if (digits.toInt() > most || digits.size() > maxDigits(segment))
        digits = QString::number(digit);
    const int number = digits.toInt();
    // Complete when no further digit could follow.
    const bool complete = digits.size() >= maxDigits(segment) || number * 10 > most;
    typed = complete ? QString() : digits;

    DateTexts::Fields fields = texts->fieldsOf(current);
    bool meaningful = true;
    switch (segment.field) {
    case Field::Year:
        fields.year = segment.width == 2 ? 2000 + number : number;
        break;
    case Field::Month:
        fields.month = number;
        break;
    case Field::Day:
        fields.day = number;
        break;
    case Field::Minute:
        fields.minute = number;
        break;
    case Field::Hour:
        if (segment.letter == QLatin1Char('h') || segment.letter == QLatin1Char('K')) {
            meaningful = segment.letter == QLatin1Char('K') || number >= 1;
            fields.hour = number % 12 + (fields.hour >= 12 ? 12 : 0);
        } else if (segment.letter == QLatin1Char('k')) {
            meaningful = number >= 1;
            fields.hour = number % 24;
        } else {
            fields.hour = number;
        }
        break;
    default:
        break;
    }
    // A lone leading zero waits for the digit after it, a year for all its digits.
    const bool waits =
        !complete &&
        (segment.field == Field::Year ||
         (number == 0 && segment.field != Field::Minute && segment.field != Field::Hour));
    if (!waits && meaningful) offer(fields);
    if (complete) focusNext();
    Q_EMIT segmentsChanged();
}

void DateFieldModel::typeText(const QString& text) {
    if (focused < 0 || text.isEmpty()) return;
    const Segment& segment = pieces.at(focused);
    if (segment.field == Field::AmPm) {
        DateTexts::Fields fields = texts->fieldsOf(current);
        const auto initial = [](const QString& word) {
            return word.isEmpty() ? QChar() : word.at(0).toLower();
        };
        const QChar letter = text.at(0).toLower();
        if (letter == initial(texts->amSymbol()) && fields.hour >= 12)
            fields.hour -= 12;
        else if (letter == initial(texts->pmSymbol()) && fields.hour < 12)
            fields.hour += 12;
        else
            return;
        offer(fields);
        Q_EMIT segmentsChanged();
        return;
    }
    // A separator after digits: the segment is done.
    if (!typed.isEmpty() && !text.at(0).isLetterOrNumber()) {
        typed.clear();
        if (!focusNext()) Q_EMIT segmentsChanged();
    }
}

} // namespace ixo

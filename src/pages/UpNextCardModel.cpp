#include "pages/UpNextCardModel.h"

#include "routines/AutomationCenter.h"

namespace ixo {

UpNextCardModel::UpNextCardModel(AutomationCenter& center, const CalendarContext& calendar,
                                 const Clock& clock, QObject* parent)
    : QObject(parent), center(center), words(calendar, clock) {
    connect(&center, &AutomationCenter::changed, this, &UpNextCardModel::changed);
    connect(&center, &AutomationCenter::runningChanged, this, &UpNextCardModel::changed);
}

bool UpNextCardModel::shown() const {
    const QList<Automation> upcoming = center.upcoming();
    return !upcoming.isEmpty() && upcoming.first().nextRun.has_value();
}

QString UpNextCardModel::title() const {
    const QList<Automation> upcoming = center.upcoming();
    if (upcoming.isEmpty()) return {};
    return QStringLiteral("Up next: ") + upcoming.first().name;
}

QString UpNextCardModel::subtitle() const {
    const QList<Automation> upcoming = center.upcoming();
    if (upcoming.isEmpty() || !upcoming.first().nextRun) return {};
    QString text = QStringLiteral("Ixo does this by itself ") +
                   words.when(*upcoming.first().nextRun) + QLatin1Char('.');
    if (upcoming.size() >= 2)
        text += QLatin1Char(' ') + QString::number(upcoming.size() - 1) +
                QStringLiteral(" more scheduled.");
    return text;
}

} // namespace ixo

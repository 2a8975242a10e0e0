#include "pages/ActivityReview.h"

#include "routines/RoutineCenter.h"

namespace ixo {

ActivityReviewModel::ActivityReviewModel(RoutineCenter& routines, const CalendarContext& calendar,
                                         const Clock& clock, QObject* parent)
    : QAbstractListModel(parent), routines(&routines),
      dates(calendar.timeZone, calendar.locale, clock) {
    connect(&routines, &RoutineCenter::stateChanged, this, &ActivityReviewModel::follow);
    follow();
}

int ActivityReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(events.size());
}

QVariant ActivityReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= events.size()) return {};
    const ActivityEvent& event = events.at(index.row());
    switch (role) {
    case TimeRole:
        return time(event.at);
    case LineRole:
    case Qt::DisplayRole:
        return event.line();
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityReviewModel::roleNames() const {
    return {{TimeRole, "time"}, {LineRole, "line"}};
}

QString ActivityReviewModel::time(const QDateTime& at) const {
    if (!at.isValid()) return {};
    return dates.format(at, QStringLiteral("EEEjmm"));
}

void ActivityReviewModel::follow() {
    if (!routines || routines->recent() == events) return;
    const bool wasEmpty = events.isEmpty();
    beginResetModel();
    events = routines->recent();
    endResetModel();
    Q_EMIT countChanged();
    if (wasEmpty != events.isEmpty()) Q_EMIT emptyChanged();
}

} // namespace ixo

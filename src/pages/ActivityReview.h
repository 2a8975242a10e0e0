#pragma once

#include "base/Clock.h"
#include "format/DateTexts.h"
#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace ixo {

class RoutineCenter;

// The rows of the activity review: the routine centre's newest recorded events as it publishes
// them (RoutineCenter::recent, newest first), each with its time and its sentence. It only
// shows; loading is the card's. Rows are positions: two equal events are two rows. The list is
// replaced only when the centre publishes a different one, so the scroll position stays.
class ActivityReviewModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { TimeRole = Qt::UserRole + 1, LineRole };

    ActivityReviewModel(RoutineCenter& routines, const CalendarContext& calendar,
                        const Clock& clock = Clock::instance(), QObject* parent = nullptr);

    bool empty() const { return events.isEmpty(); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The time column: abbreviated weekday, hour and minute in the locale's hour cycle
    // ("Mon 3:05 PM", "Mo., 15:05").
    QString time(const QDateTime& at) const;

    static inline const QString emptyText = QStringLiteral("Nothing yet.");
    // The height of the scrolling list whenever there is something to show.
    static constexpr qreal listHeight = 260;

Q_SIGNALS:
    void emptyChanged();
    void countChanged();

private:
    void follow();

    QPointer<RoutineCenter> routines;
    DateTexts dates;
    QList<ActivityEvent> events;
};

} // namespace ixo

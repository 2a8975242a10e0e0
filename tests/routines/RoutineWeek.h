#pragma once

// Generated activity for the routine analysis and the describer: tasks of four clicks in one
// app, repeated on several days, apart enough to be runs of their own.
#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineFinder.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace ixo::test {

inline void repeatedTask(std::vector<ActivityEvent>& out, const QDateTime& at, const QString& app,
                         const QStringList& labels) {
    ActivityEvent front;
    front.at = at;
    front.kind = ActivityEvent::Kind::App;
    front.app = app;
    front.bundle = app.toLower();
    out.push_back(front);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        ActivityEvent click = front;
        click.at = at.addSecs(15 * (i + 1));
        click.kind = ActivityEvent::Kind::Click;
        click.role = QStringLiteral("button");
        click.label = labels[i];
        out.push_back(click);
    }
}

// `tasks` different tasks, each done once an hour apart on each of `days` days before `now`.
inline std::vector<ActivityEvent> week(const QDateTime& now, int tasks, int days) {
    std::vector<ActivityEvent> events;
    for (int day = 1; day <= days; ++day)
        for (int task = 0; task < tasks; ++task) {
            const QString app = QStringLiteral("App") + QChar(u'A' + task);
            QStringList labels;
            for (int step = 0; step < 4; ++step)
                // Letters, not digits: the finder reads numbers in labels as what varies.
                labels << app + QStringLiteral(" step ") + QChar(u'a' + step);
            repeatedTask(events, now.addDays(-day).addSecs(-3600 * (task + 1)), app, labels);
        }
    return events;
}

} // namespace ixo::test

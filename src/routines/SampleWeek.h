#pragma once

#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ixo {

// A made-up week of activity for checking routine noticing without anybody's real history:
// mail, chat, coding and browsing on each of the seven days before today, and on the last five
// of them one planted task (a payout report exported from the payment dashboard and uploaded to
// a storage folder). Every choice comes from one SeededRandom, so the week is the same on every
// run; the order of the draws is part of the fixture, as one draw more, less or swapped changes
// every event after it.
namespace SampleWeek {

inline constexpr std::uint64_t seed = 0x538454127b096493ULL;

// The hosts and addresses the week's pages name, as the log keeps them (host and path).
inline const QString dashboardHost = QStringLiteral("dashboard.stripe.com");
inline const QString storageHost = QStringLiteral("drive.google.com");
inline const QString storageFolder =
    QStringLiteral("drive.google.com/drive/folders/1AbCdEfGhIjKlMnOpQrStUv");
// The person the last day's one-off link names.
inline const QString oneOffPerson = QStringLiteral("Priya Raman");

// The eight mail subjects, in the order the draws index them.
const QStringList& subjects();

// The week before the day of `now` in `calendar`'s zone, in time order: each day starts
// shortly after 08:00. A day the calendar cannot form is left out.
std::vector<ActivityEvent> make(const QDateTime& now, const CalendarContext& calendar);

} // namespace SampleWeek
} // namespace ixo

// Routine noticing's mining: reading a busy week of the activity log (7 days of 3,000 events)
// and finding its repeated tasks, as the analysis does every 20 hours off the main thread.
#include "base/Json.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineFinder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <random>

namespace {

using namespace ixo;
using Kind = ActivityEvent::Kind;

const CalendarContext berlin{QStringLiteral("Europe/Berlin"), QStringLiteral("de_DE")};

ActivityEvent event(const QDateTime& at, Kind kind, const QString& bundle) {
    ActivityEvent e;
    e.at = at;
    e.kind = kind;
    e.bundle = bundle;
    e.app = bundle.left(1).toUpper() + bundle.mid(1);
    return e;
}

// A busy week: three habits every morning, then a working day of short bursts in eight
// programs, their controls drawn from a few hundred labels (some recur, most rarely) with page
// addresses, titles with numbers and a fair share of one-off labels.
std::vector<ActivityEvent> busyWeek(const QDateTime& monday, int perDay) {
    std::mt19937 random(20261102);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    const auto letter = [&](char16_t first, int n) { return QChar(char16_t(first + below(n))); };
    // Letters, so that no mask makes two of them alike.
    const auto oneOff = [&] {
        QString word;
        for (int i = 0; i < 8; ++i)
            word += letter(u'a', 26);
        return word;
    };
    const QStringList programs = {"firefox",  "thunderbird",    "libreoffice", "gimp",
                                  "nautilus", "gnome-terminal", "evince",      "slack"};
    const QStringList roles = {"button", "link", "menu item", "tab", "row", "checkbox"};
    std::vector<ActivityEvent> events;
    for (int day = 0; day < 7; ++day) {
        QDateTime t = monday.addDays(day).addSecs(8 * 3600);
        int today = 0;
        // The habits.
        for (int habit = 0; habit < 3; ++habit) {
            const QString bundle = programs[habit];
            events.push_back(event(t, Kind::App, bundle));
            for (int step = 0; step < 8; ++step) {
                ActivityEvent e = event(t.addSecs(5 + step * 9), Kind::Click, bundle);
                e.role = QStringLiteral("button");
                e.label = QStringLiteral("Habit %1 step %2 of %3")
                              .arg(habit)
                              .arg(QChar(char16_t(u'a' + step)))
                              .arg(day);
                events.push_back(e);
            }
            ActivityEvent p = event(t.addSecs(80), Kind::Page, bundle);
            p.url = QStringLiteral("habit%1.example.com/board/%2").arg(habit).arg(day * 7919);
            events.push_back(p);
            today += 10;
            t = t.addSecs(600);
        }
        // The rest of the day.
        while (today < perDay) {
            const QString bundle = programs[below(int(programs.size()))];
            ActivityEvent a = event(t, Kind::App, bundle);
            a.window = QStringLiteral("Document %1").arg(random() % 500);
            events.push_back(a);
            ++today;
            const int length = 5 + int(random() % 25);
            for (int i = 0; i < length && today < perDay; ++i, ++today) {
                t = t.addSecs(2 + random() % 28);
                const int what = int(random() % 10);
                ActivityEvent e = event(t, Kind::Click, bundle);
                e.window = a.window;
                if (what < 6) {
                    e.role = roles[below(int(roles.size()))];
                    e.label = (random() % 4 == 0)
                                  ? QStringLiteral("Once ") + oneOff()
                                  : QStringLiteral("Control %1").arg(letter(u'A', 26)) +
                                        QString(letter(u'a', 12));
                } else if (what < 7) {
                    e.kind = Kind::Typed;
                    e.role = QStringLiteral("field");
                    e.label = QStringLiteral("Field %1").arg(letter(u'A', 20));
                } else if (what < 8) {
                    e.kind = Kind::Key;
                    e.label = QStringLiteral("⌃%1").arg(letter(u'A', 26));
                } else if (what < 9) {
                    e.kind = Kind::Submit;
                } else {
                    e.kind = Kind::Page;
                    e.url = QStringLiteral("site%1.example.org/section/%2/item%3")
                                .arg(random() % 30)
                                .arg(letter(u'a', 8))
                                .arg(random() % 10000);
                }
                events.push_back(e);
            }
            t = t.addSecs(180 + random() % 420);
        }
    }
    return events;
}

} // namespace

// One analysis: the week read back from its day files, then mined for candidates.
static void BM_RoutineMiningBusyWeek(benchmark::State& state) {
    QTemporaryDir temp;
    const QDateTime monday(QDate(2026, 11, 2), QTime(0, 0), QTimeZone("Europe/Berlin"));
    ActivityLog log(QDir(temp.path()).filePath(QStringLiteral("Activity")), [] { return berlin; });
    const std::vector<ActivityEvent> week = busyWeek(monday, 3000);
    for (const ActivityEvent& e : week)
        log.append(e);
    const auto totals = log.totals();
    if (totals.events != 21000) state.SkipWithError("the week was not written whole");

    size_t found = 0;
    for (auto _ : state) {
        const auto events = log.events(monday);
        const auto candidates = RoutineFinder::candidates(events, 3, 2, berlin);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    // The three morning habits, whatever else the week holds.
    if (found < 3) state.SkipWithError("the habits were not found");
    state.counters["events"] = double(totals.events);
    state.counters["candidates"] = double(found);
}
// Real time: the reading runs on the log's own thread, which CPU time of this one leaves out.
BENCHMARK(BM_RoutineMiningBusyWeek)->Unit(benchmark::kMillisecond)->UseRealTime();

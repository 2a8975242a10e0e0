// The routines self-test's offline checks: the finder on the made-up week, the privacy rules
// and the activity log.
#include "selftest/RoutineSelfTest.h"

#include "base/Clock.h"
#include "base/Text.h"
#include "knowledge/WorkflowWriteUp.h"
#include "platform/PrivateBrowsing.h"
#include "routines/ActivityLog.h"
#include "routines/BrowserTabs.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineDescriber.h"
#include "routines/RoutineFinder.h"
#include "routines/RoutineSuggestion.h"
#include "routines/SampleWeek.h"
#include "selftest/SortedTexts.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <iterator>

namespace ixo::RoutineSelfTest {

namespace {

using RoutineFinder::Candidate;

bool hasExport(const Candidate& candidate) {
    return candidate.shared.contains(exportFeature);
}

const Candidate* firstWithExport(const std::vector<Candidate>& candidates) {
    const auto found = std::find_if(candidates.begin(), candidates.end(), hasExport);
    return found == candidates.end() ? nullptr : &*found;
}

using Text::quoted;

QString defaultProgress(const RoutinePattern& pattern) {
    return QStringLiteral("seen %1 time(s) on %2 day(s), %3% of the way to a suggestion")
        .arg(pattern.occurrences)
        .arg(pattern.days)
        .arg(qRound(pattern.progress() * 100));
}

} // namespace

QString summary(int failures) {
    if (failures == 0) return QStringLiteral("All routine checks passed");
    return QString::number(failures) + QStringLiteral(" routine check(s) failed");
}

void checkFinder(CheckPrinter& out, const std::vector<ActivityEvent>& week, const QDateTime& now,
                 const CalendarContext& calendar,
                 const std::function<QString(const RoutinePattern&)>& progress) {
    const std::vector<Candidate> candidates = RoutineFinder::candidates(week, 3, 2, calendar);
    out.say(QStringLiteral("Found ") + QString::number(candidates.size()) +
            QStringLiteral(" candidate(s):"));
    for (const Candidate& c : candidates)
        out.say(QStringLiteral("  \u00B7 ") + QString::number(c.episodes.size()) +
                QStringLiteral("\u00D7 on ") + QString::number(c.days) +
                QStringLiteral(" days, ~") + QString::number(c.typicalSeconds) +
                QStringLiteral("s: ") + sortedTexts(c.shared).mid(0, 8).join(QStringLiteral(", ")));

    const Candidate* found = firstWithExport(candidates);
    if (!out.check(found != nullptr, QStringLiteral("the Stripe payouts routine is found"))) return;
    const Candidate& routine = *found;
    out.check(routine.episodes.size() == 5, QStringLiteral("it was seen on all five weekdays (") +
                                                QString::number(routine.episodes.size()) +
                                                QLatin1Char(')'));
    out.check(routine.days == 5, QStringLiteral("on five different days (") +
                                     QString::number(routine.days) + QLatin1Char(')'));
    out.check(
        routine.shared.contains(QStringLiteral("click:com.google.Chrome|menu item|file upload")),
        QStringLiteral("the Drive upload is part of it"));
    const bool unmixed =
        std::none_of(routine.shared.begin(), routine.shared.end(), [](const QString& feature) {
            return feature.contains(QStringLiteral("slack")) ||
                   feature.contains(QStringLiteral("Xcode")) ||
                   feature.contains(QStringLiteral("com.apple.mail"));
        });
    out.check(unmixed, QStringLiteral("other work isn't mixed into it"));

    // The newest example: the last day's, which holds the one-off link.
    const std::vector<RoutineFinder::Episode> examples = routine.examples();
    const std::vector<RoutineStep> steps =
        examples.empty() ? std::vector<RoutineStep>()
                         : RoutineFinder::outline(examples.front(), routine, 40);
    QStringList stepTexts;
    for (const RoutineStep& step : steps)
        stepTexts << step.text;
    const QString outline = stepTexts.join(QLatin1Char('\n'));
    QStringList shown;
    for (const QString& line : outline.split(QLatin1Char('\n')))
        if (!line.isEmpty()) shown << QStringLiteral("    ") + line;
    out.say(QStringLiteral("Outline of the newest example:\n") + shown.join(QLatin1Char('\n')));

    const QString input = RoutineDescriber::input(routine, {}, calendar);
    for (const QString& detail : {QStringLiteral("po_1N"), QStringLiteral("payouts-2026"),
                                  QStringLiteral("Inbox ("), SampleWeek::oneOffPerson})
        out.check(!outline.contains(detail) && !input.contains(detail),
                  QStringLiteral("one-off detail ") + quoted(detail) +
                      QStringLiteral(" is never named"));
    out.check(outline.contains(QStringLiteral("Clicked button \u201CExport\u201D")),
              QStringLiteral("repeated steps are named"));
    out.check(outline.contains(QStringLiteral("payouts-####-##-##.csv")),
              QStringLiteral("numbers that change each time are masked"));
    out.check(outline.contains(QStringLiteral("Opened ") + SampleWeek::storageFolder),
              QStringLiteral("a page that's the same every time is named exactly"));
    out.check(outline.contains(QStringLiteral("Opened ") + SampleWeek::dashboardHost +
                               QStringLiteral("/payouts/*")),
              QStringLiteral("a page that changes each time is named only by its shape"));
    out.check(outline.contains(QStringLiteral("varies each time")),
              QStringLiteral("one-off steps are marked as varying"));

    // The last two days of the week: two runs of the task.
    const LocalCalendar days(calendar);
    const std::optional<LocalDay> twoBack = days.addDays(days.dayOf(now), -2);
    const std::optional<QDateTime> since = twoBack ? days.startOf(*twoBack) : std::nullopt;
    std::vector<ActivityEvent> recent;
    if (since)
        std::copy_if(week.begin(), week.end(), std::back_inserter(recent),
                     [&](const ActivityEvent& e) { return e.at >= *since; });
    const std::vector<Candidate> watched = RoutineFinder::candidates(recent, 2, 1, calendar);
    const Candidate* twice = firstWithExport(watched);
    const std::optional<RoutinePattern> pattern =
        twice ? std::optional<RoutinePattern>(RoutineFinder::pattern(*twice)) : std::nullopt;
    out.check(pattern && pattern->occurrences == 2 && !pattern->isReady(),
              QStringLiteral("after two mornings it's being watched, not suggested yet"));
    out.check(!firstWithExport(RoutineFinder::candidates(recent, 3, 2, calendar)),
              QStringLiteral("two times isn't enough for a suggestion"));
    if (pattern) {
        const QString words = progress ? progress(*pattern) : defaultProgress(*pattern);
        out.say(QStringLiteral("Watching: ") + pattern->apps.join(QStringLiteral(", ")) +
                QStringLiteral(" \u2014 ") + pattern->steps.join(QStringLiteral(" \u203A ")) +
                QStringLiteral(" \u2014 ") + words);
        out.check(pattern->steps.contains(quoted(QStringLiteral("Export"))) &&
                      !pattern->steps.join(QString()).contains(QStringLiteral("po_1N")),
                  QStringLiteral("a watched task shows its repeated steps and no one-off details"));
    }

    RoutineSuggestion suggestion;
    suggestion.id = QStringLiteral("test");
    suggestion.name = QStringLiteral("Download the Stripe payout report to Drive");
    suggestion.summary = QStringLiteral("You export payouts and upload them to Drive.");
    suggestion.request = QStringLiteral("Put the payout report in Drive");
    suggestion.apps = routine.apps();
    suggestion.occurrences = 5;
    suggestion.days = 5;
    suggestion.typicalSeconds = routine.typicalSeconds;
    suggestion.foundAt = now;
    suggestion.lastSeen = routine.lastSeen();
    suggestion.features = sortedTexts(routine.shared);
    suggestion.example = steps;
    const QString timeline = WorkflowWriteUp::timeline(RoutineCenter::recording(suggestion));
    out.check(timeline.contains(QStringLiteral("Ixo's note")) &&
                  timeline.contains(QStringLiteral("User clicked button \u201CExport\u201D")),
              QStringLiteral("the example becomes a lesson to write up"));
}

void checkPrivacyRules(CheckPrinter& out, const QDateTime& now) {
    out.check(BrowserTabs::cleanAddress(
                  QStringLiteral("https://www.example.org/a/b/?token=zq9w4x#done")) ==
                  QStringLiteral("example.org/a/b"),
              QStringLiteral("addresses lose their query, fragment and www"));
    out.check(BrowserTabs::cleanAddress(QStringLiteral("file:///Users/me/Secret plans.pdf")) ==
                  QStringLiteral("file:"),
              QStringLiteral("file paths aren't kept"));
    out.check(
        PrivateBrowsing::titleMarksPrivate(QStringLiteral("New Tab \u2014 Private Browsing")) &&
            PrivateBrowsing::titleMarksPrivate(
                QStringLiteral("Neuer Tab \u2014 Mozilla Firefox Privater Modus")) &&
            !PrivateBrowsing::titleMarksPrivate(QStringLiteral("Payouts \u2013 Stripe")),
        QStringLiteral("private windows are spotted by title"));
    ActivityEvent typed;
    typed.at = now;
    typed.kind = ActivityEvent::Kind::Typed;
    typed.app = QStringLiteral("Mail");
    typed.bundle = QStringLiteral("com.apple.mail");
    typed.role = QStringLiteral("field");
    typed.label = QStringLiteral("Subject");
    out.check(typed.line().contains(QStringLiteral("text not recorded")),
              QStringLiteral("typing is described without its text"));
    // Besides the two the rule names, this desktop's own password managers and messengers.
    const QStringList& ignored = Settings::defaultIgnoredApps();
    const QStringList neverWatched{QStringLiteral("com.1password.1password"),
                                   QStringLiteral("com.apple.MobileSMS"),
                                   QStringLiteral("keepassxc"),
                                   QStringLiteral("bitwarden"),
                                   QStringLiteral("1password"),
                                   QStringLiteral("seahorse"),
                                   QStringLiteral("kwalletmanager5"),
                                   QStringLiteral("signal-desktop"),
                                   QStringLiteral("telegram-desktop"),
                                   QStringLiteral("Telegram"),
                                   QStringLiteral("whatsapp-for-linux"),
                                   QStringLiteral("element-desktop")};
    out.check(std::all_of(neverWatched.begin(), neverWatched.end(),
                          [&](const QString& app) { return ignored.contains(app); }),
              QStringLiteral("password managers and Messages are never watched by default"), [&] {
                  QStringList missing;
                  for (const QString& app : neverWatched)
                      if (!ignored.contains(app)) missing << app;
                  return QStringLiteral("watched: ") + missing.join(QStringLiteral(", "));
              });
    out.check(RoutineFinder::sitePattern(SampleWeek::storageFolder) ==
                  SampleWeek::storageHost + QStringLiteral("/drive/folders/*"),
              QStringLiteral("ids in addresses become *"));
}

void checkLog(CheckPrinter& out, const QString& temporary, const QDateTime& now,
              const CalendarContext& calendar) {
    const QString folder =
        QDir(temporary).filePath(QStringLiteral("ixo-routine-selftest-") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).left(6));
    ActivityLog log(folder, [calendar] { return calendar; });
    const LocalCalendar days(calendar);
    for (const int back : {10, 8, 6, 3, 0}) {
        // The same moment `back` days earlier by the calendar: its day, at the same offset from
        // that day's start as now has from today's.
        const LocalDay today = days.dayOf(now);
        const std::optional<LocalDay> day = days.addDays(today, -back);
        const std::optional<QDateTime> todayStart = days.startOf(today);
        const std::optional<QDateTime> start = day ? days.startOf(*day) : std::nullopt;
        if (!start || !todayStart) continue;
        ActivityEvent event;
        event.at = start->addSecs(todayStart->secsTo(now));
        event.kind = ActivityEvent::Kind::App;
        event.app = QStringLiteral("Files");
        event.bundle = QStringLiteral("com.apple.finder");
        event.window = QStringLiteral("Day ") + QString::number(back);
        log.append(std::move(event));
    }
    out.check(log.totals().days == 5, QStringLiteral("the log keeps one file per day"));

    log.purge(now);
    QStringList kept;
    for (const ActivityEvent& e : log.events(Clock::distantPast()))
        kept << e.window.value_or(QString());
    QStringList shown;
    for (const QString& title : kept)
        shown << QLatin1Char('"') + title + QLatin1Char('"');
    out.check(kept == QStringList{QStringLiteral("Day 6"), QStringLiteral("Day 3"),
                                  QStringLiteral("Day 0")},
              QStringLiteral("days older than a week are deleted (kept [") +
                  shown.join(QStringLiteral(", ")) + QStringLiteral("])"));

    QStringList newest;
    for (const ActivityEvent& e : log.recent(2))
        newest << e.window.value_or(QString());
    out.check(newest == QStringList{QStringLiteral("Day 0"), QStringLiteral("Day 3")},
              QStringLiteral("recent activity is newest first"));

    log.deleteAll();
    out.check(!QFileInfo::exists(folder), QStringLiteral("deleting the log removes it from disk"));
}

} // namespace ixo::RoutineSelfTest

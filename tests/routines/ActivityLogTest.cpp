// The activity log's events and day files: the sentences of the review, the line format, day
// files of the user's zone (Pacific/Auckland around midnight and across the start of daylight
// saving), purging, appends that never replace a file, the bounds on lines and files, and the
// readers that skip what is not ours.
#include "routines/ActivityLog.h"

#include "base/Json.h"
#include "support/EventLoop.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

using namespace ixo;
using namespace Qt::StringLiterals;

namespace {

using EventKind = ActivityEvent::Kind;

const CalendarContext newZealand{QStringLiteral("Pacific/Auckland"), QStringLiteral("en_NZ")};

QDateTime local(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second),
                     QTimeZone("Pacific/Auckland"))
        .toUTC();
}

ActivityEvent event(const QDateTime& at, EventKind kind = EventKind::Click,
                    std::optional<QString> label = QStringLiteral("Send")) {
    ActivityEvent e;
    e.at = at;
    e.kind = kind;
    e.app = QStringLiteral("Mail");
    e.bundle = QStringLiteral("thunderbird");
    e.role = kind == EventKind::Click ? std::optional(QStringLiteral("button")) : std::nullopt;
    e.label = std::move(label);
    return e;
}

QStringList labels(const std::vector<ActivityEvent>& events) {
    QStringList out;
    for (const ActivityEvent& e : events)
        out << e.label.value_or(QStringLiteral("-"));
    return out;
}

QStringList dayFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

class ActivityLogTest : public ::testing::Test {
protected:
    // Just after midnight on Wednesday 30 September 2026 in Auckland (NZDT, UTC+13), three
    // days after the clocks went forward.
    test::VirtualClock clock{local(2026, 9, 30, 0, 20)};
    QTemporaryDir temp;
    QString folder = temp.filePath(QStringLiteral("Routines/Activity"));
    ActivityLog log{folder, [] { return newZealand; }};

    QString path(const QString& day) const {
        return QDir(folder).filePath(day + QStringLiteral(".jsonl"));
    }
};

} // namespace

TEST(ActivityEventTest, SentencesNameWhatHappenedButNeverWhatWasTyped) {
    const auto at = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    const auto make = [&](EventKind kind, std::optional<QString> window,
                          std::optional<QString> role, std::optional<QString> label,
                          std::optional<QString> url) {
        ActivityEvent e;
        e.at = at;
        e.kind = kind;
        e.app = QStringLiteral("Mail");
        e.bundle = QStringLiteral("thunderbird");
        e.window = std::move(window);
        e.role = std::move(role);
        e.label = std::move(label);
        e.url = std::move(url);
        return e;
    };
    const auto none = std::nullopt;
    const QString empty;
    const QString inbox = QStringLiteral("Inbox");
    struct Case {
        ActivityEvent event;
        QString line;
    };
    const std::vector<Case> cases = {
        {make(EventKind::App, inbox, none, none, none), u"Switched to Mail — “Inbox”"_s},
        {make(EventKind::App, empty, none, none, none), u"Switched to Mail"_s},
        {make(EventKind::Page, QStringLiteral("Reports"), none, none,
              QStringLiteral("example.com/reports/q3")),
         u"Opened “Reports” example.com/reports/q3 (Mail)"_s},
        {make(EventKind::Page, none, none, none, QStringLiteral("example.com")),
         u"Opened example.com (Mail)"_s},
        {make(EventKind::Page, empty, none, none, none), u"Opened a page (Mail)"_s},
        {make(EventKind::Click, inbox, QStringLiteral("button"), QStringLiteral("Send"), none),
         u"Clicked button “Send” in “Inbox” (Mail)"_s},
        {make(EventKind::Click, none, none, none, none), u"Clicked control (Mail)"_s},
        // Defaults stand in only for absent fields: an empty role stays empty.
        {make(EventKind::Click, none, empty, empty, none), u"Clicked  (Mail)"_s},
        {make(EventKind::Key, inbox, none, u"⇧⌘T"_s, none), u"Pressed ⇧⌘T in “Inbox” (Mail)"_s},
        {make(EventKind::Key, none, none, none, none), u"Pressed a shortcut (Mail)"_s},
        {make(EventKind::Typed, none, none, QStringLiteral("Subject"), none),
         u"Typed into field “Subject” (text not recorded) (Mail)"_s},
        {make(EventKind::Typed, inbox, QStringLiteral("the window"), none, none),
         u"Typed into the window (text not recorded) in “Inbox” (Mail)"_s},
        {make(EventKind::Submit, inbox, none, none, none), u"Pressed Return in “Inbox” (Mail)"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.event.line(), c.line) << c.line.toStdString();
}

TEST(ActivityEventTest, LinesAreCompactSortedAndReadStrictly) {
    ActivityEvent e = event(QDateTime(QDate(2026, 12, 11), QTime(8, 5, 9, 750), Qt::UTC),
                            EventKind::Page, std::nullopt);
    e.role.reset();
    e.window = QStringLiteral("Q3 \"draft\"");
    e.url = QStringLiteral("docs.example.com/d/abc");
    EXPECT_EQ(e.jsonLine(),
              QByteArray(R"({"app":"Mail","at":"2026-12-11T08:05:09Z","bundle":"thunderbird",)"
                         R"("kind":"page","url":"docs.example.com/d/abc",)"
                         R"("window":"Q3 \"draft\""})"));
    auto back = ActivityEvent::fromJsonLine(e.jsonLine());
    ASSERT_TRUE(back);
    e.at = QDateTime(QDate(2026, 12, 11), QTime(8, 5, 9), Qt::UTC);
    EXPECT_EQ(*back, e);
    EXPECT_TRUE(ActivityEvent().jsonLine().isEmpty()) << "no time, no line";

    const QByteArray base = R"("at":"2026-12-11T08:05:09Z","app":"Mail","bundle":"b")";
    struct Case {
        QByteArray line;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"{" + base + R"(,"kind":"submit"})", true},
        {"{" + base + R"(,"kind":"submit","label":null,"url":null})", true},
        {"{" + base + R"(,"kind":"scroll"})", false},
        {"{" + base + R"(,"kind":"Click"})", false},
        {"{" + base + R"(,"kind":"click","label":7})", false},
        {"{" + base + R"(,"kind":"click","window":["a"]})", false},
        {R"({"at":"2026-12-11T08:05:09Z","app":"Mail","kind":"key"})", false},
        {R"({"at":"yesterday","app":"Mail","bundle":"b","kind":"key"})", false},
        {R"({"at":"2026-12-11T08:05:09","app":"Mail","bundle":"b","kind":"key"})", false},
        {R"({"at":"2026-12-11T08:05:09Z","app":3,"bundle":"b","kind":"key"})", false},
        {"[1,2]", false},
        {"{" + base + R"(,"kind":"submit")", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActivityEvent::fromJsonLine(c.line).has_value(), c.reads) << c.line.constData();
}

TEST_F(ActivityLogTest, NothingOnDiskReadsAsEmptyAndIsNotCreated) {
    EXPECT_TRUE(log.events(Clock::distantPast()).empty());
    EXPECT_TRUE(log.recent(5).empty());
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{0, 0, std::nullopt}));
    log.purge(Clock::now());
    log.deleteAll();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ActivityLogTest, EventsGoToTheFileOfTheirOwnDayInTheUsersZone) {
    // Either side of local midnight; both are on 29 September in UTC.
    log.append(event(local(2026, 9, 29, 23, 59, 50), EventKind::Click, QStringLiteral("late")));
    log.append(event(local(2026, 9, 30, 0, 0, 10), EventKind::Click, QStringLiteral("early")));
    // Written today about a day that is long gone.
    log.append(event(local(2026, 9, 26, 12, 0), EventKind::Click, QStringLiteral("held back")));
    const auto all = log.events(Clock::distantPast());

    EXPECT_EQ(dayFiles(folder),
              (QStringList{"2026-09-26.jsonl", "2026-09-29.jsonl", "2026-09-30.jsonl"}));
    EXPECT_EQ(labels(all), (QStringList{"held back", "late", "early"}));
    EXPECT_EQ(readFile(path("2026-09-30")), all.back().jsonLine() + '\n');
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(path("2026-09-30")), 0600);
}

TEST_F(ActivityLogTest, PurgeKeepsTheLastSevenDaysByTheCalendarNotBySeconds) {
    // The clocks went forward on 27 September, so seven days back is 24 September while
    // 6 × 24 hours back from now lands late on the 23rd.
    struct Day {
        int daysAgo;
        QDateTime at;
    };
    const std::vector<Day> days = {
        {10, local(2026, 9, 20, 0, 5)},  {8, local(2026, 9, 22, 0, 5)},
        {7, local(2026, 9, 23, 23, 50)}, {6, local(2026, 9, 24, 0, 5)},
        {3, local(2026, 9, 27, 3, 30)},  {0, local(2026, 9, 30, 0, 5)},
        {-1, local(2026, 10, 1, 9, 0)},  {-2, local(2026, 10, 2, 9, 0)},
    };
    for (const Day& d : days)
        log.append(event(d.at, EventKind::Click, QString::number(d.daysAgo)));
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{8, 8, LocalDay{2026, 10, 2}}));
    EXPECT_EQ(log.recent(1).front().label, QStringLiteral("-2"));

    log.purge(Clock::now());

    // Tomorrow's file survives (a zone moved east); one dated further ahead is a clock that
    // was wrong and goes.
    EXPECT_EQ(dayFiles(folder), (QStringList{"2026-09-24.jsonl", "2026-09-27.jsonl",
                                             "2026-09-30.jsonl", "2026-10-01.jsonl"}));
    EXPECT_EQ(labels(log.events(Clock::distantPast())), (QStringList{"6", "3", "0", "-1"}));
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{4, 4, LocalDay{2026, 10, 1}}));
}

TEST_F(ActivityLogTest, ReadersSortByTimeAndKeepFileOrderForEqualTimes) {
    const QDateTime nine = local(2026, 9, 30, 9, 0);
    log.append(event(nine.addSecs(60), EventKind::Click, QStringLiteral("late page")));
    log.append(event(nine, EventKind::Click, QStringLiteral("first")));
    log.append(event(nine, EventKind::Click, QStringLiteral("second")));
    log.append(event(nine.addSecs(-30), EventKind::Click, QStringLiteral("before")));
    log.append(event(local(2026, 9, 29, 18, 0), EventKind::Click, QStringLiteral("yesterday")));

    EXPECT_EQ(labels(log.events(Clock::distantPast())),
              (QStringList{"yesterday", "before", "first", "second", "late page"}));
    // From the middle of a day: that day's file is read, the earlier part of it left out, and
    // an event exactly at the time kept.
    EXPECT_EQ(labels(log.events(nine)), (QStringList{"first", "second", "late page"}));
    EXPECT_EQ(labels(log.recent(4)), (QStringList{"late page", "second", "first", "before"}));
    EXPECT_EQ(labels(log.recent(10)).size(), 5);
    EXPECT_TRUE(log.recent(0).empty());
}

TEST_F(ActivityLogTest, AppendsAddToAFileAndMendATornLastLine) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray kept =
        event(local(2026, 9, 30, 8, 0), EventKind::Click, QStringLiteral("kept")).jsonLine() + '\n';
    // A line cut short by a crash in the middle of a write, in a file others could read.
    writeFile(path("2026-09-30"), kept + R"({"at":"2026-09-30T)");
    QFile::setPermissions(path("2026-09-30"), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther);

    log.append(event(local(2026, 9, 30, 9, 0), EventKind::Click, QStringLiteral("new")));

    EXPECT_EQ(labels(log.events(Clock::distantPast())), (QStringList{"kept", "new"}));
    const QByteArray data = readFile(path("2026-09-30"));
    EXPECT_TRUE(data.startsWith(kept + R"({"at":"2026-09-30T)" + '\n')) << data.constData();
    // The torn line is a line of its own now: counted, never decoded.
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{3, 1, LocalDay{2026, 9, 30}}));
    EXPECT_EQ(mode(path("2026-09-30")), 0600);
}

TEST_F(ActivityLogTest, DeleteAllRemovesEverythingAndTheNextAppendStartsAgain) {
    log.append(event(local(2026, 9, 30, 8, 0)));
    log.events(Clock::distantPast());
    writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "mine");
    log.deleteAll();
    EXPECT_FALSE(QFileInfo::exists(folder));

    log.append(event(local(2026, 9, 30, 8, 1)));
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{1, 1, LocalDay{2026, 9, 30}}));

    // Removed by hand behind the log's back: made again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    log.append(event(local(2026, 9, 30, 8, 2)));
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{1, 1, LocalDay{2026, 9, 30}}));
    EXPECT_EQ(mode(folder), 0700);
}

TEST_F(ActivityLogTest, ForeignAndDamagedFilesAreSkippedAndLoseNothingOfOurs) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray good =
        event(local(2026, 9, 30, 8, 0), EventKind::Click, QStringLiteral("good")).jsonLine();
    // A valid event whose line is longer than any of ours.
    ActivityEvent huge = event(local(2026, 9, 30, 8, 1), EventKind::Click, QStringLiteral("huge"));
    huge.window = QString(int(ActivityLog::maxLineBytes), QLatin1Char('w'));
    writeFile(path("2026-09-30"),
              good + "\nnot json\n\n" + R"({"kind":"click"})" + "\n" + huge.jsonLine() + "\n");
    // Names that are no day, or not a day file.
    for (const char* name : {"notes.txt", "2026-13-01.jsonl", "2026-9-29.jsonl",
                             "2026-09-29.jsonl.bak", "2026-02-30.jsonl", "26-09-29.jsonl"})
        writeFile(QDir(folder).filePath(QString::fromLatin1(name)), good + '\n');
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("2026-09-28.jsonl")));
    // A day file grown past the cap is not read at all.
    QByteArray big = good + '\n';
    while (big.size() <= ActivityLog::maxDayBytes)
        big += big;
    writeFile(path("2026-09-27"), big);

    EXPECT_EQ(labels(log.events(Clock::distantPast())), (QStringList{"good"}));
    EXPECT_EQ(labels(log.recent(10)), (QStringList{"good"}));
    EXPECT_EQ(log.totals(), (ActivityLog::Totals{5, 2, LocalDay{2026, 9, 30}}));

    log.purge(local(2026, 10, 20, 12, 0));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"2026-02-30.jsonl", "2026-09-28.jsonl", "2026-09-29.jsonl.bak",
                           "2026-13-01.jsonl", "2026-9-29.jsonl", "26-09-29.jsonl", "notes.txt"}));
}

TEST_F(ActivityLogTest, ADayFileStopsAtItsCapAndTooLongEventsAreNotWritten) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const ActivityEvent next =
        event(local(2026, 9, 30, 9, 0), EventKind::Click, QStringLiteral("x"));
    const qint64 lineSize = next.jsonLine().size() + 1;
    // Room for exactly one more line.
    QByteArray filler(ActivityLog::maxDayBytes - 2 * lineSize, ' ');
    filler += '\n';
    writeFile(path("2026-09-30"), filler);
    log.append(next);
    log.append(next);
    EXPECT_EQ(log.events(Clock::distantPast()).size(), 1u);
    EXPECT_EQ(QFileInfo(path("2026-09-30")).size(), ActivityLog::maxDayBytes - lineSize + 1);

    ActivityEvent tooLong = event(local(2026, 9, 29, 9, 0));
    tooLong.label = QString(int(ActivityLog::maxLineBytes), QLatin1Char('l'));
    log.append(tooLong);
    log.totals();
    EXPECT_FALSE(QFileInfo::exists(path("2026-09-29")));
}

namespace {

QCoro::Task<void> readLater(ActivityLog& log, std::optional<std::vector<ActivityEvent>>& events,
                            std::optional<ActivityLog::Totals>& totals) {
    std::vector<ActivityEvent> read = co_await log.eventsAsync(Clock::distantPast());
    const ActivityLog::Totals counted = co_await log.totalsAsync();
    events = std::move(read);
    totals = counted;
}

} // namespace

TEST_F(ActivityLogTest, TheMainThreadReadsWithoutWaitingAndSeesEveryEarlierAppend) {
    for (int i = 0; i < 50; ++i)
        log.append(
            event(local(2026, 9, 30, 8, 0).addSecs(i), EventKind::Click, QString::number(i)));
    std::optional<std::vector<ActivityEvent>> events;
    std::optional<ActivityLog::Totals> totals;
    readLater(log, events, totals);
    // Nothing comes back inside the call: the answer arrives through the main thread's queue.
    EXPECT_FALSE(events);
    ASSERT_TRUE(test::waitUntil([&] { return totals.has_value(); }));
    ASSERT_EQ(events->size(), 50u);
    EXPECT_EQ(events->back().label, QStringLiteral("49"));
    EXPECT_EQ(*totals, (ActivityLog::Totals{50, 1, LocalDay{2026, 9, 30}}));
}

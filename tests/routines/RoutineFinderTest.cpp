// The routine finder: text rules (numbers of every script, site patterns), runs and episodes,
// weights and the greedy grouping, candidates from generated weeks ("five mornings amid noise",
// "two habits"), outlines that name only what recurs, and the progress patterns.
#include "routines/RoutineFinder.h"
#include "routines/RoutineDescriber.h"

#include "support/NewYork.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>

using namespace ixo;
using namespace Qt::StringLiterals;
using EventKind = ActivityEvent::Kind;
using RoutineFinder::Candidate;
using RoutineFinder::Episode;

namespace {

using test::newYork;

// A local time in New York in November 2026 (EST; Monday the 2nd to Friday the 6th is a
// working week).
QDateTime november(int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 11, day), QTime(hour, minute, second),
                     QTimeZone("America/New_York"))
        .toUTC();
}

// The display name of a program: "firefox" → "Firefox".
QString nameOf(const QString& bundle) {
    return bundle.left(1).toUpper() + bundle.mid(1);
}

ActivityEvent make(const QDateTime& at, EventKind kind, const QString& bundle) {
    ActivityEvent e;
    e.at = at;
    e.kind = kind;
    e.bundle = bundle;
    e.app = nameOf(bundle);
    return e;
}

ActivityEvent app(const QDateTime& at, const QString& bundle, std::optional<QString> window = {}) {
    ActivityEvent e = make(at, EventKind::App, bundle);
    e.window = std::move(window);
    return e;
}

ActivityEvent page(const QDateTime& at, const QString& bundle, std::optional<QString> url,
                   std::optional<QString> title = {}) {
    ActivityEvent e = make(at, EventKind::Page, bundle);
    e.url = std::move(url);
    e.window = std::move(title);
    return e;
}

ActivityEvent click(const QDateTime& at, const QString& bundle, std::optional<QString> label,
                    std::optional<QString> role = QStringLiteral("button"),
                    std::optional<QString> window = {}) {
    ActivityEvent e = make(at, EventKind::Click, bundle);
    e.label = std::move(label);
    e.role = std::move(role);
    e.window = std::move(window);
    return e;
}

ActivityEvent key(const QDateTime& at, const QString& bundle, const QString& shortcut) {
    ActivityEvent e = make(at, EventKind::Key, bundle);
    e.label = shortcut;
    return e;
}

ActivityEvent typed(const QDateTime& at, const QString& bundle, std::optional<QString> label,
                    std::optional<QString> role = QStringLiteral("field")) {
    ActivityEvent e = make(at, EventKind::Typed, bundle);
    e.label = std::move(label);
    e.role = std::move(role);
    return e;
}

ActivityEvent submit(const QDateTime& at, const QString& bundle) {
    return make(at, EventKind::Submit, bundle);
}

// Letters only, never a digit, and different for every number: one-off words that no mask
// makes equal.
QString word(int n) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "pu", "ri", "so", "ta",
                                            "ve", "zu", "bo", "de", "fi", "gu", "ha", "jo"};
    QString out;
    do {
        out += QString::fromLatin1(syllables[n % 16]);
        n /= 16;
    } while (n > 0);
    return out;
}

// Everything one-off that a generated week holds, for the privacy checks.
struct OneOffs {
    QStringList texts;
    int next = 0;
    QString take(const QString& prefix = QString()) {
        const QString w = prefix + QStringLiteral("Zq") + word(next++) + QStringLiteral("x");
        texts << w;
        return w;
    }
};

// The morning report: the same steps every day around one-off details, in Firefox.
void morningReport(std::vector<ActivityEvent>& out, const QDateTime& t, int dayOfMonth,
                   OneOffs& oneOffs) {
    const QString ff = QStringLiteral("firefox");
    out.push_back(app(t, ff, QStringLiteral("Weekly reports \u2014 Firefox")));
    out.push_back(page(t.addSecs(5), ff, QStringLiteral("reports.example.com/weekly"),
                       QStringLiteral("Weekly reports")));
    out.push_back(click(t.addSecs(20), ff, QStringLiteral("New report")));
    // A draft of its own every day: a generated address and a title seen once.
    out.push_back(
        page(t.addSecs(40), ff,
             QStringLiteral("reports.example.com/drafts/") + oneOffs.take().repeated(6).toLower(),
             QStringLiteral("Draft ") + oneOffs.take()));
    out.push_back(typed(t.addSecs(55), ff, QStringLiteral("Title")));
    out.push_back(click(
        t.addSecs(70), ff,
        QStringLiteral("Download report-2026-11-%1.csv").arg(dayOfMonth, 2, 10, QLatin1Char('0')),
        QStringLiteral("link")));
    out.push_back(click(t.addSecs(80), ff, oneOffs.take()));
    out.push_back(click(t.addSecs(95), ff, QStringLiteral("Send")));
    out.push_back(submit(t.addSecs(100), ff));
}

// Unrelated work in another program: one-off titles and controls, and typing in the same
// document, which recurs but is no concrete step.
void noise(std::vector<ActivityEvent>& out, const QDateTime& t, OneOffs& oneOffs) {
    const QString office = QStringLiteral("libreoffice");
    out.push_back(app(t, office, oneOffs.take(QStringLiteral("Budget "))));
    for (int i = 0; i < 5; ++i)
        out.push_back(click(t.addSecs(10 + 10 * i), office, oneOffs.take()));
    out.push_back(typed(t.addSecs(70), office, QStringLiteral("Document")));
    out.push_back(page(t.addSecs(80), QStringLiteral("firefox"),
                       QStringLiteral("news.example.org/") + oneOffs.take().toLower()));
}

std::vector<ActivityEvent> fiveMorningsAmidNoise(OneOffs& oneOffs, int mornings = 5) {
    std::vector<ActivityEvent> events;
    for (int d = 2; d < 2 + mornings; ++d) {
        noise(events, november(d, 8, 10 + d), oneOffs);
        morningReport(events, november(d, 9, d, 7 * d), d, oneOffs);
        noise(events, november(d, 9, 20), oneOffs);
        noise(events, november(d, 14, 0), oneOffs);
    }
    return events;
}

// Reading mail, a pause of several minutes, then a daily figure entered in a browser.
std::vector<ActivityEvent> twoHabits(OneOffs& oneOffs) {
    std::vector<ActivityEvent> events;
    const QString mail = QStringLiteral("thunderbird");
    const QString ff = QStringLiteral("firefox");
    for (int d = 2; d <= 6; ++d) {
        const QDateTime t = november(d, 8, 30);
        events.push_back(app(t, mail, QStringLiteral("Inbox")));
        events.push_back(click(t.addSecs(5), mail, QStringLiteral("Inbox"), QStringLiteral("row")));
        events.push_back(click(t.addSecs(15), mail, oneOffs.take(), QStringLiteral("row")));
        events.push_back(click(t.addSecs(40), mail, QStringLiteral("Archive")));
        events.push_back(click(t.addSecs(60), mail, QStringLiteral("Next")));
        events.push_back(click(t.addSecs(80), mail, QStringLiteral("Archive")));

        const QDateTime r = t.addSecs(80 + 6 * 60);
        events.push_back(app(r, ff));
        events.push_back(page(r.addSecs(3), ff, QStringLiteral("stats.example.com/daily")));
        events.push_back(click(r.addSecs(10), ff, QStringLiteral("New entry")));
        events.push_back(typed(r.addSecs(20), ff, QStringLiteral("Figure")));
        // Differs only in its number from day to day.
        events.push_back(click(r.addSecs(30), ff, QStringLiteral("Submit entry %1").arg(d + 10)));
        events.push_back(submit(r.addSecs(31), ff));
    }
    return events;
}

// The same four clicks in one program; `extra` adds a fifth.
std::vector<ActivityEvent> fourClicks(const QDateTime& t, const QString& bundle,
                                      qint64 duration = 30, bool extra = false) {
    std::vector<ActivityEvent> out{
        click(t, bundle, QStringLiteral("Alpha")),
        click(t.addSecs(duration / 3), bundle, QStringLiteral("Bravo")),
        click(t.addSecs(2 * duration / 3), bundle, QStringLiteral("Charlie")),
        click(t.addSecs(duration), bundle, QStringLiteral("Delta")),
    };
    if (extra) out.push_back(click(t.addSecs(duration), bundle, QStringLiteral("Extra")));
    return out;
}

void add(std::vector<ActivityEvent>& to, const std::vector<ActivityEvent>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

QStringList texts(const std::vector<RoutineStep>& steps) {
    QStringList out;
    for (const RoutineStep& s : steps)
        out << s.text;
    return out;
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

QStringList firstLabels(const std::vector<Episode>& episodes) {
    QStringList out;
    for (const Episode& e : episodes)
        out << e.events.front().label.value_or(QString());
    return out;
}

} // namespace

// ---- Text --------------------------------------------------------------------------------------

TEST(RoutineFinderTextTest, NumbersOfEveryScriptAreMaskedPerCharacter) {
    struct Case {
        QString text;
        QString masked;
        QString normalized;
    };
    const std::vector<Case> cases = {
        {u"  Invoice 2026-10   Summary "_s, u"  Invoice ####-##   Summary "_s,
         u"invoice ####-## summary"_s},
        // A CJK numeral and a mathematical digit outside the BMP (two UTF-16 units) are one
        // numeric character each; QChar::isNumber knows neither.
        {u"Room 三 and \U0001D7CE"_s, u"Room # and #"_s, u"room # and #"_s},
        {u"x² ½ Ⅻ ٣"_s, u"x# # # #"_s, u"x# # # #"_s},
        // A keycap is one character made of three code points.
        {u"1\uFE0F\u20E3 step"_s, u"# step"_s, u"# step"_s},
        // Accents, combining or not, are letters; case mapping ignores the locale.
        {u"Ecole\u0301 ÉCOLE Straße İ"_s, u"Ecole\u0301 ÉCOLE Straße İ"_s,
         u"ecole\u0301 école straße i\u0307"_s},
        {u"Tab\tand\nnew\u00A0line\u3000end"_s, u"Tab\tand\nnew\u00A0line\u3000end"_s,
         u"tab and new line end"_s},
        // Cut at 48 characters after the spaces are collapsed.
        {u"Quarterly   report for the northern region and the southern one"_s,
         u"Quarterly   report for the northern region and the southern one"_s,
         u"quarterly report for the northern region and the"_s},
        {QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoutineFinder::mask(c.text), c.masked) << c.text.toStdString();
        EXPECT_EQ(RoutineFinder::normalize(c.text), c.normalized) << c.text.toStdString();
    }
    EXPECT_TRUE(RoutineFinder::isNumeric(U'三'));
    EXPECT_FALSE(QChar(u'三').isNumber());
    EXPECT_TRUE(RoutineFinder::isNumeric(0x1D7CE));
    EXPECT_FALSE(RoutineFinder::isNumeric(U'x'));
}

TEST(RoutineFinderTextTest, SitePatternsKeepTheHostAndThreePlainPathPieces) {
    struct Case {
        QString address;
        QString pattern;
    };
    const std::vector<Case> cases = {
        {u"drive.example.com/drive/folders/QwErTyUiOpAsDfGhJkLzXcVbNm"_s,
         u"drive.example.com/drive/folders/*"_s},
        {u"example.com/reports/weekly"_s, u"example.com/reports/weekly"_s},
        {u"example.com/orders/a7"_s, u"example.com/orders/*"_s},
        {u"example.com/月/三月"_s, u"example.com/月/*"_s},
        {u"Example.COM/Reports/Weekly"_s, u"Example.COM/reports/weekly"_s},
        {u"example.com/abcdefghijklmnopqrstuvwx"_s, u"example.com/abcdefghijklmnopqrstuvwx"_s},
        {u"example.com/abcdefghijklmnopqrstuvwxy"_s, u"example.com/*"_s},
        {u"example.com/a/b/c/d/e"_s, u"example.com/a/b/c"_s},
        {u"example.com//a//b/"_s, u"example.com/a/b"_s},
        {u"example.com"_s, u"example.com"_s},
        {QString(), QString()},
        {u"///"_s, u"///"_s},
        {u"file:"_s, u"file:"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoutineFinder::sitePattern(c.address), c.pattern) << c.address.toStdString();
}

// ---- Features, runs, episodes ------------------------------------------------------------------

TEST(RoutineFinderEpisodeTest, EachEventGivesAtMostOneFeature) {
    const QDateTime t = november(2, 9, 0);
    const QString chrome = QStringLiteral("google-chrome");
    struct Case {
        ActivityEvent event;
        std::optional<QString> feature;
    };
    const std::vector<Case> cases = {
        {click(t, chrome, u"File Upload"_s, u"menu item"_s),
         u"click:google-chrome|menu item|file upload"_s},
        {click(t, chrome, u"  Invoice 2026-10  Summary "_s),
         u"click:google-chrome|button|invoice ####-## summary"_s},
        {click(t, chrome, u"Send"_s, std::nullopt), u"click:google-chrome||send"_s},
        {click(t, chrome, std::nullopt), std::nullopt},
        {click(t, chrome, QString()), std::nullopt},
        {click(t, chrome, u" \t "_s), std::nullopt},
        {key(t, chrome, u"⇧⌘T"_s), u"key:google-chrome|⇧⌘T"_s},
        {typed(t, chrome, u"Search  Mail"_s), u"typed:google-chrome|search mail"_s},
        {typed(t, chrome, std::nullopt, u"the window"_s), u"typed:google-chrome|the window"_s},
        {typed(t, chrome, std::nullopt, std::nullopt), u"typed:google-chrome|"_s},
        {submit(t, chrome), u"submit:google-chrome"_s},
        {app(t, chrome, u"Any title"_s), u"app:google-chrome"_s},
        {page(t, chrome, u"example.com/orders/a7"_s), u"site:example.com/orders/*"_s},
        {page(t, chrome, std::nullopt, u"Title only"_s), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoutineFinder::feature(c.event), c.feature) << c.event.line().toStdString();

    const std::vector<ActivityEvent> run = {app(t, u"a"_s), app(t.addSecs(1), u"a"_s),
                                            app(t.addSecs(2), u"b"_s), app(t.addSecs(3), u"a"_s),
                                            click(t.addSecs(4), u"a"_s, u"Go"_s)};
    EXPECT_EQ(sorted(RoutineFinder::features(run)),
              (QStringList{"app:a", "app:b", "click:a|button|go", "flow:a>b", "flow:b>a"}));
}

TEST(RoutineFinderEpisodeTest, RunsBridgeShortPausesButNeitherLongOnesNorMidnight) {
    // Seconds after 10:00 on Monday in New York.
    const auto at = [](double s) { return november(2, 10, 0).addMSecs(qint64(s * 1000)); };
    const auto runSizes = [](const std::vector<ActivityEvent>& events,
                             const CalendarContext& calendar = newYork) {
        std::vector<size_t> sizes;
        for (const auto& run : RoutineFinder::split(events, calendar))
            sizes.push_back(run.size());
        return sizes;
    };
    const auto clicks = [&](std::vector<double> seconds) {
        std::vector<ActivityEvent> out;
        for (const double s : seconds)
            out.push_back(click(at(s), u"a"_s, u"Go"_s));
        return out;
    };
    std::vector<double> everyTwentySeconds;
    for (int s = 0; s <= 1340; s += 20)
        everyTwentySeconds.push_back(s);
    everyTwentySeconds.push_back(1350);
    everyTwentySeconds.push_back(1360);
    struct Case {
        const char* what;
        std::vector<double> seconds;
        std::vector<size_t> runs;
    };
    const std::vector<Case> cases = {
        {"a pause of 150 s is bridged", {0, 150}, {2}},
        {"one of 151 s is not", {0, 151}, {1, 1}},
        {"after 900 s only bursts go on", {0, 150, 300, 450, 600, 750, 900, 920, 941}, {8, 1}},
        {"a burst that reaches 900 s still takes 150 s pauses",
         {0, 150, 300, 450, 600, 750, 900},
         {7}},
        // Every 20 s from 0 to 1340, then 1350 (gap 10) and 1360.
        {"no run lasts over 1350 s", everyTwentySeconds, {69, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runSizes(clicks(c.seconds)), c.runs) << c.what;

    // Ten seconds apart across midnight of the user's zone, but not across UTC's.
    const std::vector<ActivityEvent> nearMidnight = {
        click(november(2, 23, 59, 55), u"a"_s, u"Go"_s),
        click(november(3, 0, 0, 5), u"a"_s, u"Go"_s)};
    EXPECT_EQ(runSizes(nearMidnight), (std::vector<size_t>{1, 1}));
    const CalendarContext utc{u"UTC"_s, u"en_US"_s};
    EXPECT_EQ(runSizes(nearMidnight, utc), (std::vector<size_t>{2}));

    // Out of order in, sorted out; equal times keep the order they came in.
    const auto runs =
        RoutineFinder::split({click(at(30), u"a"_s, u"third"_s), click(at(10), u"a"_s, u"first"_s),
                              click(at(10), u"a"_s, u"second"_s)},
                             newYork);
    ASSERT_EQ(runs.size(), 1u);
    QStringList order;
    for (const ActivityEvent& e : runs[0])
        order << e.label.value_or(QString());
    EXPECT_EQ(order, (QStringList{"first", "second", "third"}));
}

TEST(RoutineFinderEpisodeTest, AnEpisodeNeedsFourHandsOnEvents) {
    const QDateTime t = november(2, 10, 0);
    const QString b = u"b"_s;
    std::vector<ActivityEvent> three = {app(t, b),
                                        page(t.addSecs(1), b, u"example.com"_s),
                                        click(t.addSecs(2), b, u"Go"_s),
                                        key(t.addSecs(3), b, u"⌘S"_s),
                                        app(t.addSecs(4), u"c"_s),
                                        page(t.addSecs(5), b, u"example.com/x"_s),
                                        typed(t.addSecs(6), b, u"Name"_s)};
    EXPECT_TRUE(RoutineFinder::episodes(three, newYork).empty());
    std::vector<ActivityEvent> four = three;
    four.push_back(key(t.addSecs(7), b, u"⌘W"_s));
    const auto episodes = RoutineFinder::episodes(four, newYork);
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].events.size(), 8u) << "app and page events stay in the episode";
    EXPECT_TRUE(episodes[0].features.contains(u"flow:b>c"_s));
}

// ---- Weights and grouping ----------------------------------------------------------------------

TEST(RoutineFinderGroupingTest, RareFeaturesWeighMoreAndOneOffsNothing) {
    std::vector<ActivityEvent> events;
    for (int d = 2; d <= 4; ++d) {
        events.push_back(app(november(d, 9, 0), u"a"_s));
        add(events, fourClicks(november(d, 9, 0, 5), u"a"_s));
    }
    // Shares only the app with the others: a single weighted feature, so it joins no group,
    // but it is one of the N episodes every weight is reckoned over.
    events.push_back(app(november(5, 9, 0), u"a"_s));
    for (int i = 0; i < 4; ++i)
        events.push_back(click(november(5, 9, 0, 5 + i), u"a"_s, word(100 + i)));
    // Two episodes with the fourth click.
    events[4].label = u"Echo"_s;

    const auto episodes = RoutineFinder::episodes(events, newYork);
    ASSERT_EQ(episodes.size(), 4u);
    const auto weights = RoutineFinder::weigh(episodes);
    const double ln2 = std::log(2.0);
    EXPECT_DOUBLE_EQ(weights[0].value(u"app:a"_s), ln2 / 2) << "in all four";
    EXPECT_DOUBLE_EQ(weights[0].value(u"click:a|button|alpha"_s), std::log(4.0 / 3.0 + 1.0));
    EXPECT_DOUBLE_EQ(weights[1].value(u"click:a|button|delta"_s), std::log(4.0 / 2.0 + 1.0));
    EXPECT_FALSE(weights[0].contains(u"click:a|button|echo"_s)) << "in one episode only";
    EXPECT_EQ(weights[3].size(), 1);

    const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].episodes.size(), 3u);
}

TEST(RoutineFinderGroupingTest, CosineAndTheGreedyPass) {
    using V = RoutineFinder::Vector;
    EXPECT_DOUBLE_EQ(
        RoutineFinder::cosine(V{{u"a"_s, 1}, {u"b"_s, 2}}, V{{u"a"_s, 2}, {u"b"_s, 4}}), 1.0);
    EXPECT_DOUBLE_EQ(RoutineFinder::cosine(V{{u"a"_s, 1}}, V{{u"b"_s, 1}}), 0.0);
    EXPECT_DOUBLE_EQ(RoutineFinder::cosine(V{}, V{{u"b"_s, 1}}), 0.0);
    EXPECT_DOUBLE_EQ(
        RoutineFinder::cosine(V{{u"a"_s, 3}, {u"b"_s, 4}}, V{{u"a"_s, 1}, {u"c"_s, 1}}),
        3.0 / (5.0 * std::sqrt(2.0)));

    using S = RoutineFinder::SparseVector;
    // (3, 4) against (3, 9, 17, 4, 2, 1): 45 / (5 × 20), a cosine of exactly 0.45, joins.
    const S first{{0, 3}, {1, 9}, {2, 17}, {3, 4}, {4, 2}, {5, 1}};
    EXPECT_EQ(RoutineFinder::group({first, S{{0, 3}, {1, 4}}}),
              (std::vector<std::vector<int>>{{0, 1}}));
    // A little less does not.
    EXPECT_EQ(RoutineFinder::group({first, S{{0, 3}, {1, 4}, {9, 0.01}}}),
              (std::vector<std::vector<int>>{{0}, {1}}));
    // Equally close to two groups: the one made later wins.
    EXPECT_EQ(RoutineFinder::group(
                  {S{{0, 1}, {1, 1}}, S{{2, 1}, {3, 1}}, S{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}),
              (std::vector<std::vector<int>>{{0}, {1, 2}}));
    // Fewer than two weights: in no group at all.
    EXPECT_EQ(RoutineFinder::group({S{{0, 1}}, S{{0, 1}, {1, 1}}, S{}, S{{0, 1}, {1, 1}}}),
              (std::vector<std::vector<int>>{{1, 3}}));
}

// ---- Candidates --------------------------------------------------------------------------------

TEST(RoutineFinderCandidateTest, SharedMeansInSixTenthsOfTheEpisodes) {
    struct Case {
        int episodes;
        int withExtra;
        bool shared;
    };
    const std::vector<Case> cases = {{3, 2, true},  {3, 1, false}, {5, 3, true},
                                     {5, 2, false}, {10, 6, true}, {10, 5, false}};
    for (const Case& c : cases) {
        std::vector<ActivityEvent> events;
        for (int i = 0; i < c.episodes; ++i)
            add(events, fourClicks(november(2 + i, 9, 0), u"a"_s, 30, i < c.withExtra));
        const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
        ASSERT_EQ(found.size(), 1u) << c.episodes << " with " << c.withExtra;
        EXPECT_EQ(found[0].shared.contains(u"click:a|button|extra"_s), c.shared)
            << c.episodes << " with " << c.withExtra;
        EXPECT_EQ(found[0].repeating.contains(u"click:a|button|extra"_s), c.withExtra >= 2);
        EXPECT_EQ(found[0].days, c.episodes);
    }
}

TEST(RoutineFinderCandidateTest, TypicalDurationIsTheUpperMedianAndAtLeastOneSecond) {
    struct Case {
        std::vector<qint64> durations;
        qint64 typical;
    };
    const std::vector<Case> cases = {{{30, 60, 90, 120}, 90}, {{120, 30, 90}, 90}, {{0, 0, 0}, 1}};
    for (const Case& c : cases) {
        std::vector<ActivityEvent> events;
        for (size_t i = 0; i < c.durations.size(); ++i)
            add(events, fourClicks(november(2 + int(i), 9, 0), u"a"_s, c.durations[i]));
        const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].typicalSeconds, c.typical);
    }
}

TEST(RoutineFinderCandidateTest, TasksWithoutTwoSharedClicksOrPagesAreNoCandidates) {
    std::vector<ActivityEvent> events;
    for (int d = 2; d <= 6; ++d) {
        const QDateTime t = november(d, 9, 0);
        events.push_back(app(t, u"a"_s));
        events.push_back(click(t.addSecs(2), u"a"_s, u"Compose"_s));
        events.push_back(app(t.addSecs(4), u"b"_s));
        events.push_back(key(t.addSecs(6), u"b"_s, u"⌘N"_s));
        events.push_back(typed(t.addSecs(8), u"b"_s, u"To"_s));
        events.push_back(submit(t.addSecs(10), u"b"_s));
        events.push_back(click(t.addSecs(12), u"b"_s, word(d)));
    }
    EXPECT_TRUE(RoutineFinder::candidates(events, 3, 2, newYork).empty());
    EXPECT_TRUE(RoutineFinder::candidates({}, 3, 2, newYork).empty());
}

TEST(RoutineFinderCandidateTest, CandidatesComeBestFirstAndTiesInTheOrderTheyBegan) {
    std::vector<ActivityEvent> events;
    // Three episodes of 200 s with two shared clicks: 3 × 200 × 2 = 1200, begun first.
    for (int d = 2; d <= 4; ++d) {
        const QDateTime t = november(d, 8, 0);
        events.push_back(click(t, u"b"_s, u"Open"_s));
        events.push_back(click(t.addSecs(50), u"b"_s, u"Close"_s));
        events.push_back(key(t.addSecs(100), u"b"_s, u"⌘S"_s));
        events.push_back(key(t.addSecs(200), u"b"_s, u"⌘Q"_s));
    }
    // Five of 120 s with three shared clicks: 5 × 120 × 3 = 1800.
    for (int d = 2; d <= 6; ++d) {
        const QDateTime t = november(d, 10, 0);
        events.push_back(click(t, u"a"_s, u"One"_s));
        events.push_back(click(t.addSecs(60), u"a"_s, u"Two"_s));
        events.push_back(click(t.addSecs(90), u"a"_s, u"Three"_s));
        events.push_back(submit(t.addSecs(120), u"a"_s));
    }
    // Two of 1200 each, begun in the afternoon: the one begun earlier stays ahead.
    for (const auto& [bundle, hour] : {std::pair{u"z"_s, 13}, std::pair{u"c"_s, 15}}) {
        for (int d = 2; d <= 4; ++d) {
            const QDateTime t = november(d, hour, 0);
            events.push_back(click(t, bundle, u"Left"_s));
            events.push_back(click(t.addSecs(100), bundle, u"Right"_s));
            events.push_back(key(t.addSecs(150), bundle, u"⌘S"_s));
            events.push_back(key(t.addSecs(200), bundle, u"⌘Q"_s));
        }
    }
    const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
    QStringList order;
    for (const Candidate& c : found)
        order << c.episodes.front().events.front().bundle + QString::number(c.typicalSeconds);
    EXPECT_EQ(order, (QStringList{"a120", "b200", "z200", "c200"}));
}

TEST(RoutineFinderCandidateTest, FiveMorningsAmidNoiseGiveOneTask) {
    OneOffs oneOffs;
    const auto events = fiveMorningsAmidNoise(oneOffs);
    const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
    ASSERT_EQ(found.size(), 1u);
    const Candidate& task = found[0];
    EXPECT_EQ(task.episodes.size(), 5u);
    EXPECT_EQ(task.days, 5);
    EXPECT_EQ(task.typicalSeconds, 100);
    EXPECT_EQ(
        sorted(task.shared),
        (QStringList{"app:firefox", "click:firefox|button|new report", "click:firefox|button|send",
                     "click:firefox|link|download report-####-##-##.csv",
                     "site:reports.example.com/drafts/*", "site:reports.example.com/weekly",
                     "submit:firefox", "typed:firefox|title"}));
    EXPECT_EQ(task.repeatingAddresses, (QSet<QString>{u"reports.example.com/weekly"_s}));
    EXPECT_EQ(task.repeatingLabels, (QSet<QString>{u"New report"_s, u"Title"_s, u"Send"_s}));

    // The first two mornings only: not yet a suggestion, but on its way.
    OneOffs again;
    const auto twoMornings = fiveMorningsAmidNoise(again, 2);
    EXPECT_TRUE(RoutineFinder::candidates(twoMornings, 3, 2, newYork).empty());
    const auto early = RoutineFinder::candidates(twoMornings, 2, 1, newYork);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].episodes.size(), 2u);
    EXPECT_TRUE(early[0].shared.contains(u"click:firefox|button|new report"_s));
}

TEST(RoutineFinderCandidateTest, TwoHabitsMinutesApartAreTwoTasks) {
    OneOffs oneOffs;
    const auto found = RoutineFinder::candidates(twoHabits(oneOffs), 3, 2, newYork);
    ASSERT_EQ(found.size(), 2u);
    QSet<QString> bundles;
    for (const Candidate& c : found) {
        EXPECT_EQ(c.episodes.size(), 5u);
        bundles.insert(c.episodes.front().events.front().bundle);
    }
    EXPECT_EQ(bundles, (QSet<QString>{u"thunderbird"_s, u"firefox"_s}));
    const Candidate& report =
        found[0].episodes.front().events.front().bundle == u"firefox"_s ? found[0] : found[1];
    // "Submit entry 12" and "Submit entry 16" are one step.
    EXPECT_TRUE(report.shared.contains(u"click:firefox|button|submit entry ##"_s));
    EXPECT_FALSE(report.shared.contains(u"app:thunderbird"_s));
}

// ---- Outlines ----------------------------------------------------------------------------------

TEST(RoutineOutlineTest, TheNewestMorningNamesOnlyWhatRecurs) {
    OneOffs oneOffs;
    const auto found = RoutineFinder::candidates(fiveMorningsAmidNoise(oneOffs), 3, 2, newYork);
    ASSERT_EQ(found.size(), 1u);
    const auto examples = found[0].examples();
    ASSERT_EQ(examples.size(), 3u);
    const auto steps = RoutineFinder::outline(examples.front(), found[0], 40);
    EXPECT_EQ(texts(steps), (QStringList{
                                u"Switched to Firefox — “Weekly reports — Firefox”"_s,
                                u"Opened reports.example.com/weekly “Weekly reports” (Firefox)"_s,
                                u"Clicked button “New report” (Firefox)"_s,
                                u"Opened reports.example.com/drafts/* (Firefox)"_s,
                                u"Typed into field “Title”, text not recorded (Firefox)"_s,
                                u"Clicked link “Download report-####-##-##.csv” (Firefox)"_s,
                                u"Clicked or pressed something that varies each time (Firefox)"_s,
                                u"Clicked button “Send” (Firefox)"_s,
                                u"Pressed Return (Firefox)"_s,
                            }));
    std::vector<qint64> offsets;
    for (const RoutineStep& s : steps)
        offsets.push_back(s.offset);
    EXPECT_EQ(offsets, (std::vector<qint64>{0, 5, 20, 40, 55, 70, 80, 95, 100}));
    EXPECT_EQ(steps[6].kind, EventKind::Click);
    EXPECT_EQ(steps[4].kind, EventKind::Typed);
}

TEST(RoutineOutlineTest, VaryingActionsAreCountedAndRepeatedTextsFolded) {
    const QDateTime t = november(2, 9, 0);
    const QString ff = u"firefox"_s;
    Candidate c;
    c.repeating = {u"click:firefox|button|save"_s, u"click:firefox|button|next"_s};
    Episode e;
    e.events = {
        click(t, ff, u"Save"_s),
        click(t.addSecs(3), ff, u"Save"_s),
        click(t.addSecs(4), ff, u"one"_s),
        key(t.addSecs(6), ff, u"⌘K"_s),
        submit(t.addSecs(7), ff),
        click(t.addSecs(9), ff, u"Next"_s),
        click(t.addSecs(10), u"gimp"_s, u"two"_s),
        click(t.addSecs(12), ff, u"Next"_s),
        app(t.addSecs(13), ff),
    };
    const auto steps = RoutineFinder::outline(e, c, 40);
    EXPECT_EQ(
        texts(steps),
        (QStringList{u"Clicked button “Save” (another app)"_s,
                     u"Clicked or pressed 3 things that vary each time (another app)"_s,
                     u"Clicked button “Next” (another app)"_s,
                     u"Clicked or pressed something that varies each time (another app)"_s,
                     u"Clicked button “Next” (another app)"_s, u"Switched to another app"_s}));
    EXPECT_EQ(steps[1].offset, 4);
    EXPECT_EQ(steps[3].offset, 10);

    // The app is named once its switches recur.
    c.repeating.insert(u"app:firefox"_s);
    EXPECT_EQ(texts(RoutineFinder::outline(e, c, 40)).first(),
              u"Clicked button “Save” (Firefox)"_s);
}

TEST(RoutineOutlineTest, LongOutlinesEndInACountOfTheRest) {
    const QDateTime t = november(2, 9, 0);
    Candidate c;
    Episode e;
    for (int i = 0; i < 45; ++i) {
        const QString label = word(i);
        e.events.push_back(click(t.addSecs(i * 2), u"a"_s, label));
        c.repeating.insert(RoutineFinder::feature(e.events.back()).value());
    }
    const auto steps = RoutineFinder::outline(e, c, 40);
    ASSERT_EQ(steps.size(), 40u);
    EXPECT_EQ(steps[38].text, u"Clicked button “%1” (another app)"_s.arg(word(38)));
    EXPECT_EQ(steps[39].text, u"… and 6 more steps"_s);
    EXPECT_EQ(steps[39].offset, 88);
    EXPECT_EQ(steps[39].kind, EventKind::Click);

    e.events.resize(40);
    const auto whole = RoutineFinder::outline(e, c, 40);
    ASSERT_EQ(whole.size(), 40u);
    EXPECT_EQ(whole.back().text, u"Clicked button “%1” (another app)"_s.arg(word(39)));
    EXPECT_TRUE(RoutineFinder::outline(Episode{}, c, 40).empty());
}

TEST(RoutineOutlineTest, TailsAndHostsSeenOnceNeverShow) {
    const QDateTime t = november(2, 9, 0);
    const QString ff = u"firefox"_s;
    // Labels and titles alike in their first 48 characters but with a personal tail.
    const QString head = u"Approve   the quarterly budget 2026 for the northern region"_s;
    std::vector<ActivityEvent> events;
    for (const auto& [day, name] : {std::pair{2, u"Alice Smith"_s}, std::pair{3, u"Bob Jones"_s},
                                    std::pair{4, u"Carol King"_s}}) {
        const QDateTime d = november(day, 9, 0);
        events.push_back(app(d, ff, head + u" — "_s + name));
        events.push_back(click(d.addSecs(5), ff, head + u" for "_s + name));
        events.push_back(page(d.addSecs(10), ff, u"budget.example.com/approve"_s));
        events.push_back(click(d.addSecs(15), ff, u"Confirm"_s));
        events.push_back(typed(d.addSecs(20), ff, head + u" note for "_s + name));
        events.push_back(submit(d.addSecs(25), ff));
    }
    // A look-alike host seen once, and an address seen once on a host that recurs.
    events.insert(events.begin() + 15, page(november(4, 9, 0, 11), ff, u"budget.example.co/x"_s));
    events.insert(events.begin() + 16,
                  page(november(4, 9, 0, 12), ff, u"budget.example.com/zq/rare"_s));
    const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
    ASSERT_EQ(found.size(), 1u);
    const auto steps = texts(RoutineFinder::outline(found[0].examples().front(), found[0], 40));
    const QString cut = u"Approve the quarterly budget #### for the northe…"_s;
    EXPECT_EQ(steps, (QStringList{u"Switched to Firefox — “%1”"_s.arg(cut),
                                  u"Clicked button “%1” (Firefox)"_s.arg(cut),
                                  u"Opened budget.example.com/approve (Firefox)"_s,
                                  u"Opened a page (Firefox)"_s,
                                  u"Opened a page on budget.example.com (Firefox)"_s,
                                  u"Clicked button “Confirm” (Firefox)"_s,
                                  u"Typed into field “%1”, text not recorded (Firefox)"_s.arg(cut),
                                  u"Pressed Return (Firefox)"_s}));
    const QString all = steps.join(u'\n') + RoutineFinder::steps(found[0], 7).join(u'\n');
    for (const QString& secret : {u"Carol"_s, u"King"_s, u"2026"_s, u"example.co/"_s, u"rare"_s})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
}

// ---- Derived views and patterns ----------------------------------------------------------------

TEST(RoutinePatternTest, ExamplesAreTheNewestTheMiddleAndTheOldest) {
    const auto candidateOf = [](int count) {
        Candidate c;
        for (int i = 0; i < count; ++i)
            c.episodes.push_back(
                Episode{{click(november(2 + i, 9, 0), u"a"_s, QString::number(i))}, {}});
        return c;
    };
    EXPECT_EQ(firstLabels(candidateOf(5).examples()), (QStringList{"4", "2", "0"}));
    EXPECT_EQ(firstLabels(candidateOf(4).examples()), (QStringList{"3", "1", "0"}));
    EXPECT_EQ(firstLabels(candidateOf(2).examples()), (QStringList{"1", "0"}));
    EXPECT_TRUE(candidateOf(0).examples().empty());

    test::VirtualClock clock;
    EXPECT_EQ(candidateOf(0).lastSeen(), Clock::now());
    Candidate c = candidateOf(3);
    c.episodes[1].events.push_back(click(november(9, 9, 0), u"a"_s, u"late"_s));
    EXPECT_EQ(c.lastSeen(), november(9, 9, 0));
}

TEST(RoutinePatternTest, MainAppsAreThoseOfSeveralEpisodes) {
    const auto episode = [](std::vector<QString> bundles) {
        Episode e;
        for (const QString& b : bundles)
            e.events.push_back(app(november(2, 9, 0), b));
        return e;
    };
    Candidate c;
    c.episodes = {episode({u"files"_s, u"files"_s, u"gimp"_s, u"gimp"_s, u"gimp"_s}),
                  episode({u"files"_s, u"mail"_s, u"inkscape"_s}),
                  episode({u"files"_s, u"mail"_s, u"inkscape"_s, u"terminal"_s}),
                  episode({u"mail"_s, u"files"_s, u"writer"_s, u"writer"_s})};
    EXPECT_EQ(c.apps(), (QStringList{"Files", "Mail", "Inkscape"}));
    c.episodes = {episode({u"files"_s, u"gimp"_s}), episode({u"mail"_s})};
    EXPECT_TRUE(c.apps().isEmpty());
}

TEST(RoutinePatternTest, ProgressCountsOccurrencesAndDays) {
    const auto patternOf = [](std::vector<QDateTime> starts) {
        std::vector<ActivityEvent> events;
        for (const QDateTime& t : starts) {
            events.push_back(app(t, u"firefox"_s));
            add(events, fourClicks(t.addSecs(2), u"firefox"_s));
            events.push_back(page(t.addSecs(40), u"firefox"_s, u"example.com/done"_s));
        }
        const auto found = RoutineFinder::candidates(events, 2, 1, newYork);
        return found.empty() ? RoutinePattern{} : RoutineFinder::pattern(found[0]);
    };
    struct Case {
        const char* what;
        std::vector<QDateTime> starts;
        bool ready;
        double progress;
    };
    const std::vector<Case> cases = {
        {"twice on one day", {november(2, 9, 0), november(2, 11, 0)}, false, 0.6},
        {"three times on two days",
         {november(2, 9, 0), november(2, 11, 0), november(3, 9, 0)},
         true,
         1.0},
        {"five times on one day",
         {november(2, 9, 0), november(2, 10, 0), november(2, 11, 0), november(2, 12, 0),
          november(2, 13, 0)},
         false,
         0.8},
    };
    for (const Case& c : cases) {
        const RoutinePattern p = patternOf(c.starts);
        EXPECT_EQ(p.isReady(), c.ready) << c.what;
        EXPECT_DOUBLE_EQ(p.progress(), c.progress) << c.what;
        EXPECT_EQ(p.occurrences, qint64(c.starts.size())) << c.what;
    }
}

TEST(RoutinePatternTest, APatternListsTheNewestEpisodesSharedStepsOnce) {
    OneOffs oneOffs;
    std::vector<ActivityEvent> events;
    const QString ff = u"firefox"_s;
    for (int d = 2; d <= 4; ++d) {
        const QDateTime t = november(d, 9, 0);
        events.push_back(app(t, ff));
        events.push_back(page(t.addSecs(2), ff, u"shop.example.com/orders/%1"_s.arg(d * 111)));
        for (int i = 0; i < 8; ++i)
            events.push_back(click(t.addSecs(5 + i), ff, u"Item %1 %2"_s.arg(word(i)).arg(d)));
        events.push_back(click(t.addSecs(20), ff, u"Item %1 %2"_s.arg(word(0)).arg(d)));
        events.push_back(typed(t.addSecs(25), ff, std::nullopt, u"the window"_s));
        events.push_back(submit(t.addSecs(26), ff));
        events.push_back(click(t.addSecs(27), ff, oneOffs.take()));
    }
    const auto found = RoutineFinder::candidates(events, 3, 2, newYork);
    ASSERT_EQ(found.size(), 1u);
    const RoutinePattern p = RoutineFinder::pattern(found[0]);
    EXPECT_EQ(p.steps, (QStringList{u"shop.example.com/orders/*"_s, u"“Item %1 #”"_s.arg(word(0)),
                                    u"“Item %1 #”"_s.arg(word(1)), u"“Item %1 #”"_s.arg(word(2)),
                                    u"“Item %1 #”"_s.arg(word(3)), u"“Item %1 #”"_s.arg(word(4)),
                                    u"“Item %1 #”"_s.arg(word(5))}));
    EXPECT_EQ(RoutineFinder::steps(found[0], 20).mid(7),
              (QStringList{u"“Item %1 #”"_s.arg(word(6)), u"“Item %1 #”"_s.arg(word(7)),
                           u"typing in a field"_s, u"Return"_s}));
    QStringList shared = sorted(found[0].shared);
    EXPECT_EQ(p.id, shared.join(u'\n'));
    EXPECT_EQ(p.apps, QStringList{u"Firefox"_s});
    EXPECT_EQ(p.days, 3);
    EXPECT_EQ(p.lastSeen, november(4, 9, 0, 27));
}

TEST(RoutinePatternTest, StepsReadBackOnlyWhole) {
    const RoutineStep step{EventKind::Typed, u"Typed into field “To”, text not recorded (Mail)"_s,
                           12};
    EXPECT_EQ(RoutineStep::fromJson(step.toJson()), step);
    for (const char* missing : {"kind", "text", "offset"}) {
        QJsonObject object = step.toJson();
        object.remove(QString::fromLatin1(missing));
        EXPECT_FALSE(RoutineStep::fromJson(object)) << missing;
    }
    QJsonObject fraction = step.toJson();
    fraction.insert(u"offset"_s, 1.5);
    EXPECT_FALSE(RoutineStep::fromJson(fraction));
    QJsonObject unknown = step.toJson();
    unknown.insert(u"kind"_s, u"scroll"_s);
    EXPECT_FALSE(RoutineStep::fromJson(unknown));
}

// ---- Privacy over a generated week -------------------------------------------------------------

TEST(RoutineOutlineTest, AGeneratedWeekLeavesNoOneOffDetailInAnyText) {
    OneOffs oneOffs;
    std::vector<ActivityEvent> events = fiveMorningsAmidNoise(oneOffs);
    add(events, twoHabits(oneOffs));
    // Weekend pottering with one-off everything, and a pair of look-alike runs on Saturday.
    for (int run = 0; run < 2; ++run) {
        const QDateTime t = november(7, 10 + run, 0);
        events.push_back(app(t, u"firefox"_s, oneOffs.take(u"Holiday "_s)));
        events.push_back(page(t.addSecs(2), u"firefox"_s,
                              u"travel.example.net/"_s + oneOffs.take().toLower(), oneOffs.take()));
        for (int i = 0; i < 4; ++i)
            events.push_back(click(t.addSecs(5 + i), u"firefox"_s,
                                   u"Book flight "_s + oneOffs.take(), u"button"_s,
                                   oneOffs.take(u"Trip "_s)));
        events.push_back(typed(t.addSecs(20), u"firefox"_s, oneOffs.take(u"Passenger "_s)));
    }

    QStringList written;
    for (const auto& [occurrences, days] : {std::pair{3, 2}, std::pair{2, 1}}) {
        const auto found = RoutineFinder::candidates(events, occurrences, days, newYork);
        ASSERT_FALSE(found.empty());
        for (const Candidate& c : found) {
            for (const Episode& example : c.examples())
                written << texts(RoutineFinder::outline(example, c, 40));
            const RoutinePattern p = RoutineFinder::pattern(c);
            written << p.steps << p.apps;
            // What the describer sends the model, and the features a suggestion keeps.
            written << RoutineDescriber::input(c, {}, newYork) << c.shared.values();
        }
    }
    const QString all = written.join(u'\n');
    for (const QString& secret : oneOffs.texts)
        EXPECT_FALSE(all.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
}

#pragma once

#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace ixo {

// One readable step of a routine's outline, kept in a suggestion's example.
struct RoutineStep {
    // The kind of the event the step was written from; a step that sums up varying actions or
    // the steps cut off is a click.
    ActivityEvent::Kind kind = ActivityEvent::Kind::Click;
    QString text;
    // Whole seconds from the episode's first event, truncated toward zero.
    qint64 offset = 0;

    bool operator==(const RoutineStep&) const = default;

    // {"kind", "text", "offset"}; all three are required when reading.
    QJsonObject toJson() const;
    static std::optional<RoutineStep> fromJson(const QJsonObject& object);
};

size_t qHash(const RoutineStep& step, size_t seed = 0);

// A repeated task on its way to a suggestion, as the routines page shows it. Never stored.
struct RoutinePattern {
    // The task's shared features, sorted and joined with line feeds.
    QString id;
    QStringList apps;
    QStringList steps;
    qint64 occurrences = 0;
    qint64 days = 0;
    qint64 typicalSeconds = 0;
    QDateTime lastSeen;

    bool operator==(const RoutinePattern&) const = default;

    // Seen often enough to be suggested: 3 times on 2 days.
    bool isReady() const { return occurrences >= 3 && days >= 2; }
    // How far it is on that way: 0.6 for twice on one day, 1.0 when ready.
    double progress() const;
};

// Finds tasks the user repeats in their activity: cuts the events into short runs, keeps the
// hands-on ones as episodes, describes each by feature strings ("app:", "site:", "click:",
// "key:", "typed:", "submit:", "flow:"), weighs the features by rarity and groups similar
// episodes in one greedy pass. Pure functions of their arguments; any thread. Days are days of
// the given calendar's zone.
//
// What leaves the finder in readable form (outlines, short step lists) names only labels,
// titles, addresses and apps that recur in at least two episodes of a task, shows numbers
// that change as "#" and never holds typed text.
namespace RoutineFinder {

using Features = QSet<QString>;
using Vector = QHash<QString, double>;

struct Episode {
    // Every event of the run, oldest first, app and page events included; never empty.
    std::vector<ActivityEvent> events;
    Features features;
};

struct Candidate {
    // In the order they joined: oldest first.
    std::vector<Episode> episodes;
    // Features of at least ⌈0.6 × n⌉ of the n episodes.
    Features shared;
    // Features, labels (as recorded), titles (normalised and as recorded) and addresses (as
    // recorded) present in at least 2 episodes.
    Features repeating;
    QSet<QString> repeatingLabels;
    QSet<QString> repeatingTitles;
    QSet<QString> repeatingExactTitles;
    QSet<QString> repeatingAddresses;
    // Distinct days on which an episode began.
    qint64 days = 0;
    // The median episode duration in whole seconds (at least 1; the upper middle for an even
    // count).
    qint64 typicalSeconds = 0;

    // How many of `features` are concrete steps: "click:", "site:" and "flow:" features.
    static qsizetype stepCount(const Features& features);

    // Up to 3 episodes, newest first: all of them, or the newest, the middle and the oldest.
    std::vector<Episode> examples() const;
    // Up to 3 app names used in at least 2 episodes, most widely used first.
    QStringList apps() const;
    // The time of the latest event of any episode; now when there are none.
    QDateTime lastSeen() const;
};

// The repeated tasks in `events` (any order), best first: groups of at least `occurrences`
// episodes begun on at least `days` distinct days whose episodes share at least two clicks or
// pages. The analysis asks for 3 on 2 days, the routines page for 2 on 1.
std::vector<Candidate> candidates(const std::vector<ActivityEvent>& events, int occurrences,
                                  int days, const CalendarContext& calendar);

// The runs of activity, oldest first: pauses of up to 150 s are bridged in the first 900 s of a
// run, only bursts with gaps of up to 20 s after that, no run lasts over 1350 s or crosses
// midnight.
std::vector<std::vector<ActivityEvent>> split(std::vector<ActivityEvent> events,
                                              const CalendarContext& calendar);
// The runs with at least 4 clicks, keys, typing or Return, with their features.
std::vector<Episode> episodes(const std::vector<ActivityEvent>& events,
                              const CalendarContext& calendar);
// The features of one run's events plus "flow:A>B" for each change of front app.
Features features(const std::vector<ActivityEvent>& run);
// The feature of one event, if it has one.
std::optional<QString> feature(const ActivityEvent& event);

// Lower-cased, masked, white space collapsed to single spaces, the first 48 characters.
QString normalize(const QString& text);
// Every numeric character (Unicode Numeric_Type, per user-perceived character) as "#".
QString mask(const QString& text);
// Over the keys of `a` that `b` holds; 0 when either has no length.
double cosine(const Vector& a, const Vector& b);

// The weight of each episode's features: ln(N / df + 1) for a feature in df of the N
// episodes, half that for an app feature, none for a feature of a single episode.
std::vector<Vector> weigh(const std::vector<Episode>& episodes);

// An episode's weights with its features as numbers, in ascending feature order.
using SparseVector = std::vector<std::pair<int, double>>;
// The greedy grouping, oldest episode first: each vector with at least 2 entries joins the
// group whose summed vector is most similar (cosine at least 0.45, the later group on a tie) or
// starts a new one. The members of each group, in the order the groups were made.
std::vector<std::vector<int>> group(const std::vector<SparseVector>& vectors);
// An address as the log keeps it (host and path) with at most three path pieces, each one
// lower-cased, or "*" when it holds a number or is 25 characters or longer.
QString sitePattern(const QString& address);
// Whether `c` has a Unicode Numeric_Type (digits, "三", "½", "Ⅻ" ...).
bool isNumeric(char32_t c);

// The readable steps of `episode` of `candidate`, at most `limit` (at least 1): only what
// recurs across the candidate's episodes is named; actions that vary are summed up.
std::vector<RoutineStep> outline(const Episode& episode, const Candidate& candidate, int limit);
// The candidate's shared steps in its newest episode, without app switches or repeats.
QStringList steps(const Candidate& candidate, int limit);
RoutinePattern pattern(const Candidate& candidate);

} // namespace RoutineFinder

} // namespace ixo

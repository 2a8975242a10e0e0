#include "routines/RoutineFinder.h"

#include "base/Text.h"
#include "routines/RoutineText.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ixo::RoutineFinder {

namespace {

using Kind = ActivityEvent::Kind;

constexpr double maxGap = 150;
constexpr double burstGap = 20;
constexpr double relaxedSpan = 900;
constexpr double maxSpan = 1350;
constexpr int handsOnEvents = 4;
constexpr double joinCosine = 0.45;
constexpr double sharedShare = 0.6;
constexpr qsizetype normalizedLength = 48;
const QString ellipsis = QStringLiteral("\u2026");
constexpr qsizetype longPiece = 25;
constexpr int sitePieces = 3;

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

bool isHandsOn(Kind kind) {
    return kind == Kind::Click || kind == Kind::Key || kind == Kind::Typed || kind == Kind::Submit;
}

bool isConcreteStep(const QString& feature) {
    return feature.startsWith(QLatin1String("click:")) ||
           feature.startsWith(QLatin1String("site:"));
}

} // namespace

// ---- Text --------------------------------------------------------------------------------------

bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace detail {

bool hasNumeric(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (isNumeric(c)) return true;
    }
    return false;
}

QString collapsed(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool space = false;
    // Every White_Space character is in the BMP.
    for (const QChar c : text) {
        if (Text::isWhitespace(c.unicode())) {
            space = !out.isEmpty();
            continue;
        }
        if (space) out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out;
}

QString shown(const QString& text, const QSet<QString>& exact) {
    if (exact.contains(text)) return text;
    return Text::truncated(collapsed(mask(text)), normalizedLength, ellipsis);
}

} // namespace detail

QString mask(const QString& text) {
    if (!detail::hasNumeric(text)) return text;
    QString out;
    out.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end <= start) continue;
        char32_t first = text.at(start).unicode();
        if (QChar::isHighSurrogate(first) && start + 1 < end)
            first = QChar::surrogateToUcs4(text.at(start), text.at(start + 1));
        if (isNumeric(first))
            out += QLatin1Char('#');
        else
            out += QStringView(text).sliced(start, end - start);
        start = end;
    }
    return out;
}

QString normalize(const QString& text) {
    return Text::prefix(detail::collapsed(mask(text.toLower())), normalizedLength);
}

QString sitePattern(const QString& address) {
    const QStringList pieces = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return address;
    QString pattern = pieces.first();
    const qsizetype last = std::min<qsizetype>(pieces.size() - 1, sitePieces);
    for (qsizetype i = 1; i <= last; ++i) {
        const QString& piece = pieces.at(i);
        pattern += QLatin1Char('/');
        if (detail::hasNumeric(piece) || Text::graphemeCount(piece) >= longPiece)
            pattern += QLatin1Char('*');
        else
            pattern += piece.toLower();
    }
    return pattern;
}

// ---- Runs, episodes and features --------------------------------------------------------------

std::vector<std::vector<ActivityEvent>> split(std::vector<ActivityEvent> events,
                                              const CalendarContext& calendar) {
    std::stable_sort(events.begin(), events.end(),
                     [](const ActivityEvent& a, const ActivityEvent& b) { return a.at < b.at; });
    std::vector<std::vector<ActivityEvent>> runs;
    if (events.empty()) return runs;
    const LocalCalendar days(detail::gregorian(calendar));
    std::vector<ActivityEvent> run;
    LocalDay latestDay;
    for (ActivityEvent& event : events) {
        const LocalDay day = days.dayOf(event.at);
        if (!run.empty()) {
            const double gap = secondsBetween(run.back().at, event.at);
            const double span = secondsBetween(run.front().at, event.at);
            const bool joins = gap <= maxGap && day == latestDay && span <= maxSpan &&
                               (gap <= burstGap || span <= relaxedSpan);
            if (!joins) runs.push_back(std::exchange(run, {}));
        }
        latestDay = day;
        run.push_back(std::move(event));
    }
    runs.push_back(std::move(run));
    return runs;
}

std::optional<QString> feature(const ActivityEvent& event) {
    switch (event.kind) {
    case Kind::App:
        return QStringLiteral("app:") + event.bundle;
    case Kind::Page:
        if (!event.url) return std::nullopt;
        return QStringLiteral("site:") + sitePattern(*event.url);
    case Kind::Click: {
        if (!event.label) return std::nullopt;
        const QString label = normalize(*event.label);
        if (label.isEmpty()) return std::nullopt;
        return QStringLiteral("click:") + event.bundle + QLatin1Char('|') +
               event.role.value_or(QString()) + QLatin1Char('|') + label;
    }
    case Kind::Key:
        if (!event.label) return std::nullopt;
        return QStringLiteral("key:") + event.bundle + QLatin1Char('|') + *event.label;
    case Kind::Typed:
        return QStringLiteral("typed:") + event.bundle + QLatin1Char('|') +
               (event.label ? normalize(*event.label) : event.role.value_or(QString()));
    case Kind::Submit:
        return QStringLiteral("submit:") + event.bundle;
    }
    return std::nullopt;
}

Features features(const std::vector<ActivityEvent>& run) {
    Features result;
    const QString* previousApp = nullptr;
    for (const ActivityEvent& event : run) {
        if (auto f = feature(event)) result.insert(std::move(*f));
        if (event.kind != Kind::App) continue;
        if (previousApp && *previousApp != event.bundle)
            result.insert(QStringLiteral("flow:") + *previousApp + QLatin1Char('>') + event.bundle);
        previousApp = &event.bundle;
    }
    return result;
}

std::vector<Episode> episodes(const std::vector<ActivityEvent>& events,
                              const CalendarContext& calendar) {
    std::vector<Episode> result;
    for (std::vector<ActivityEvent>& run : split(events, calendar)) {
        const auto handsOn = std::count_if(
            run.begin(), run.end(), [](const ActivityEvent& e) { return isHandsOn(e.kind); });
        if (handsOn < handsOnEvents) continue;
        Features f = features(run);
        result.push_back(Episode{std::move(run), std::move(f)});
    }
    return result;
}

// ---- Weights and grouping ----------------------------------------------------------------------

double cosine(const Vector& a, const Vector& b) {
    double dot = 0;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other != b.constEnd()) dot += it.value() * other.value();
    }
    const auto norm = [](const Vector& v) {
        double sum = 0;
        for (const double x : v)
            sum += x * x;
        return std::sqrt(sum);
    };
    const double lengths = norm(a) * norm(b);
    return lengths > 0 ? dot / lengths : 0;
}

std::vector<std::vector<int>> group(const std::vector<SparseVector>& vectors) {
    struct Cluster {
        std::vector<int> members;
        std::unordered_map<int, double> sum;
        double norm = 0;
    };
    std::vector<Cluster> clusters;
    // Which clusters hold each feature: only those can be similar to an episode at all.
    std::unordered_map<int, std::vector<int>> holding;
    std::vector<double> dots;
    std::vector<bool> seen;
    std::vector<int> touched;

    for (int index = 0; index < int(vectors.size()); ++index) {
        const SparseVector& vector = vectors[size_t(index)];
        if (vector.size() < 2) continue;
        double squares = 0;
        for (const auto& [f, w] : vector)
            squares += w * w;
        const double norm = std::sqrt(squares);

        dots.assign(clusters.size(), 0.0);
        seen.assign(clusters.size(), false);
        touched.clear();
        for (const auto& [f, w] : vector) {
            const auto it = holding.find(f);
            if (it == holding.end()) continue;
            for (const int c : it->second) {
                if (!seen[size_t(c)]) {
                    seen[size_t(c)] = true;
                    touched.push_back(c);
                }
                dots[size_t(c)] += w * clusters[size_t(c)].sum.at(f);
            }
        }
        std::sort(touched.begin(), touched.end());
        int chosen = -1;
        double best = 0;
        for (const int c : touched) {
            const double lengths = norm * clusters[size_t(c)].norm;
            const double similarity = lengths > 0 ? dots[size_t(c)] / lengths : 0;
            // Later clusters come later here, so ">=" lets the later one win a tie.
            if (similarity >= joinCosine && (chosen < 0 || similarity >= best)) {
                chosen = c;
                best = similarity;
            }
        }

        if (chosen < 0) {
            chosen = int(clusters.size());
            clusters.push_back(Cluster{});
        }
        Cluster& cluster = clusters[size_t(chosen)];
        cluster.members.push_back(index);
        for (const auto& [f, w] : vector) {
            auto [it, added] = cluster.sum.try_emplace(f, 0.0);
            it->second += w;
            if (added) holding[f].push_back(chosen);
        }
        double sumSquares = 0;
        for (const auto& [f, w] : cluster.sum)
            sumSquares += w * w;
        cluster.norm = std::sqrt(sumSquares);
    }

    std::vector<std::vector<int>> groups;
    groups.reserve(clusters.size());
    for (Cluster& cluster : clusters)
        groups.push_back(std::move(cluster.members));
    return groups;
}

// ---- Candidates --------------------------------------------------------------------------------

qsizetype Candidate::stepCount(const Features& features) {
    return std::count_if(features.begin(), features.end(), [](const QString& f) {
        return isConcreteStep(f) || f.startsWith(QLatin1String("flow:"));
    });
}

namespace {

// How many of the episodes hold each value (once per episode).
class Counter {
public:
    void add(const QSet<QString>& values) {
        for (const QString& value : values)
            ++counts[value];
    }
    QSet<QString> atLeast(qint64 least) const {
        QSet<QString> result;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            if (it.value() >= least) result.insert(it.key());
        return result;
    }

private:
    QHash<QString, qint64> counts;
};

} // namespace

namespace {

// The episodes' weight vectors over features as numbers (`names` gives them back).
struct Weights {
    std::vector<QString> names;
    std::vector<SparseVector> vectors;
};

Weights weights(const std::vector<Episode>& all) {
    Weights result;
    QHash<QString, int> ids;
    std::vector<std::vector<int>> featureIds(all.size());
    for (size_t e = 0; e < all.size(); ++e) {
        for (const QString& f : all[e].features) {
            auto it = ids.constFind(f);
            if (it == ids.constEnd()) {
                it = ids.insert(f, int(result.names.size()));
                result.names.push_back(f);
            }
            featureIds[e].push_back(it.value());
        }
        std::sort(featureIds[e].begin(), featureIds[e].end());
    }
    std::vector<int> frequency(result.names.size(), 0);
    for (const auto& list : featureIds)
        for (const int f : list)
            ++frequency[size_t(f)];

    // Rare features weigh more; app features half as much; a feature of one episode nothing.
    const double n = double(all.size());
    std::vector<double> weight(result.names.size(), 0.0);
    for (size_t f = 0; f < result.names.size(); ++f) {
        if (frequency[f] < 2) continue;
        weight[f] = std::log(n / double(frequency[f]) + 1.0);
        if (result.names[f].startsWith(QLatin1String("app:"))) weight[f] /= 2;
    }
    result.vectors.resize(all.size());
    for (size_t e = 0; e < all.size(); ++e)
        for (const int f : featureIds[e])
            if (frequency[size_t(f)] >= 2) result.vectors[e].emplace_back(f, weight[size_t(f)]);
    return result;
}

} // namespace

std::vector<Vector> weigh(const std::vector<Episode>& episodes) {
    const Weights w = weights(episodes);
    std::vector<Vector> result;
    for (const SparseVector& vector : w.vectors) {
        Vector v;
        for (const auto& [f, weight] : vector)
            v.insert(w.names[size_t(f)], weight);
        result.push_back(std::move(v));
    }
    return result;
}

std::vector<Candidate> candidates(const std::vector<ActivityEvent>& events, int occurrences,
                                  int days, const CalendarContext& calendar) {
    std::vector<Episode> all = episodes(events, calendar);
    if (qsizetype(all.size()) < occurrences) return {};
    const Weights w = weights(all);

    const LocalCalendar dayCalendar(detail::gregorian(calendar));
    std::vector<std::pair<qint64, Candidate>> scored;
    for (const std::vector<int>& members : group(w.vectors)) {
        const qsizetype count = qsizetype(members.size());
        if (count < occurrences) continue;

        std::vector<LocalDay> starts;
        for (const int m : members)
            starts.push_back(dayCalendar.dayOf(all[size_t(m)].events.front().at));
        std::sort(starts.begin(), starts.end());
        const qint64 distinctDays = std::unique(starts.begin(), starts.end()) - starts.begin();
        if (distinctDays < days) continue;

        Counter featureCount, labels, titles, exactTitles, addresses;
        for (const int m : members) {
            const Episode& episode = all[size_t(m)];
            featureCount.add(episode.features);
            QSet<QString> l, t, x, a;
            for (const ActivityEvent& event : episode.events) {
                if (event.label) l.insert(*event.label);
                if (event.window) {
                    t.insert(normalize(*event.window));
                    x.insert(*event.window);
                }
                if (event.url) a.insert(*event.url);
            }
            labels.add(l);
            titles.add(t);
            exactTitles.add(x);
            addresses.add(a);
        }

        Candidate candidate;
        candidate.shared = featureCount.atLeast(qint64(std::ceil(sharedShare * double(count))));
        if (std::count_if(candidate.shared.begin(), candidate.shared.end(), isConcreteStep) < 2)
            continue;

        std::vector<qint64> durations;
        for (const int m : members) {
            const auto& run = all[size_t(m)].events;
            durations.push_back(std::max<qint64>(1, run.front().at.msecsTo(run.back().at) / 1000));
        }
        std::sort(durations.begin(), durations.end());
        candidate.typicalSeconds = durations[durations.size() / 2];

        candidate.repeating = featureCount.atLeast(2);
        candidate.repeatingLabels = labels.atLeast(2);
        candidate.repeatingTitles = titles.atLeast(2);
        candidate.repeatingExactTitles = exactTitles.atLeast(2);
        candidate.repeatingAddresses = addresses.atLeast(2);
        candidate.days = distinctDays;
        for (const int m : members)
            candidate.episodes.push_back(all[size_t(m)]);

        const qint64 score = qint64(count) * candidate.typicalSeconds *
                             std::max<qint64>(1, Candidate::stepCount(candidate.shared));
        scored.emplace_back(score, std::move(candidate));
    }

    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Candidate> result;
    result.reserve(scored.size());
    for (auto& [score, candidate] : scored)
        result.push_back(std::move(candidate));
    return result;
}

} // namespace ixo::RoutineFinder

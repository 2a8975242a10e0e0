// What a candidate shows people and models: its examples, main apps and last sighting, the
// outline of an episode, the short step list and the progress pattern.
#include "routines/RoutineFinder.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "routines/RoutineText.h"

#include <QHashFunctions>

#include <algorithm>

namespace ixo {

using Kind = ActivityEvent::Kind;

QJsonObject RoutineStep::toJson() const {
    return QJsonObject{
        {QStringLiteral("kind"), ActivityEvent::rawValue(kind)},
        {QStringLiteral("text"), text},
        {QStringLiteral("offset"), offset},
    };
}

std::optional<RoutineStep> RoutineStep::fromJson(const QJsonObject& object) {
    const auto kindText = Json::string(object, QStringLiteral("kind"));
    const auto text = Json::string(object, QStringLiteral("text"));
    const auto offset = Json::integer(object, QStringLiteral("offset"));
    if (!kindText || !text || !offset) return std::nullopt;
    const auto kind = ActivityEvent::kindFrom(*kindText);
    if (!kind) return std::nullopt;
    return RoutineStep{*kind, *text, *offset};
}

size_t qHash(const RoutineStep& step, size_t seed) {
    return qHashMulti(seed, static_cast<int>(step.kind), step.text, step.offset);
}

double RoutinePattern::progress() const {
    return double(std::min<qint64>(occurrences, 3) + std::min<qint64>(days, 2)) / 5.0;
}

namespace RoutineFinder {

namespace {

const QString openQuote = QStringLiteral("\u201C");
const QString closeQuote = QStringLiteral("\u201D");

QString quotedText(const QString& text) {
    return openQuote + text + closeQuote;
}

QString firstPiece(const QString& pattern) {
    const qsizetype slash = pattern.indexOf(QLatin1Char('/'));
    return slash < 0 ? pattern : pattern.left(slash);
}

// What the outline may say about one event of an episode of `candidate`.
struct Reading {
    bool repeats = false;
    QString app;
    std::optional<QString> title;
    std::optional<QString> label;
};

Reading read(const ActivityEvent& event, const Candidate& candidate) {
    Reading r;
    const auto f = feature(event);
    r.repeats = f && candidate.repeating.contains(*f);
    r.app = candidate.repeating.contains(QStringLiteral("app:") + event.bundle)
                ? event.app
                : QStringLiteral("another app");
    if (event.window && candidate.repeatingTitles.contains(normalize(*event.window)))
        r.title = quotedText(detail::shown(*event.window, candidate.repeatingExactTitles));
    if (event.label) r.label = detail::shown(*event.label, candidate.repeatingLabels);
    return r;
}

// Whether some repeating page feature is on `host` (the host itself, not one that only begins
// with it: "example.co" is not "example.com").
bool repeatsHost(const Candidate& candidate, const QString& host) {
    const QString site = QStringLiteral("site:") + host;
    return std::any_of(candidate.repeating.begin(), candidate.repeating.end(),
                       [&](const QString& f) {
                           return f == site || (f.startsWith(site) && f.size() > site.size() &&
                                                f.at(site.size()) == QLatin1Char('/'));
                       });
}

// The step text of one event, or none when it joins the run of actions that vary.
std::optional<QString> stepText(const ActivityEvent& event, const Reading& r,
                                const Candidate& candidate) {
    const QString inApp = QStringLiteral(" (") + r.app + QLatin1Char(')');
    const QString withTitle = r.title ? QLatin1Char(' ') + *r.title : QString();
    switch (event.kind) {
    case Kind::App:
        return QStringLiteral("Switched to ") + r.app +
               (r.title ? QStringLiteral(" \u2014 ") + *r.title : QString());
    case Kind::Page: {
        if (event.url && candidate.repeatingAddresses.contains(*event.url))
            return QStringLiteral("Opened ") + *event.url + withTitle + inApp;
        const QString pattern = event.url ? sitePattern(*event.url) : QString();
        if (r.repeats) return QStringLiteral("Opened ") + pattern + withTitle + inApp;
        const QString host = event.url ? firstPiece(pattern) : QString();
        if (!host.isEmpty() && repeatsHost(candidate, host))
            return QStringLiteral("Opened a page on ") + host + inApp;
        return QStringLiteral("Opened a page") + inApp;
    }
    case Kind::Click:
        if (!r.repeats) return std::nullopt;
        return QStringLiteral("Clicked ") + event.role.value_or(QStringLiteral("control")) +
               QLatin1Char(' ') + quotedText(r.label.value_or(QString())) +
               (r.title ? QStringLiteral(" in ") + *r.title : QString()) + inApp;
    case Kind::Key:
        if (!r.repeats) return std::nullopt;
        return QStringLiteral("Pressed ") + event.label.value_or(QString()) + inApp;
    case Kind::Typed: {
        const QString notRecorded = QStringLiteral(", text not recorded") + inApp;
        if (!r.repeats) return QStringLiteral("Typed into a field") + notRecorded;
        if (r.label)
            return QStringLiteral("Typed into ") + event.role.value_or(QStringLiteral("field")) +
                   QLatin1Char(' ') + quotedText(*r.label) + notRecorded;
        return QStringLiteral("Typed into ") + event.role.value_or(QStringLiteral("a field")) +
               notRecorded;
    }
    case Kind::Submit:
        if (!r.repeats) return std::nullopt;
        return QStringLiteral("Pressed Return") + inApp;
    }
    return std::nullopt;
}

} // namespace

std::vector<Episode> Candidate::examples() const {
    std::vector<const Episode*> newest;
    for (const Episode& episode : episodes)
        newest.push_back(&episode);
    std::stable_sort(newest.begin(), newest.end(), [](const Episode* a, const Episode* b) {
        return a->events.front().at > b->events.front().at;
    });
    if (newest.size() > 3) newest = {newest.front(), newest[newest.size() / 2], newest.back()};
    std::vector<Episode> result;
    for (const Episode* episode : newest)
        result.push_back(*episode);
    return result;
}

QStringList Candidate::apps() const {
    // In order of first use, so that equal counts come out the same way every time.
    QStringList names;
    QHash<QString, qint64> counts;
    for (const Episode& episode : episodes) {
        QSet<QString> here;
        for (const ActivityEvent& event : episode.events) {
            if (here.contains(event.app)) continue;
            here.insert(event.app);
            if (!counts.contains(event.app)) names.append(event.app);
            ++counts[event.app];
        }
    }
    names.removeIf([&](const QString& name) { return counts.value(name) < 2; });
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return counts.value(a) > counts.value(b);
    });
    return names.mid(0, 3);
}

QDateTime Candidate::lastSeen() const {
    if (episodes.empty()) return Clock::now();
    QDateTime latest = episodes.front().events.back().at;
    for (const Episode& episode : episodes)
        latest = std::max(latest, episode.events.back().at);
    return latest;
}

std::vector<RoutineStep> outline(const Episode& episode, const Candidate& candidate, int limit) {
    std::vector<RoutineStep> list;
    if (episode.events.empty()) return list;
    limit = std::max(limit, 1);
    const QDateTime start = episode.events.front().at;

    struct {
        qint64 count = 0;
        qint64 offset = 0;
        QString app;
    } varying;
    const auto flush = [&] {
        if (varying.count == 0) return;
        const QString what =
            varying.count == 1
                ? QStringLiteral("Clicked or pressed something that varies")
                : QStringLiteral("Clicked or pressed %1 things that vary").arg(varying.count);
        list.push_back(RoutineStep{
            Kind::Click, what + QStringLiteral(" each time (") + varying.app + QLatin1Char(')'),
            varying.offset});
        varying.count = 0;
    };

    for (const ActivityEvent& event : episode.events) {
        const qint64 offset = start.msecsTo(event.at) / 1000;
        const Reading r = read(event, candidate);
        const auto text = stepText(event, r, candidate);
        if (!text) {
            if (varying.count == 0) varying.offset = offset;
            ++varying.count;
            varying.app = r.app;
            continue;
        }
        flush();
        if (!list.empty() && list.back().text == *text) continue;
        list.push_back(RoutineStep{event.kind, *text, offset});
    }
    flush();

    if (qsizetype(list.size()) <= limit) return list;
    const qint64 more = qint64(list.size()) - limit + 1;
    const qint64 lastOffset = list.back().offset;
    list.resize(size_t(limit - 1));
    list.push_back(
        RoutineStep{Kind::Click, QStringLiteral("\u2026 and %1 more steps").arg(more), lastOffset});
    return list;
}

QStringList steps(const Candidate& candidate, int limit) {
    QStringList texts;
    const std::vector<Episode> examples = candidate.examples();
    if (examples.empty() || limit <= 0) return texts;
    for (const ActivityEvent& event : examples.front().events) {
        const auto f = feature(event);
        if (!f || !candidate.shared.contains(*f)) continue;
        const auto label =
            event.label ? std::optional(detail::shown(*event.label, candidate.repeatingLabels))
                        : std::nullopt;
        QString text;
        switch (event.kind) {
        case Kind::App:
            continue;
        case Kind::Page: {
            const QString url = event.url.value_or(QString());
            text = candidate.repeatingAddresses.contains(url) ? url : sitePattern(url);
            break;
        }
        case Kind::Click:
            text = quotedText(label.value_or(QString()));
            break;
        case Kind::Key:
            text = event.label.value_or(QString());
            break;
        case Kind::Typed:
            text = QStringLiteral("typing in ") +
                   (label ? quotedText(*label) : QStringLiteral("a field"));
            break;
        case Kind::Submit:
            text = QStringLiteral("Return");
            break;
        }
        if (!texts.contains(text)) texts.append(text);
    }
    return texts.mid(0, limit);
}

RoutinePattern pattern(const Candidate& candidate) {
    QStringList shared(candidate.shared.begin(), candidate.shared.end());
    std::sort(shared.begin(), shared.end());
    RoutinePattern p;
    p.id = shared.join(QLatin1Char('\n'));
    p.apps = candidate.apps();
    p.steps = steps(candidate, 7);
    p.occurrences = qint64(candidate.episodes.size());
    p.days = candidate.days;
    p.typicalSeconds = candidate.typicalSeconds;
    p.lastSeen = candidate.lastSeen();
    return p;
}

} // namespace RoutineFinder

} // namespace ixo

#include "knowledge/FilePlaceStore.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <climits>

namespace ixo {

namespace {

// The separators between the parts of a page title ("Orders - Acme"), in the order the title
// is split at them.
const QStringList& titleSeparators() {
    static const QStringList separators = {
        QStringLiteral(" - "),      QStringLiteral(" \u2013 "), QStringLiteral(" \u2014 "),
        QStringLiteral(" | "),      QStringLiteral(" \u00B7 "), QStringLiteral(" :: "),
        QStringLiteral(" \u00BB "),
    };
    return separators;
}

// Host labels that say nothing about whose site it is.
const QSet<QString>& commonLabels() {
    static const QSet<QString> labels = {
        QStringLiteral("www"),    QStringLiteral("app"),   QStringLiteral("my"),
        QStringLiteral("secure"), QStringLiteral("admin"), QStringLiteral("dashboard"),
        QStringLiteral("portal"), QStringLiteral("com"),   QStringLiteral("net"),
        QStringLiteral("org"),    QStringLiteral("io"),    QStringLiteral("co"),
        QStringLiteral("au"),     QStringLiteral("uk"),    QStringLiteral("nz"),
        QStringLiteral("ca"),     QStringLiteral("us"),    QStringLiteral("eu"),
        QStringLiteral("de"),     QStringLiteral("dev"),   QStringLiteral("ai"),
        QStringLiteral("so"),     QStringLiteral("me"),    QStringLiteral("gov"),
        QStringLiteral("edu"),    QStringLiteral("cloud"),
    };
    return labels;
}

const QStringList& failurePhrases() {
    static const QStringList phrases = {
        QStringLiteral("i couldn't"),
        QStringLiteral("i could not"),
        QStringLiteral("i can't"),
        QStringLiteral("i cannot"),
        QStringLiteral("i wasn't able"),
        QStringLiteral("i was unable"),
        QStringLiteral("i'm unable"),
        QStringLiteral("i am unable"),
        QStringLiteral("couldn't finish"),
        QStringLiteral("couldn't sign in"),
        QStringLiteral("couldn't log in"),
        QStringLiteral("the task stopped"),
        QStringLiteral("sign in yourself"),
        QStringLiteral("log in yourself"),
        QStringLiteral("need you to sign in"),
        QStringLiteral("needs you to sign in"),
        QStringLiteral("wrong site"),
    };
    return phrases;
}

constexpr int siteNameLimit = 40;
constexpr int triggerSiteCount = 15;
constexpr int triggerPagesPerSite = 4;
constexpr qsizetype promptTitleLimit = 80;
constexpr qsizetype triggerTitleLimit = 70;

QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A title's parts: split at each separator in turn, trimmed of spaces and tabs, empty parts
// dropped.
QStringList segments(const QString& title) {
    QStringList pieces{title};
    for (const QString& separator : titleSeparators()) {
        QStringList split;
        for (const QString& piece : pieces)
            split.append(piece.split(separator));
        pieces = std::move(split);
    }
    QStringList kept;
    for (const QString& piece : pieces) {
        const QString trimmed = trimmedSpacesAndTabs(piece);
        if (!trimmed.isEmpty()) kept.append(trimmed);
    }
    return kept;
}

// Text that goes into instructions on one line: line breaks and other control characters
// become spaces.
QString oneLine(QString text) {
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

std::optional<int> count(const QJsonObject& object, const QString& key) {
    const auto value = Json::integer(object, key);
    if (!value || *value < 0 || *value > INT_MAX) return std::nullopt;
    return int(*value);
}

std::optional<Place> placeFrom(const QJsonValue& value) {
    const auto object = Json::object(value);
    if (!object) return std::nullopt;
    Place place;
    const auto id = Json::string(*object, QStringLiteral("id"));
    const auto url = Json::string(*object, QStringLiteral("url"));
    const auto host = Json::string(*object, QStringLiteral("host"));
    const auto title = Json::string(*object, QStringLiteral("title"));
    const auto requests = Json::stringList(*object, QStringLiteral("requests"));
    const auto looks = count(*object, QStringLiteral("looks"));
    const auto tasks = count(*object, QStringLiteral("tasks"));
    const auto ended = count(*object, QStringLiteral("ended"));
    const auto firstSeen = StoreFile::date(object->value(QStringLiteral("firstSeen")));
    const auto lastSeen = StoreFile::date(object->value(QStringLiteral("lastSeen")));
    if (!id || !url || !host || !title || !requests || !looks || !tasks || !ended || !firstSeen ||
        !lastSeen)
        return std::nullopt;
    return Place{*id,    *url,   *host,  *title,     *requests,
                 *looks, *tasks, *ended, *firstSeen, *lastSeen};
}

QJsonObject json(const Place& place) {
    return {{QStringLiteral("id"), place.id},
            {QStringLiteral("url"), place.url},
            {QStringLiteral("host"), place.host},
            {QStringLiteral("title"), place.title},
            {QStringLiteral("requests"), QJsonArray::fromStringList(place.requests)},
            {QStringLiteral("looks"), place.looks},
            {QStringLiteral("tasks"), place.tasks},
            {QStringLiteral("ended"), place.ended},
            {QStringLiteral("firstSeen"), Json::isoDate(place.firstSeen)},
            {QStringLiteral("lastSeen"), Json::isoDate(place.lastSeen)}};
}

// Sorts by score, best first; equal scores keep their order.
void byScore(QList<Place>& places, const QDateTime& now) {
    QList<std::pair<double, Place>> scored;
    scored.reserve(places.size());
    for (Place& place : places)
        scored.append({PlaceStore::score(place, now), std::move(place)});
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    places.clear();
    for (auto& [score, place] : scored)
        places.append(std::move(place));
}

QString mineId(const QString& host) {
    return QStringLiteral("mine_") + PlaceStore::slug(host);
}

} // namespace

// ---- Scores and names ------------------------------------------------------------------------

double PlaceStore::score(const Place& place, const QDateTime& now) {
    const double weight = place.looks + 2.0 * place.tasks + 3.0 * place.ended;
    const double days = double(place.lastSeen.msecsTo(now)) / 1000.0 / 86400.0;
    if (days < 0) return weight;
    return weight / (1.0 + days / 21.0);
}

QString PlaceStore::siteName(const QString& host, const QStringList& titles) {
    QList<QStringList> kept;
    for (const QString& title : titles) {
        if (title.isEmpty()) continue;
        QStringList parts = segments(title);
        if (parts.size() >= 2) kept.append(std::move(parts));
    }

    // Each distinct part of a title gains 10, its last part 1 more: a part most titles share,
    // and that ends them, names the site.
    QHash<QString, int> tally;
    QStringList order; // lower-case parts in order of first occurrence
    QHash<QString, QString> firstWritten;
    for (const QStringList& parts : kept) {
        QSet<QString> seen;
        for (const QString& part : parts) {
            const QString lowered = part.toLower();
            if (!firstWritten.contains(lowered)) {
                firstWritten.insert(lowered, part);
                order.append(lowered);
            }
            if (seen.contains(lowered)) continue;
            seen.insert(lowered);
            tally[lowered] += 10;
        }
        tally[parts.last().toLower()] += 1;
    }
    std::optional<QString> best;
    int bestTally = 0;
    for (const QString& lowered : order) {
        const int points = tally.value(lowered);
        if (points < 20 || Text::graphemeCount(lowered) > siteNameLimit) continue;
        if (!best || points > bestTally) {
            best = lowered;
            bestTally = points;
        }
    }
    if (best) return firstWritten.value(*best);
    if (!kept.isEmpty() && Text::graphemeCount(kept.first().last()) <= siteNameLimit)
        return kept.first().last();

    const QStringList labels = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.isEmpty()) return host;
    QString label = labels.first();
    for (qsizetype i = labels.size() - 2; i >= 0; --i) {
        if (!commonLabels().contains(labels[i])) {
            label = labels[i];
            break;
        }
    }
    return label.left(1).toUpper() + label.mid(1);
}

bool PlaceStore::soundsLikeFailure(const std::optional<QString>& result) {
    if (!result || result->isEmpty()) return false;
    QString lowered = result->toLower();
    // Typed or generated text often carries typographic apostrophes.
    lowered.replace(QChar(0x2019), QLatin1Char('\''));
    lowered.replace(QChar(0x02BC), QLatin1Char('\''));
    const QStringList& phrases = failurePhrases();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QString& phrase) { return lowered.contains(phrase); });
}

QString PlaceSite::shortTitle(const Place& place) const {
    QString title = place.title;
    if (!name.isEmpty()) {
        for (qsizetype i = 0; i < 5; ++i) {
            const QString& separator = titleSeparators()[i];
            title.remove(separator + name);
            title.remove(name + separator);
        }
    }
    title = trimmedSpacesAndTabs(title);
    return title.isEmpty() ? place.title : title;
}

QString PlaceSite::home() const {
    const Place* shallowest = nullptr;
    int least = INT_MAX;
    for (const Place& page : pages) {
        const int depth = PlaceStore::depth(page.url);
        if (depth < least) {
            least = depth;
            shallowest = &page;
        }
    }
    if (shallowest && least < 2) return shallowest->url;
    return QStringLiteral("https://") + host + QLatin1Char('/');
}

// ---- The store -------------------------------------------------------------------------------

FilePlaceStore::FilePlaceStore(const QString& path, QObject* parent)
    : QObject(parent), file(path, QStringLiteral("Places")) {
    load();
}

void FilePlaceStore::load() {
    const std::optional<QJsonValue> value = file.read();
    if (!value) return;
    const auto array = Json::array(*value);
    if (!array) {
        file.markDamaged(QStringLiteral("it is not a list of places"));
        return;
    }
    QList<Place> read;
    for (const QJsonValue& item : *array) {
        auto place = placeFrom(item);
        if (!place) {
            file.markDamaged(QStringLiteral("a place in it is incomplete"));
            return;
        }
        read.append(std::move(*place));
    }
    list = std::move(read);
}

void FilePlaceStore::setPlaces(QList<Place> places) {
    list = std::move(places);
    Q_EMIT changed();
    save();
}

void FilePlaceStore::save() {
    QJsonArray array;
    for (const Place& place : list)
        array.append(json(place));
    Json::WriteOptions options;
    options.escapeSlashes = true;
    file.write(array, options);
}

void FilePlaceStore::setDateFormat(const QLocale& newLocale, const QTimeZone& newZone) {
    locale = newLocale;
    zone = newZone;
}

void FilePlaceStore::record(const PageTrail& trail, const QString& request,
                            const std::optional<QString>& result, const QDateTime& now) {
    if (trail.visits.empty()) return;
    if (trail.stuckSigningIn) {
        Log::info(
            QStringLiteral("Places: kept nothing from a task that stopped at a sign-in page"));
        return;
    }
    if (soundsLikeFailure(result)) {
        Log::info(QStringLiteral("Places: kept nothing from a task that didn't succeed"));
        return;
    }
    record(trail.visits, trail.lastKey, request, now);
}

void FilePlaceStore::record(const std::vector<PageVisit>& visits,
                            const std::optional<QString>& endedOn, const QString& request,
                            const QDateTime& now) {
    if (visits.empty()) return;
    const QString asked = Text::prefix(Text::trimmed(request), requestLimit);
    const QDateTime seen = StoreFile::wholeSeconds(now);
    int taken = 0;
    QSet<QString> hosts;
    for (const PageVisit& visit : visits) {
        const bool ended = endedOn && visit.key == *endedOn;
        if (!ended && visit.looks < 2) continue;
        ++taken;
        hosts.insert(visit.host);
        const auto known = std::find_if(list.begin(), list.end(), [&](const Place& place) {
            return PlaceStore::key(place.url) == visit.key;
        });
        if (known != list.end()) {
            known->url = visit.url;
            if (!visit.title.isEmpty()) known->title = visit.title;
            known->looks += visit.looks;
            known->tasks += 1;
            if (ended) known->ended += 1;
            known->lastSeen = seen;
            if (!asked.isEmpty() && !known->requests.contains(asked)) {
                known->requests.prepend(asked);
                while (known->requests.size() > maxRequests)
                    known->requests.removeLast();
            }
            continue;
        }
        list.append(Place{StoreFile::newId(), visit.url, visit.host, visit.title,
                          asked.isEmpty() ? QStringList() : QStringList{asked}, visit.looks, 1,
                          ended ? 1 : 0, seen, seen});
    }
    if (taken == 0) return;
    prune(now);
    save();
    Q_EMIT changed();
    QStringList sorted(hosts.begin(), hosts.end());
    sorted.sort();
    Log::info(QStringLiteral("Places: kept %1 of %2 page%3 from the task (")
                  .arg(QString::number(taken), QString::number(visits.size()),
                       visits.size() == 1 ? QString() : QStringLiteral("s")),
              Log::Private(sorted.join(QStringLiteral(", "))), QStringLiteral(")"));
}

void FilePlaceStore::prune(const QDateTime& now) {
    QList<Place> best;
    for (const PlaceSite& site : sites(now))
        best.append(site.pages.mid(0, pagesPerSite));
    byScore(best, now);
    QSet<QString> keep;
    for (qsizetype i = 0; i < best.size() && i < maxPlaces; ++i)
        keep.insert(best[i].id);
    list.removeIf([&](const Place& place) { return !keep.contains(place.id); });
}

QList<PlaceSite> FilePlaceStore::sites(const QDateTime& now) const {
    QList<PlaceSite> sites;
    QHash<QString, qsizetype> index;
    for (const Place& place : list) {
        auto found = index.constFind(place.host);
        if (found == index.constEnd()) {
            found = index.insert(place.host, sites.size());
            PlaceSite site;
            site.host = place.host;
            sites.append(std::move(site));
        }
        sites[*found].pages.append(place);
    }
    for (PlaceSite& site : sites) {
        byScore(site.pages, now);
        QStringList titles;
        site.score = 0;
        site.lastSeen = site.pages.isEmpty() ? now : site.pages.first().lastSeen;
        for (const Place& page : site.pages) {
            titles.append(page.title);
            site.score += score(page, now);
            site.lastSeen = std::max(site.lastSeen, page.lastSeen);
        }
        site.name = siteName(site.host, titles);
    }
    std::stable_sort(sites.begin(), sites.end(),
                     [](const PlaceSite& a, const PlaceSite& b) { return a.score > b.score; });
    return sites;
}

void FilePlaceStore::removeSite(const QString& host) {
    list.removeIf([&](const Place& place) { return place.host == host; });
    save();
    Q_EMIT changed();
}

QStringList FilePlaceStore::names(int limit) const {
    QStringList names;
    for (const PlaceSite& site : sites(Clock::now())) {
        if (names.size() >= limit) break;
        names.append(oneLine(site.name));
    }
    return names;
}

QString FilePlaceStore::promptBlock(const QString& name, int maxSites, int maxPages,
                                    int budget) const {
    const QList<PlaceSite> all = sites(Clock::now());
    if (all.isEmpty()) return {};
    const QLocale shown = locale.value_or(QLocale::system());
    const QTimeZone where = zone.value_or(QTimeZone::systemTimeZone());

    QStringList blocks;
    qsizetype used = 0;
    for (qsizetype s = 0; s < all.size() && s < maxSites; ++s) {
        const PlaceSite& site = all[s];
        QStringList lines{
            QStringLiteral("- ") + oneLine(site.name) + QStringLiteral(" (") + site.host +
            QStringLiteral("), last used ") +
            shown.toString(site.lastSeen.toTimeZone(where), QStringLiteral("ddd d MMM")) +
            QLatin1Char(':')};
        for (qsizetype p = 0; p < site.pages.size() && p < maxPages; ++p) {
            const Place& page = site.pages[p];
            QString line = QStringLiteral("  \u00B7 ");
            if (!page.title.isEmpty())
                line += QStringLiteral("\u201C") +
                        Text::prefix(oneLine(page.title), promptTitleLimit) +
                        QStringLiteral("\u201D ");
            line += page.url;
            if (!page.requests.isEmpty())
                line += QStringLiteral(" (asked: \u201C") + oneLine(page.requests.first()) +
                        QStringLiteral("\u201D)");
            lines.append(line);
        }
        const QString block = lines.join(QLatin1Char('\n'));
        const qsizetype size = Text::graphemeCount(block);
        // The first block always goes in, however long.
        if (!blocks.isEmpty() && used + size > budget) break;
        blocks.append(block);
        used += size;
    }

    return QStringLiteral("Places Ixo has worked for ") + name +
           QStringLiteral(" before. These are ") + name +
           QStringLiteral("'s own accounts and pages (their store, workspace or team), busiest "
                          "first:\n") +
           blocks.join(QLatin1Char('\n')) + QStringLiteral("\n- When ") + name +
           QStringLiteral(" asks for one of these sites, or a page or tool on it (by name or by "
                          "what it's for, like \u201Cthe reports in Lightspeed\u201D), go "
                          "straight there: open_url with its exact address, the page that fits "
                          "the request best, or else the site's first one. Never search the web "
                          "for it, and never go to the company's public website or a generic "
                          "login page instead: a public site of the same name is the wrong "
                          "place. If it asks ") +
           name +
           QStringLiteral(" to sign in, sign in right there. Only if the address no longer "
                          "works, find the page through that site's own navigation.\n");
}

QList<Site> FilePlaceStore::triggerSites(int limit) const {
    QList<Site> records;
    const QList<PlaceSite> all = sites(Clock::now());
    for (qsizetype s = 0; s < all.size() && s < triggerSiteCount; ++s) {
        const PlaceSite& site = all[s];
        const QString name = oneLine(site.name);
        const QString home = site.home();
        records.append(
            Site{mineId(site.host),
                 name + QStringLiteral(", the user's own (") + site.host + QLatin1Char(')'), home});
        for (qsizetype p = 0; p < site.pages.size() && p < triggerPagesPerSite; ++p) {
            const Place& page = site.pages[p];
            if (page.url == home || page.title.isEmpty()) continue;
            records.append(
                Site{QStringLiteral("page_") + page.id,
                     name + QStringLiteral(": ") +
                         Text::prefix(oneLine(site.shortTitle(page)), triggerTitleLimit) +
                         QStringLiteral(", the user's own page"),
                     page.url});
        }
    }
    return records.mid(0, std::max(0, limit));
}

std::optional<Site> FilePlaceStore::triggerSite(const QString& id) const {
    if (id.startsWith(QLatin1String("page_"))) {
        for (const Place& place : list) {
            if (QStringLiteral("page_") + place.id != id) continue;
            QStringList titles;
            for (const Place& other : list) {
                if (other.host == place.host) titles.append(other.title);
            }
            return Site{id,
                        oneLine(siteName(place.host, titles)) + QStringLiteral(": ") +
                            oneLine(place.title),
                        place.url};
        }
        return std::nullopt;
    }
    if (id.startsWith(QLatin1String("mine_"))) {
        for (const PlaceSite& site : sites(Clock::now())) {
            if (mineId(site.host) == id) return Site{id, oneLine(site.name), site.home()};
        }
    }
    return std::nullopt;
}

} // namespace ixo

#pragma once

#include "knowledge/PageTrail.h"
#include "knowledge/Place.h"
#include "knowledge/Site.h"

#include <QDateTime>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace ixo {

// The sites and pages that the program has worked on for the user.
class PlaceStore {
public:
    virtual ~PlaceStore() = default;

    // ---- What the models' instructions show of the places ----

    // The names of the known sites, most useful first, at most `limit`.
    virtual QStringList names(int limit) const = 0;
    // The places section of the computer model's instructions for the user called `name`: at
    // most `maxSites` sites with `maxPages` pages each, within `budget` characters. Empty when
    // nothing is known, else ending with a line break.
    virtual QString promptBlock(const QString& name, int maxSites, int maxPages,
                                int budget) const = 0;

    // ---- The site choices of the live session's decisions ----

    // The user's own sites and pages offered as site choices, at most `limit`. A store that
    // knows none answers none.
    virtual QList<Site> triggerSites(int limit) const {
        Q_UNUSED(limit);
        return {};
    }
    // The site or page behind a site choice of triggerSites(); none for another id.
    virtual std::optional<Site> triggerSite(const QString& id) const {
        Q_UNUSED(id);
        return std::nullopt;
    }

    // ---- Learning ----

    // At the end of a task: merges the pages it visited into the places, unless the trail
    // stopped at a sign-in page or the result sounds like a failure.
    virtual void record(const PageTrail& trail, const QString& request,
                        const std::optional<QString>& result, const QDateTime& now) = 0;

    // ---- Scores and names of places (stateless) ----

    // How much a place is worth now: its looks, tasks (twice) and the tasks that ended on it
    // (three times), halved every 21 days since it was last seen; undiscounted when that lies
    // in the future.
    static double score(const Place& place, const QDateTime& now);
    // A site's display name from its pages' titles (the segment most of them share, such as
    // the "Acme" of "Orders - Acme"), else from its host ("shop.acme.com" gives "Acme").
    static QString siteName(const QString& host, const QStringList& titles);
    // Whether a task's final words say that it failed ("I couldn't ...", "sign in yourself"),
    // written with plain or typographic apostrophes.
    static bool soundsLikeFailure(const std::optional<QString>& result);

    // ---- Addresses: cleaning, comparison keys, depth and slugs (stateless) ----

    // A page address fit to remember: `url` re-assembled without credentials, tracking or
    // secret-looking query items and fragments; `key` its comparison key; `host` lower case
    // without a leading "www.".
    struct Cleaned {
        QString url;
        QString key;
        QString host;
        bool operator==(const Cleaned&) const = default;
    };
    // One query item, decoded; `value` is absent for an item written without "=".
    struct QueryItem {
        QString name;
        std::optional<QString> value;
    };

    // Nothing for anything but an ordinary http(s) page: other schemes, single-label hosts
    // (except "localhost"), sign-in and search pages, and addresses over 500 characters.
    static std::optional<Cleaned> clean(const QString& url);
    // The form under which differently written addresses of one page match: no scheme, host
    // without "www.", no trailing slash, query items sorted. The lower-cased text when the
    // address does not parse.
    static QString key(const QString& url);
    // A sign-in, sign-up, verification or sign-out page. `host` already lower case.
    static bool isWayIn(const QString& host, const QString& path);
    // A web-search page. `host` already lower case.
    static bool isSearch(const QString& host, const QString& path,
                         const std::optional<std::vector<QueryItem>>& query);
    // A query-item name that is tracking or may carry a secret.
    static bool isSecretKey(const QString& name);
    // A query-item value that looks like a credential: 32 characters or more of token
    // characters, with letters and digits.
    static bool looksLikeToken(const QString& value);
    // Path segments, plus one when there is a query; 0 when the address does not parse.
    static int depth(const QString& url);
    // Lower case, with every character that is neither a letter nor a number replaced by "_".
    static QString slug(const QString& text);
};

} // namespace ixo

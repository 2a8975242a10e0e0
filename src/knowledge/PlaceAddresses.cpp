// The address rules of the place store: which pages are worth remembering, what is stripped
// from their addresses before they are, and the key under which two forms of one page match.
#include "knowledge/PlaceStore.h"

#include "base/Text.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace ixo {

namespace {

using QueryItem = PlaceStore::QueryItem;

// Query values and fragments longer than these are never kept; nor is a whole address.
constexpr qsizetype maxValueLength = 100;
constexpr qsizetype maxFragmentLength = 200;
constexpr qsizetype maxAddressLength = 500;
constexpr qsizetype minTokenLength = 32;

// Sign-in and account hosts of large identity providers.
const QSet<QString>& identityHosts() {
    static const QSet<QString> hosts = {
        QStringLiteral("accounts.google.com"), QStringLiteral("login.microsoftonline.com"),
        QStringLiteral("login.live.com"),      QStringLiteral("appleid.apple.com"),
        QStringLiteral("id.atlassian.com"),    QStringLiteral("accounts.zoho.com"),
        QStringLiteral("secure.login.gov"),
    };
    return hosts;
}

// Hosted single sign-on: every customer's subdomain is a sign-in page.
const QStringList& signOnSuffixes() {
    static const QStringList suffixes = {QStringLiteral(".okta.com"), QStringLiteral(".auth0.com"),
                                         QStringLiteral(".onelogin.com")};
    return suffixes;
}

const QSet<QString>& signInHostLabels() {
    static const QSet<QString> labels = {
        QStringLiteral("login"), QStringLiteral("signin"), QStringLiteral("auth"),
        QStringLiteral("sso"),   QStringLiteral("id"),     QStringLiteral("accounts"),
    };
    return labels;
}

const QSet<QString>& signInPathWords() {
    static const QSet<QString> words = {
        QStringLiteral("login"),
        QStringLiteral("log-in"),
        QStringLiteral("logon"),
        QStringLiteral("signin"),
        QStringLiteral("sign-in"),
        QStringLiteral("sign_in"),
        QStringLiteral("signup"),
        QStringLiteral("sign-up"),
        QStringLiteral("sign_up"),
        QStringLiteral("oauth"),
        QStringLiteral("oauth2"),
        QStringLiteral("sso"),
        QStringLiteral("saml"),
        QStringLiteral("authorize"),
        QStringLiteral("authenticate"),
        QStringLiteral("callback"),
        QStringLiteral("2fa"),
        QStringLiteral("mfa"),
        QStringLiteral("otp"),
        QStringLiteral("verify"),
        QStringLiteral("verification"),
        QStringLiteral("password"),
        QStringLiteral("reset-password"),
        QStringLiteral("forgot"),
        QStringLiteral("logout"),
        QStringLiteral("signout"),
        QStringLiteral("sign-out"),
    };
    return words;
}

// Web search engines as host fragments: the largest by its brand and a dot (every country
// domain), five by their registrable domain, a portal's search service, a browser maker's
// engine.
const QStringList& searchEngines() {
    static const QStringList engines = {
        QStringLiteral("google."),        QStringLiteral("bing.com"),
        QStringLiteral("duckduckgo.com"), QStringLiteral("kagi.com"),
        QStringLiteral("baidu.com"),      QStringLiteral("ecosia.org"),
        QStringLiteral("search.yahoo."),  QStringLiteral("search.brave.com"),
    };
    return engines;
}

const QSet<QString>& trackingNames() {
    static const QSet<QString> names = {
        QStringLiteral("fbclid"), QStringLiteral("gclid"),  QStringLiteral("msclkid"),
        QStringLiteral("mc_eid"), QStringLiteral("mc_cid"), QStringLiteral("_ga"),
        QStringLiteral("_gl"),    QStringLiteral("igshid"),
    };
    return names;
}

const QStringList& secretFragments() {
    static const QStringList fragments = {
        QStringLiteral("token"),      QStringLiteral("secret"),  QStringLiteral("password"),
        QStringLiteral("passwd"),     QStringLiteral("session"), QStringLiteral("signature"),
        QStringLiteral("credential"), QStringLiteral("nonce"),   QStringLiteral("jwt"),
        QStringLiteral("apikey"),     QStringLiteral("api_key"), QStringLiteral("otp"),
        QStringLiteral("ticket"),     QStringLiteral("email"),   QStringLiteral("phone"),
        QStringLiteral("redirect"),   QStringLiteral("return"),  QStringLiteral("continue"),
        QStringLiteral("callback"),
    };
    return fragments;
}

const QSet<QString>& secretNames() {
    static const QSet<QString> names = {
        QStringLiteral("code"),   QStringLiteral("key"),      QStringLiteral("sig"),
        QStringLiteral("sid"),    QStringLiteral("state"),    QStringLiteral("auth"),
        QStringLiteral("pass"),   QStringLiteral("pwd"),      QStringLiteral("next"),
        QStringLiteral("access"), QStringLiteral("refresh"),  QStringLiteral("login"),
        QStringLiteral("user"),   QStringLiteral("username"),
    };
    return names;
}

const QString www = QStringLiteral("www.");

QString withoutWww(const QString& host) {
    return host.startsWith(www) ? host.mid(www.size()) : host;
}

QString decoded(const QString& encoded) {
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

// An address taken apart. Strict parsing: a text with spaces or stray characters is no
// address at all.
struct Parsed {
    QUrl url;
    // The query's items as written (still encoded), and decoded; empty items ("a&&b") are
    // skipped. `items` is absent when the address has no query.
    QStringList rawItems;
    std::optional<std::vector<QueryItem>> items;
};

std::optional<Parsed> parse(const QString& text) {
    Parsed parsed;
    parsed.url = QUrl(text, QUrl::StrictMode);
    if (text.isEmpty() || !parsed.url.isValid()) return std::nullopt;
    if (parsed.url.hasQuery()) {
        parsed.items.emplace();
        const QString query = parsed.url.query(QUrl::FullyEncoded);
        for (const QString& raw : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype equals = raw.indexOf(QLatin1Char('='));
            QueryItem item;
            if (equals < 0) {
                item.name = decoded(raw);
            } else {
                item.name = decoded(raw.left(equals));
                item.value = decoded(raw.mid(equals + 1));
            }
            parsed.rawItems.append(raw);
            parsed.items->push_back(std::move(item));
        }
    }
    return parsed;
}

QString decodedPath(const QUrl& url) {
    return url.path(QUrl::FullyDecoded);
}

// Words of path segments after which a one-time link carries its secret ("/magic/<token>",
// "/invite/<token>", "/unsubscribe/<token>").
const QStringList& oneTimeWords() {
    static const QStringList words = {QStringLiteral("magic"), QStringLiteral("invite"),
                                      QStringLiteral("confirm"), QStringLiteral("activate"),
                                      QStringLiteral("unsubscribe")};
    return words;
}

bool isOneTimeSegment(const QString& segment) {
    const QString lowered = segment.toLower();
    const auto within = [&](const QString& word) { return lowered.contains(word); };
    return std::any_of(oneTimeWords().begin(), oneTimeWords().end(), within) ||
           std::any_of(secretFragments().begin(), secretFragments().end(), within);
}

// A one-time link: a token-like segment right after a segment that names such a link. A long
// document id elsewhere in a path ("/d/<id>/edit") is no secret and stays.
bool holdsOneTimeToken(const QString& path) {
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < segments.size(); ++i) {
        if (PlaceStore::looksLikeToken(segments[i]) && isOneTimeSegment(segments[i - 1]))
            return true;
    }
    return false;
}

bool keepsItem(const QueryItem& item) {
    if (PlaceStore::isSecretKey(item.name)) return false;
    if (!item.value) return true;
    const QString& value = *item.value;
    if (Text::graphemeCount(value) > maxValueLength) return false;
    if (PlaceStore::looksLikeToken(value)) return false;
    return !value.contains(QLatin1Char('@'));
}

// Route fragments of single-page applications ("#/reports/sales") name a page; any other
// fragment (an open message, an access token handed back by a sign-in) is dropped.
bool keepsFragment(const QString& fragment) {
    if (!fragment.startsWith(QLatin1Char('/')) && !fragment.startsWith(QLatin1String("!/")))
        return false;
    if (Text::graphemeCount(fragment) > maxFragmentLength) return false;
    return !fragment.contains(QLatin1String("token")) && !fragment.contains(QLatin1String("code="));
}

bool isLetterMarkOrNumber(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<PlaceStore::Cleaned> PlaceStore::clean(const QString& url) {
    const auto parsed = parse(Text::trimmed(url));
    if (!parsed) return std::nullopt;
    QUrl address = parsed->url;

    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;

    const QString host = address.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty()) return std::nullopt;
    if (!host.contains(QLatin1Char('.')) && host != QLatin1String("localhost")) return std::nullopt;

    const QString path = decodedPath(address);
    if (isWayIn(host, path)) return std::nullopt;
    if (isSearch(host, path, parsed->items)) return std::nullopt;
    if (holdsOneTimeToken(path)) return std::nullopt;

    address.setScheme(scheme);
    address.setHost(host);
    address.setUserInfo(QString());

    if (parsed->items) {
        QStringList kept;
        for (std::size_t i = 0; i < parsed->items->size(); ++i) {
            if (keepsItem((*parsed->items)[i])) kept.append(parsed->rawItems[qsizetype(i)]);
        }
        // A null text removes the query with its "?".
        address.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')));
    }
    if (address.hasFragment() && !keepsFragment(address.fragment(QUrl::FullyDecoded)))
        address.setFragment(QString());

    if (!address.isValid()) return std::nullopt;
    const QString cleaned = address.toString(QUrl::FullyEncoded);
    if (cleaned.isEmpty() || cleaned.size() > maxAddressLength) return std::nullopt;
    return Cleaned{cleaned, key(cleaned), withoutWww(host)};
}

QString PlaceStore::key(const QString& url) {
    const auto parsed = parse(url);
    if (!parsed || parsed->url.host().isEmpty()) return url.toLower();
    const QUrl& address = parsed->url;

    QString path = decodedPath(address);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString key = withoutWww(address.host(QUrl::FullyDecoded).toLower()) + path;

    if (parsed->items && !parsed->items->empty()) {
        QStringList items;
        for (const QueryItem& item : *parsed->items)
            items.append(item.value ? item.name + QLatin1Char('=') + *item.value : item.name);
        std::sort(items.begin(), items.end());
        key += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    if (address.hasFragment()) key += QLatin1Char('#') + address.fragment(QUrl::FullyDecoded);
    return key;
}

bool PlaceStore::isWayIn(const QString& host, const QString& path) {
    if (identityHosts().contains(host)) return true;
    for (const QString& suffix : signOnSuffixes()) {
        if (host.endsWith(suffix)) return true;
    }
    const QStringList labels = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.size() > 2 && signInHostLabels().contains(labels.first())) return true;

    const QStringList segments = path.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : segments) {
        if (signInPathWords().contains(segment) || segment == QLatin1String("auth")) return true;
        if (segment.startsWith(QLatin1String("login")) ||
            segment.startsWith(QLatin1String("signin")) ||
            segment.startsWith(QLatin1String("oauth")))
            return true;
    }
    return false;
}

bool PlaceStore::isSearch(const QString& host, const QString& path,
                          const std::optional<std::vector<QueryItem>>& query) {
    const QStringList& engines = searchEngines();
    const bool engineHost = std::any_of(engines.begin(), engines.end(), [&](const QString& engine) {
        return host.contains(engine);
    });
    if (!engineHost) return false;
    // Mail, news and the other services of an engine's company are no searches.
    const QString bare = withoutWww(host);
    const bool searchHost = bare.startsWith(QLatin1String("search.")) ||
                            std::any_of(engines.begin(), engines.end(), [&](const QString& engine) {
                                return bare.startsWith(engine);
                            });
    if (!searchHost) return false;

    if (path.isEmpty() || path == QLatin1String("/") || path.startsWith(QLatin1String("/search")) ||
        path == QLatin1String("/html") || path.startsWith(QLatin1String("/url")))
        return true;
    if (!query) return false;
    return std::any_of(query->begin(), query->end(),
                       [](const QueryItem& item) { return item.name == QLatin1String("q"); });
}

bool PlaceStore::isSecretKey(const QString& name) {
    const QString lowered = name.toLower();
    if (lowered.startsWith(QLatin1String("utm_"))) return true;
    if (trackingNames().contains(lowered) || secretNames().contains(lowered)) return true;
    const QStringList& fragments = secretFragments();
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const QString& fragment) { return lowered.contains(fragment); });
}

bool PlaceStore::looksLikeToken(const QString& value) {
    if (Text::graphemeCount(value) < minTokenLength) return false;
    static const QString allowed = QStringLiteral("-_.=+/%");
    bool digit = false;
    bool letter = false;
    for (const char32_t c : value.toUcs4()) {
        if (c < 0x80 && allowed.contains(QChar(c))) continue;
        if (!isLetterMarkOrNumber(c)) return false;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Number_DecimalDigit || category == QChar::Number_Letter ||
            category == QChar::Number_Other)
            digit = true;
        else if (QChar::isLetter(c))
            letter = true;
    }
    return digit && letter;
}

int PlaceStore::depth(const QString& url) {
    const auto parsed = parse(url);
    if (!parsed) return 0;
    const qsizetype segments =
        decodedPath(parsed->url).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    const bool query = parsed->items && !parsed->items->empty();
    return int(segments) + (query ? 1 : 0);
}

QString PlaceStore::slug(const QString& text) {
    const QString lowered = text.toLower();
    QString slug;
    slug.reserve(lowered.size());
    // One character as a reader sees it (a letter with its accents, an emoji) is one "_".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lowered);
    qsizetype start = 0;
    while (start < lowered.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start) end = lowered.size();
        const QString character = lowered.mid(start, end - start);
        const char32_t first = character.toUcs4().value(0);
        slug +=
            (QChar::isLetter(first) || QChar::isNumber(first)) ? character : QStringLiteral("_");
        start = end;
    }
    return slug;
}

} // namespace ixo

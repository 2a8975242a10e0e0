// The address rules of the place store: what cleaning keeps, strips and refuses, the
// comparison key, the sign-in and search tests, the query-name and token tests, depth and
// slugs.
#include "knowledge/PlaceStore.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ixo;
using QueryItem = PlaceStore::QueryItem;

namespace {

struct CleanCase {
    const char* what;
    QString input;
    std::optional<QString> url; // nothing: refused
};

void expectCleaned(const std::vector<CleanCase>& cases) {
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cleaned = PlaceStore::clean(c.input);
        ASSERT_EQ(cleaned.has_value(), c.url.has_value())
            << (cleaned ? cleaned->url.toStdString() : std::string("refused"));
        if (c.url) {
            EXPECT_EQ(cleaned->url, *c.url);
        }
    }
}

QString repeated(char c, int count) {
    return QString(count, QLatin1Char(c));
}

} // namespace

TEST(PlaceAddresses, CleaningStripsSecretsAndTrackingButKeepsThePage) {
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0."
                                       "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U");
    expectCleaned({
        {"report items stay in order, the token item goes",
         "https://app.example.com/reports/view?report=sales&range=q3&token=abc123",
         "https://app.example.com/reports/view?report=sales&range=q3"},
        {"tracking and a refused name go, a short id stays",
         "https://shop.example.com/items?utm_source=news&id=42&email=a%40b.com",
         "https://shop.example.com/items?id=42"},
        {"an access token as the only item leaves no query at all",
         "https://app.example.com/view?t=" + jwt, "https://app.example.com/view"},
        {"user and password are removed", "https://alice:hunter2@example.com/path",
         "https://example.com/path"},
        {"items without a value stay unless their name is refused",
         "https://example.com/a?print&token&x=", "https://example.com/a?print&x="},
        {"a value holding an at sign goes", "https://example.com/a?to=a@b.org&page=2",
         "https://example.com/a?page=2"},
        {"names that hold a secret word go", "https://example.com/a?sessionid=1&return_to=x&q=5",
         "https://example.com/a?q=5"},
        {"encoded items are written back as they came",
         "https://example.com/a?name=caf%C3%A9%20bar",
         "https://example.com/a?name=caf%C3%A9%20bar"},
        {"scheme and host are lower-cased, path case is kept", "HTTPS://WWW.Example.COM/Path",
         "https://www.example.com/Path"},
        {"white space around the address is trimmed", "  https://example.com/a\n",
         "https://example.com/a"},
        {"a point-of-sale register page is no sign-in", "https://pos.example.com/register",
         "https://pos.example.com/register"},
        {"a port is kept", "http://localhost:8080/dash", "http://localhost:8080/dash"},
    });
}

TEST(PlaceAddresses, CleaningKeepsOnlyRouteFragments) {
    expectCleaned({
        {"an open message in web mail loses the fragment",
         "https://mail.google.com/mail/u/0/#inbox/FMfcgzQXJWdnBJkX",
         "https://mail.google.com/mail/u/0/"},
        {"an application route stays", "https://app.example.com/#/reports/sales",
         "https://app.example.com/#/reports/sales"},
        {"a hash-bang route stays", "https://app.example.com/#!/inbox",
         "https://app.example.com/#!/inbox"},
        {"a route that carries a token goes", "https://app.example.com/#/done?token=abc",
         "https://app.example.com/"},
        {"a route that carries a code goes", "https://app.example.com/#/cb?code=xyz",
         "https://app.example.com/"},
        {"a fragment of 200 characters stays", "https://app.example.com/#/" + repeated('r', 199),
         "https://app.example.com/#/" + repeated('r', 199)},
        {"a fragment of 201 characters goes", "https://app.example.com/#/" + repeated('r', 200),
         "https://app.example.com/"},
    });
}

TEST(PlaceAddresses, CleaningRefusesWhatIsNoPageWorthRemembering) {
    expectCleaned({
        {"an identity provider's sign-in", "https://accounts.google.com/signin/v2?service=mail",
         std::nullopt},
        {"a site's own login with a redirect", "https://shop.example.com/login?redirect=%2Fcart",
         std::nullopt},
        {"hosted single sign-on", "https://acme.okta.com/app/home", std::nullopt},
        {"a sign-in host label", "https://login.example.com/", std::nullopt},
        {"a search result page", "https://www.google.com/search?q=weather", std::nullopt},
        {"a search engine's front page", "https://www.google.co.uk/", std::nullopt},
        {"a search by query item", "https://duckduckgo.com/?q=weather&ia=web", std::nullopt},
        {"about:blank", "about:blank", std::nullopt},
        {"a browser's new tab", "chrome://newtab/", std::nullopt},
        {"Firefox's new tab", "about:newtab", std::nullopt},
        {"another scheme", "ftp://files.example.com/a.txt", std::nullopt},
        {"a single-label intranet host", "http://intranet/wiki", std::nullopt},
        {"no host", "https:///path", std::nullopt},
        {"not an address", "just some words", std::nullopt},
        {"spaces inside", "https://example.com/a b", std::nullopt},
        {"empty", "", std::nullopt},
    });
    // Another service of a search engine's company is an ordinary page.
    EXPECT_TRUE(PlaceStore::clean(QStringLiteral("https://mail.google.com/mail/u/0/")));
    EXPECT_TRUE(PlaceStore::clean(QStringLiteral("http://localhost/")));
}

TEST(PlaceAddresses, CleaningLimitsValueAndAddressLengths) {
    // 99 letters and a space: 100 characters, not token-like.
    const QString hundred = repeated('a', 99) + QStringLiteral("%20");
    const QString longer = repeated('a', 100) + QStringLiteral("%20");
    expectCleaned({
        {"a value of 100 characters stays", "https://example.com/a?note=" + hundred,
         "https://example.com/a?note=" + hundred},
        {"a value of 101 characters goes", "https://example.com/a?note=" + longer,
         "https://example.com/a"},
    });
    const QString base = QStringLiteral("https://example.com/"); // 20 characters
    const QString at500 = base + repeated('p', 480);
    ASSERT_EQ(at500.size(), 500);
    expectCleaned({
        {"an address of 500 characters stays", at500, at500},
        {"an address of 501 characters is refused", at500 + QStringLiteral("p"), std::nullopt},
        // The limit applies to what is left after cleaning.
        {"stripping brings a long address under the limit",
         at500 + QStringLiteral("?utm_source=") + repeated('x', 40), at500},
    });
}

TEST(PlaceAddresses, CleanReturnsKeyAndHostWithoutWww) {
    const auto cleaned = PlaceStore::clean(QStringLiteral("https://WWW.Example.com/docs/?b=2&a=1"));
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->url, QStringLiteral("https://www.example.com/docs/?b=2&a=1"));
    EXPECT_EQ(cleaned->host, QStringLiteral("example.com"));
    EXPECT_EQ(cleaned->key, QStringLiteral("example.com/docs?a=1&b=2"));
}

TEST(PlaceAddresses, KeysMatchDifferentlyWrittenFormsOfOnePage) {
    const QString key = PlaceStore::key(QStringLiteral("https://www.Example.com/a/b/?y=2&x=1"));
    EXPECT_EQ(key, QStringLiteral("example.com/a/b?x=1&y=2"));
    for (const char* same : {"http://example.com/a/b?x=1&y=2", "https://EXAMPLE.COM/a/b?y=2&x=1",
                             "https://example.com/a/b//?x=1&y=2"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(PlaceStore::key(QString::fromUtf8(same)), key);
    }
    // Path case matters; so do values.
    EXPECT_NE(PlaceStore::key(QStringLiteral("https://example.com/A/b?x=1&y=2")), key);
    EXPECT_NE(PlaceStore::key(QStringLiteral("https://example.com/a/b?x=1&y=3")), key);

    const struct {
        const char* input;
        const char* key;
    } cases[] = {
        {"https://example.com/", "example.com"},
        {"https://example.com", "example.com"},
        {"https://example.com/a#/route", "example.com/a#/route"},
        {"https://example.com/a#", "example.com/a#"},
        {"https://example.com/?flag&b=", "example.com?b=&flag"},
        {"https://example.com/caf%C3%A9?n=a%20b", "example.com/café?n=a b"},
        {"Not An Address", "not an address"},
        {"about:blank", "about:blank"},
        {" https://Example.com/", " https://example.com/"}, // not trimmed: no parse
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PlaceStore::key(QString::fromUtf8(c.input)), QString::fromUtf8(c.key));
    }
}

TEST(PlaceAddresses, WayInTellsSignInPagesApart) {
    const struct {
        const char* host;
        const char* path;
        bool wayIn;
    } cases[] = {
        {"accounts.google.com", "/", true},
        {"login.microsoftonline.com", "/common/oauth2", true},
        {"appleid.apple.com", "", true},
        {"acme.okta.com", "/", true},
        {"okta.com", "/pricing", false}, // the suffix needs a customer label before it
        {"tenant.auth0.com", "/", true},
        {"login.example.com", "/", true},
        {"id.example.co.uk", "/", true},
        {"accounts.example.com", "/", true},
        {"auth.io", "/", false}, // two labels never match by label
        {"www.login.com", "/", false},
        {"example.com", "/login", true},
        {"example.com", "/LOGIN", true},
        {"example.com", "/users/sign_in", true},
        {"example.com", "/account/reset-password", true},
        {"example.com", "/2fa", true},
        {"example.com", "/auth", true},
        {"example.com", "/author", false},
        {"example.com", "/loginhelp", true},
        {"example.com", "/signin-options", true},
        {"example.com", "/oauth2callback", true},
        {"example.com", "/register", false},
        {"example.com", "/blog/how-to-verify-email", false},
        {"example.com", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + c.path);
        EXPECT_EQ(PlaceStore::isWayIn(QString::fromUtf8(c.host), QString::fromUtf8(c.path)),
                  c.wayIn);
    }
}

TEST(PlaceAddresses, SearchTellsSearchPagesApart) {
    using Items = std::optional<std::vector<QueryItem>>;
    const Items withQ = std::vector<QueryItem>{{QStringLiteral("q"), QStringLiteral("x")}};
    const Items withUpperQ = std::vector<QueryItem>{{QStringLiteral("Q"), QStringLiteral("x")}};
    const Items other = std::vector<QueryItem>{{QStringLiteral("id"), QStringLiteral("1")}};
    const struct {
        const char* host;
        const char* path;
        Items query;
        bool search;
    } cases[] = {
        {"www.google.com", "/search", withQ, true},
        {"google.de", "/", std::nullopt, true},
        {"www.google.com", "", std::nullopt, true},
        {"www.google.com", "/url", other, true},
        {"google.com", "/maps", std::nullopt, false},
        {"google.com", "/maps", withQ, true},
        {"google.com", "/maps", withUpperQ, false},
        {"mail.google.com", "/", withQ, false},
        {"news.google.com", "/search", withQ, false},
        {"www.bing.com", "/search", withQ, true},
        {"duckduckgo.com", "/html", other, true},
        {"html.duckduckgo.com", "/html", other, false},
        {"search.yahoo.com", "/search", withQ, true},
        {"search.brave.com", "/", std::nullopt, true},
        {"kagi.com", "/settings", std::nullopt, false},
        {"example.com", "/search", withQ, false},
        {"search.example.com", "/", withQ, false}, // no engine's name in it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + c.path);
        EXPECT_EQ(
            PlaceStore::isSearch(QString::fromUtf8(c.host), QString::fromUtf8(c.path), c.query),
            c.search);
    }
}

TEST(PlaceAddresses, SecretKeysByPrefixNameAndFragment) {
    const struct {
        const char* name;
        bool secret;
    } cases[] = {
        {"utm_source", true},   {"UTM_Campaign", true}, {"fbclid", true},      {"_ga", true},
        {"access_token", true}, {"returnUrl", true},    {"X-Signature", true}, {"Email", true},
        {"otp", true},          {"code", true},         {"KEY", true},         {"state", true},
        {"username", true},     {"codes", false},       {"keyword", false},    {"id", false},
        {"report", false},      {"page", false},        {"ga", false},         {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceStore::isSecretKey(QString::fromUtf8(c.name)), c.secret);
    }
}

TEST(PlaceAddresses, TokensNeedLengthTokenCharactersLettersAndDigits) {
    const struct {
        const char* what;
        QString value;
        bool token;
    } cases[] = {
        {"32 letters and digits", QStringLiteral("a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6"), true},
        {"31 letters and digits", QStringLiteral("a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"), false},
        {"with every allowed sign", QStringLiteral("abc-def_ghi.jkl=mno+pqr/stu%12345"), true},
        {"40 letters, no digit", repeated('x', 40), false},
        {"40 digits, no letter", repeated('7', 40), false},
        {"a space inside", QStringLiteral("a1b2c3d4e5f6a7b8 9d0e1f2a3b4c5d6e7"), false},
        {"a colon inside", QStringLiteral("a1b2c3d4e5f6a7b8:9d0e1f2a3b4c5d6e7"), false},
        {"non-Latin letters and digits",
         QString(16, QChar(0x00E9)) + QStringLiteral("1234567890123456"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceStore::looksLikeToken(c.value), c.token);
    }
}

TEST(PlaceAddresses, DepthCountsSegmentsAndQuery) {
    const struct {
        const char* input;
        int depth;
    } cases[] = {
        {"https://example.com/", 0},     {"https://example.com", 0},
        {"https://example.com/a/b", 2},  {"https://example.com/a/b/", 2},
        {"https://example.com/?x=1", 1}, {"https://example.com/a//b?x=1&y=2", 3},
        {"not an address at all", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(PlaceStore::depth(QString::fromUtf8(c.input)), c.depth);
    }
}

TEST(PlaceAddresses, SlugReplacesEachOtherCharacterOneForOne) {
    const struct {
        QString input;
        QString slug;
    } cases[] = {
        {QStringLiteral("mail.google.com"), QStringLiteral("mail_google_com")},
        {QStringLiteral("Sales Report!"), QStringLiteral("sales_report_")},
        {QStringLiteral("a--b  c"), QStringLiteral("a__b__c")},
        {QStringLiteral("Caf\u00e9 2"), QStringLiteral("caf\u00e9_2")},
        // A letter with a combining accent is one character and stays.
        {QStringLiteral("Cafe\u0301"), QStringLiteral("cafe\u0301")},
        // An emoji is one character: one "_".
        {QStringLiteral("a\U0001F44Db"), QStringLiteral("a_b")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(PlaceStore::slug(c.input), c.slug);
    }
}

TEST(PlaceAddresses, OneTimeLinksAreRefusedButLongDocumentIdsSurvive) {
    const QString token = QStringLiteral("4f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e");
    const QString docId = QStringLiteral("1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789");
    expectCleaned({
        {"a magic sign-in link", "https://app.example.com/magic/" + token, std::nullopt},
        {"an invitation", "https://team.example.com/invite/" + token + "/accept", std::nullopt},
        {"an unsubscribe link", "https://news.example.com/unsubscribe/" + token, std::nullopt},
        {"a confirmation", "https://shop.example.com/orders/confirm/" + token, std::nullopt},
        {"an activation", "https://shop.example.com/activate/" + token, std::nullopt},
        {"after a segment that names a secret", "https://files.example.com/share-token/" + token,
         std::nullopt},
        {"a one-time word in other letter case", "https://app.example.com/Magic-Link/" + token,
         std::nullopt},
        {"a document id", "https://docs.example.org/d/" + docId + "/edit",
         "https://docs.example.org/d/" + docId + "/edit"},
        {"a document id after a page name", "https://app.example.com/invoices/" + docId,
         "https://app.example.com/invoices/" + docId},
        {"a short code after a one-time word", "https://team.example.com/invite/abc123",
         "https://team.example.com/invite/abc123"},
        {"a one-time word after the token", "https://app.example.com/" + token + "/confirm",
         "https://app.example.com/" + token + "/confirm"},
    });
}

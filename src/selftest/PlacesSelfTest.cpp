#include "selftest/PlacesSelfTest.h"

#include "accessibility/AX.h"
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/LocalTools.h"
#include "assistant/Anticipation.h"
#include "assistant/Prompts.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Worker.h"
#include "knowledge/BrowserPage.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/PageTrail.h"
#include "knowledge/PlaceStore.h"
#include "platform/AtspiBackend.h"
#include "platform/DesktopOpener.h"
#include "platform/ProgramProcesses.h"
#include "platform/SecretStore.h"
#include "routines/BrowserTabs.h"
#include "settings/ModelProvider.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace ixo::PlacesSelfTest {

namespace {

// The fixture sites. The back office and the shop's store subdomain are the retail vendor's;
// its public site carries the label "lightspeedhq", which no back-office host has.
const QString backOffice = QStringLiteral("us.merchantos.com");
const QString home = QStringLiteral("https://us.merchantos.com/?name=main.home");
const QString homeTitle = QStringLiteral("Home - Lightspeed Retail");
const QString report =
    QStringLiteral("https://us.merchantos.com/?name=reports.sales.summary&form_name=view");
const QString reportWithToken = report + QStringLiteral("&token=zq9w4x");
const QString reportTitle = QStringLiteral("Sales Summary - Reports - Lightspeed Retail");
const QString storeHost = QStringLiteral("bikeshed.retail.lightspeed.app");
const QString publicLabel = QStringLiteral("lightspeedhq");
const QString publicRoot = QStringLiteral("https://www.lightspeedhq.com/");
const QString publicPos = QStringLiteral("https://www.lightspeedhq.com/pos/retail/");
const QString publicLogin = QStringLiteral("https://www.lightspeedhq.com/login/");
const QString appSite = QStringLiteral("https://app.tillpoint.io");
const QString plainSite = QStringLiteral("dockside.net");
const QString unrelated = QStringLiteral("https://intranet.fernbrook.org/reports");
const QString payments = QStringLiteral("https://dashboard.stripe.com/acct_1Q2w/payments");

bool cleansTo(const QString& input, const QString& expected) {
    const std::optional<PlaceStore::Cleaned> cleaned = PlaceStore::clean(input);
    return cleaned && cleaned->url == expected;
}

bool refused(const QString& input) {
    return !PlaceStore::clean(input).has_value();
}

void addTimes(PageTrail& trail, const QString& url, const QString& title, int times,
              const QDateTime& now) {
    for (int i = 0; i < times; ++i)
        trail.add(url, title, now);
}

Prompts::Sources sourcesWith(const Environment& environment, PlaceStore* places) {
    Prompts::Sources sources;
    sources.memory = environment.memory;
    sources.places = places;
    // No workflows: the builders read an absent store as none saved.
    sources.workflows = nullptr;
    return sources;
}

// The site question of a trigger: its choice values and instructions.
struct SiteQuestion {
    bool found = false;
    QStringList values;
    QString instructions;
};

SiteQuestion siteQuestion(const QJsonObject& trigger) {
    SiteQuestion question;
    const QJsonArray questions = trigger.value(QStringLiteral("decisions"))
                                     .toObject()
                                     .value(QStringLiteral("questions"))
                                     .toArray();
    for (const QJsonValue& q : questions) {
        const QJsonObject object = q.toObject();
        if (object.value(QStringLiteral("name")).toString() != QLatin1String("site")) continue;
        question.found = true;
        for (const QJsonValue& choice : object.value(QStringLiteral("choices")).toArray())
            question.values << choice.toObject().value(QStringLiteral("value")).toString();
        question.instructions = object.value(QStringLiteral("instructions")).toString();
        break;
    }
    return question;
}

QStringList sortedUrls(const FilePlaceStore& store) {
    QStringList urls;
    for (const Place& place : store.places())
        urls << place.url;
    urls.sort();
    return urls;
}

} // namespace

QString summary(int failures) {
    if (failures == 0) return QStringLiteral("All places checks passed");
    return QString::number(failures) + QStringLiteral(" places check") +
           (failures == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" failed");
}

void offlineChecks(CheckPrinter& printer, const Environment& environment,
                   std::unique_ptr<FilePlaceStore>& storeA) {
    const auto check = [&](bool ok, const QString& name) { printer.check(ok, name); };
    const QDateTime now = Clock::now();

    // Address cleaning and page identity.
    check(cleansTo(reportWithToken, report),
          QStringLiteral("the page in the query stays, the token goes"));
    check(refused(QStringLiteral("https://accounts.google.com/v3/signin/identifier")),
          QStringLiteral("Google's sign-in is never kept"));
    check(refused(QStringLiteral("https://") + storeHost +
                  QStringLiteral("/login?redirect=%2Freports")),
          QStringLiteral("a site's own login page isn't either"));
    check(refused(QStringLiteral("https://www.google.com/search?q=lightspeed+reports")),
          QStringLiteral("nor a web search"));
    check(refused(QStringLiteral("https://www.google.com/")),
          QStringLiteral("nor the search engine's front page"));
    check(cleansTo(QStringLiteral("https://mail.google.com/mail/u/0/#inbox/FMfcgzQXJWDsKmvHbDdm"),
                   QStringLiteral("https://mail.google.com/mail/u/0/")),
          QStringLiteral("Gmail is kept, without which message was open"));
    check(cleansTo(appSite + QStringLiteral("/#/reports/sales"),
                   appSite + QStringLiteral("/#/reports/sales")),
          QStringLiteral("a route in the fragment stays"));
    check(cleansTo(appSite + QStringLiteral("/?access_token=eyJ0ZXN0MmFiY3Q5Rk0y."
                                            "eyJ3cW9rMXB2YnQ4dG5xZ2Ft0k7q"),
                   appSite + QStringLiteral("/")),
          QStringLiteral("an access token in the query goes"));
    check(cleansTo(QStringLiteral("https://sam.lee:quokka7@") + plainSite + QStringLiteral("/a"),
                   QStringLiteral("https://") + plainSite + QStringLiteral("/a")),
          QStringLiteral("a user name and password in the address go"));
    check(cleansTo(QStringLiteral("https://") + plainSite +
                       QStringLiteral("/a?utm_source=x&id=4471&email=sam.lee%40dockside.net"),
                   QStringLiteral("https://") + plainSite + QStringLiteral("/a?id=4471")),
          QStringLiteral("tracking and emails go, a record id stays"));
    check(PlaceStore::clean(QStringLiteral("https://") + storeHost + QStringLiteral("/register"))
              .has_value(),
          QStringLiteral("Lightspeed's sell screen (/register) is kept"));
    check(refused(QStringLiteral("chrome://newtab/")) && refused(QStringLiteral("about:blank")),
          QStringLiteral("browser pages aren't web pages"));
    check(
        PlaceStore::key(QStringLiteral("https://www.") + plainSite +
                        QStringLiteral("/a/?b=2&a=1")) ==
            PlaceStore::key(QStringLiteral("https://") + plainSite + QStringLiteral("/a?a=1&b=2")),
        QStringLiteral("the same page matches however it's written"));

    // Site names.
    check(PlaceStore::siteName(backOffice,
                               {reportTitle, QStringLiteral("Customers - Lightspeed Retail")}) ==
              QLatin1String("Lightspeed Retail"),
          QStringLiteral("the site is named from its titles"));
    check(PlaceStore::siteName(storeHost, {}) == QLatin1String("Lightspeed"),
          QStringLiteral("or from its address"));

    // Recording.
    storeA = std::make_unique<FilePlaceStore>();
    PageTrail trail1;
    trail1.add(QStringLiteral("https://www.google.com/search?q=lightspeed"),
               QStringLiteral("lightspeed - Google Search"), now);
    trail1.add(publicRoot, QStringLiteral("Lightspeed | POS and payments"), now);
    addTimes(trail1, home, homeTitle, 2, now);
    addTimes(trail1, reportWithToken, reportTitle, 4, now);
    storeA->record(trail1, QStringLiteral("have a look at yesterday's sales reports in Lightspeed"),
                   QStringLiteral("Yesterday's sales were $4,210, up 12% on last Sunday, with "
                                  "bikes the biggest category."),
                   now);
    {
        const QList<Place>& places = storeA->places();
        check(places.size() == 2 &&
                  std::all_of(places.begin(), places.end(),
                              [](const Place& p) { return p.host == backOffice; }),
              QStringLiteral("the work pages are kept; the search and the public site seen in "
                             "passing aren't"));
        const auto reportPlace = std::find_if(places.begin(), places.end(), [](const Place& p) {
            return p.url.contains(QLatin1String("reports.sales.summary"));
        });
        check(reportPlace != places.end() && reportPlace->ended == 1,
              QStringLiteral("the report is where the task ended"));
    }

    PageTrail trail2;
    addTimes(trail2, publicPos, QStringLiteral("Retail POS | Lightspeed"), 3, now);
    trail2.add(publicLogin, QStringLiteral("Log in | Lightspeed"), now);
    storeA->record(trail2, QStringLiteral("go to Lightspeed"),
                   QStringLiteral("I'm on Lightspeed's login page; please sign in yourself."), now);
    PageTrail trail3;
    addTimes(trail3, unrelated, QStringLiteral("Reports"), 3, now);
    storeA->record(trail3, QStringLiteral("open the reports"),
                   QStringLiteral("I couldn't find a reports page there."), now);
    {
        const QList<Place>& places = storeA->places();
        check(std::none_of(places.begin(), places.end(),
                           [](const Place& p) { return p.host.contains(publicLabel); }),
              QStringLiteral("a task stuck at a sign-in page keeps nothing"));
        check(std::none_of(
                  places.begin(), places.end(),
                  [](const Place& p) { return p.host == QLatin1String("intranet.fernbrook.org"); }),
              QStringLiteral("nor does a task that says it couldn't do it"));
    }
    check(!PlaceStore::soundsLikeFailure(
              QStringLiteral("Three payments failed yesterday and I've flagged them.")),
          QStringLiteral("\u201cpayments failed\u201d is still a success"));

    // The instructions' blocks.
    const QString firstName = QStringLiteral("Sam");
    const QString block = storeA->promptBlock(firstName, 20, 4, 4000);
    check(block.contains(report) && block.contains(QLatin1String("Lightspeed Retail")),
          QStringLiteral("the backend's list has the report's exact address under the site's "
                         "name"));
    check(block.contains(QLatin1String("Never search the web for it")),
          QStringLiteral("with the rule to go straight there"));
    if (environment.settings) {
        const QString backend =
            Prompts::backend(*environment.settings, sourcesWith(environment, storeA.get()));
        check(backend.contains(QLatin1String("Places Ixo has worked for")) &&
                  backend.contains(backOffice),
              QStringLiteral("the backend's instructions include it"));
        FilePlaceStore empty;
        check(!Prompts::backend(*environment.settings, sourcesWith(environment, &empty))
                   .contains(QLatin1String("Places Ixo has worked for")),
              QStringLiteral("and say nothing about places when there are none"));
        const QString live =
            Prompts::live(*environment.settings, sourcesWith(environment, storeA.get()));
        check(live.contains(QLatin1String("Lightspeed Retail")) &&
                  live.contains(QLatin1String("Never ask")),
              QStringLiteral("GPT-Live knows the site is the user's own"));
    } else {
        check(false, QStringLiteral("the backend's instructions include it"));
        check(false, QStringLiteral("and say nothing about places when there are none"));
        check(false, QStringLiteral("GPT-Live knows the site is the user's own"));
    }

    // The live trigger.
    {
        const QList<Site> sites = storeA->triggerSites(30);
        const auto reportSite = std::find_if(sites.begin(), sites.end(), [](const Site& s) {
            return s.url.contains(QLatin1String("reports.sales.summary"));
        });
        const bool haveReport = reportSite != sites.end();
        check(haveReport && std::any_of(sites.begin(), sites.end(),
                                        [](const Site& s) {
                                            return s.id.startsWith(QLatin1String("mine_"));
                                        }),
              QStringLiteral("the trigger can pick the site or its report page"));
        if (haveReport) {
            const std::optional<Site> picked = storeA->triggerSite(reportSite->id);
            check(picked && picked->url == reportSite->url,
                  QStringLiteral("and a pick opens that page"));
        }
        const SiteQuestion question = siteQuestion(Anticipation::trigger(
            {QStringLiteral("Mail")}, QString(), {}, std::nullopt, false, sites));
        check(question.found &&
                  question.values.contains(haveReport ? reportSite->id : QStringLiteral("?")) &&
                  question.instructions.contains(QLatin1String("the user's own")),
              QStringLiteral("the trigger's site question offers them first"));
    }
    {
        FilePlaceStore storeB;
        PageTrail trail;
        addTimes(trail, payments, QStringLiteral("Payments \u2013 Ixo \u2013 Stripe"), 2, now);
        storeB.record(trail, QStringLiteral("check payments"), QStringLiteral("All paid."), now);
        const SiteQuestion question = siteQuestion(
            Anticipation::trigger({}, QString(), {}, std::nullopt, false, storeB.triggerSites(30)));
        check(
            question.found && !question.values.contains(QLatin1String("stripe")) &&
                std::any_of(question.values.begin(), question.values.end(),
                            [](const QString& v) { return v.startsWith(QLatin1String("page_")); }),
            QStringLiteral("a well-known site the user has their own address for gives way to "
                           "it"));
    }

    // Pruning.
    {
        FilePlaceStore storeC;
        for (int i = 0; i < 20; ++i) {
            const int n = 1000 + i;
            PageTrail trail;
            addTimes(trail, appSite + QStringLiteral("/orders/") + QString::number(n),
                     QStringLiteral("Order ") + QString::number(n) + QStringLiteral(" - Shop"),
                     i % 4 + 2, now);
            storeC.record(trail, QStringLiteral("check order ") + QString::number(n),
                          QStringLiteral("Done."), now);
        }
        // The figure users are promised, not the store's own constant.
        constexpr int kept = 12;
        check(storeC.places().size() == kept, QStringLiteral("a site keeps its ") +
                                                  QString::number(kept) +
                                                  QStringLiteral(" busiest pages"));
    }

    // Persistence, on a file of this run.
    const QString file =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("ixo-places-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json"));
    {
        FilePlaceStore storeD(file);
        storeD.record(trail1, QStringLiteral("sales reports"), QStringLiteral("Done."), now);
        FilePlaceStore storeE(file);
        check(!storeE.places().isEmpty() && sortedUrls(storeE) == sortedUrls(storeD),
              QStringLiteral("places survive a restart"));
        // Assigning the list is what writes the file.
        storeE.setPlaces({});
        FilePlaceStore storeF(file);
        check(storeF.places().isEmpty(), QStringLiteral("and forgetting them sticks"));
    }
    QFile::remove(file);
}

} // namespace ixo::PlacesSelfTest

namespace ixo::PlacesSelfTest {

namespace {

const QString conversation = QStringLiteral("The conversation so far:\nUser: Go to the reports in "
                                            "Lightspeed.\n\nCarry out what the user is asking "
                                            "for now.");
const QString fallbackModel = QStringLiteral("gpt-6.1-terra");

constexpr int maxFocusRoles = 30;
constexpr int maxWalk = 5000;

QString roleOf(AX& ax, const AX::Element& element) {
    return ax.string(element, AX::Attribute::Role).value_or(QStringLiteral("?"));
}

// The browser read: the test page opened, then read back as the front page.
QCoro::Task<bool> checkBrowser(const Environment& environment, CheckPrinter& printer) {
    const auto appName = [&]() -> QCoro::Task<QString> {
        std::optional<QString> name;
        if (environment.frontAppName) name = co_await environment.frontAppName();
        co_return name && !name->isEmpty() ? *name : QStringLiteral("?");
    };
    const auto diagnose = [&]() -> QCoro::Task<void> {
        if (!environment.diagnose) co_return;
        QCoro::Task<QStringList> reading = environment.diagnose();
        const QStringList lines = co_await std::move(reading);
        for (const QString& line : lines)
            printer.say(line);
    };
    const auto readPage = [&]() -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
        if (!environment.frontPage) co_return std::nullopt;
        co_return co_await environment.frontPage();
    };
    if (environment.openAddress) environment.openAddress(testAddress);
    for (int poll = 0; poll < environment.browserPolls; ++poll) {
        co_await sleepFor(seconds(0.25));
        const std::optional<std::pair<QString, QString>> page = co_await readPage();
        if (!page || !page->first.contains(QLatin1String("ixo=places-selftest"))) continue;
        PageTrail trail;
        trail.add(page->first, page->second, Clock::now());
        const QString front = co_await appName();
        printer.say(QStringLiteral("\u2713 read the front browser page: ") + page->first +
                    QStringLiteral(" \u201c") + page->second + QStringLiteral("\u201d (") + front +
                    QLatin1Char(')'));
        if (environment.only) co_await diagnose();
        co_return !trail.visits.empty() && trail.visits.front().url == testAddress;
    }
    const std::optional<std::pair<QString, QString>> last = co_await readPage();
    const QString front = co_await appName();
    printer.say(QStringLiteral("\u2717 couldn't read the browser's page (front: ") + front +
                QStringLiteral(", read: ") + (last ? last->first : QStringLiteral("nothing")) +
                QLatin1Char(')'));
    if (environment.unreadable) {
        QCoro::Task<QStringList> asking = environment.unreadable();
        for (const QString& sentence : co_await std::move(asking))
            printer.say(QStringLiteral("  ") + sentence);
    }
    co_await diagnose();
    co_return false;
}

} // namespace

QString firstMove(const QJsonObject& reply) {
    QList<QJsonObject> items;
    for (const QJsonValue& item : reply.value(QStringLiteral("output")).toArray())
        if (item.isObject()) items << item.toObject();
    for (const QJsonObject& item : items) {
        if (item.value(QStringLiteral("type")).toString() != QLatin1String("function_call"))
            continue;
        const QJsonValue name = item.value(QStringLiteral("name"));
        const QJsonValue arguments = item.value(QStringLiteral("arguments"));
        return (name.isString() ? name.toString() : QStringLiteral("?")) + QLatin1Char(' ') +
               (arguments.isString() ? arguments.toString() : QString());
    }
    for (const QJsonObject& item : items)
        if (item.value(QStringLiteral("type")).toString() == QLatin1String("computer_call"))
            return QStringLiteral("computer (looked at the screen first)");
    QString said = QStringLiteral("nothing");
    if (!items.isEmpty()) {
        const QJsonArray content = items.last().value(QStringLiteral("content")).toArray();
        if (!content.isEmpty()) {
            const QJsonValue text = content.first().toObject().value(QStringLiteral("text"));
            if (text.isString()) said = text.toString();
        }
    }
    return QStringLiteral("said: ") + said;
}

QCoro::Task<bool> checkModel(const Environment& environment, const FilePlaceStore& store) {
    CheckPrinter printer(environment.print);
    if (!environment.account || !environment.account->signedIn() || !environment.settings) {
        printer.say(QStringLiteral("\u2717 sign in to Ixo (in the app) to ask the model"));
        co_return false;
    }
    const Settings& settings = *environment.settings;
    const QString configured = settings.computerModel();
    const QString model =
        ModelProvider::of(configured) == ModelProvider::openai ? configured : fallbackModel;

    const auto ask = [&](const PlaceStore& places) -> QCoro::Task<QString> {
        QJsonArray tools{QJsonObject{{QStringLiteral("type"), QStringLiteral("computer")}}};
        for (const QJsonValue& tool : LocalTools::definitions())
            tools.append(tool);
        Prompts::Sources sources;
        sources.memory = environment.memory;
        sources.places = const_cast<PlaceStore*>(&places);
        QJsonObject body{
            {QStringLiteral("model"), model},
            {QStringLiteral("instructions"), Prompts::backend(settings, sources)},
            {QStringLiteral("input"), conversation},
            {QStringLiteral("tools"), tools},
            {QStringLiteral("parallel_tool_calls"), false},
            {QStringLiteral("reasoning"),
             QJsonObject{{QStringLiteral("effort"), QStringLiteral("low")}}},
        };
        std::optional<QJsonObject> reply;
        try {
            QCoro::Task<QJsonObject> asking =
                ModelResponses::create(*environment.account, std::move(body), 90);
            reply = co_await std::move(asking);
        } catch (...) {
        }
        co_return reply ? firstMove(*reply) : QStringLiteral("no answer");
    };

    FilePlaceStore none;
    const QString without = co_await ask(none);
    printer.say(QStringLiteral("  without places, ") + model + QStringLiteral(" starts with: ") +
                without);
    const QString with = co_await ask(store);
    const bool ok = with.startsWith(QLatin1String("open_url")) && with.contains(backOffice) &&
                    with.contains(QLatin1String("reports"));
    printer.say((ok ? QStringLiteral("\u2713") : QStringLiteral("\u2717")) +
                QStringLiteral(" with places, ") + model + QStringLiteral(" starts with: ") + with);
    co_return ok;
}

QStringList diagnosis(AX& ax) {
    AccessibilityBackend& service = ax.backend();
    const std::optional<AX::Application> app = service.frontApplication();
    if (!app) return {};
    QStringList lines;
    const QString program =
        app->executable.isEmpty() ? QString() : QFileInfo(app->executable).fileName();
    const int scripting = BrowserTabs::automationStatus(ax, program, false);
    const bool switchOn =
        service.isAvailable() && service.assistiveTechnologiesEnabled().value_or(false);
    lines << QStringLiteral("  scripting allowed: ") + QString::number(scripting) +
                 QStringLiteral(", accessibility: ") +
                 (switchOn ? QStringLiteral("true") : QStringLiteral("false"));
    const AX::Element window = ax.element(app->element, AX::Attribute::FocusedWindow);
    const std::optional<QString> windowTitle =
        window ? ax.string(window, AX::Attribute::Title) : std::nullopt;
    lines << QStringLiteral("  focused window: ") +
                 (windowTitle && !windowTitle->isEmpty() ? *windowTitle : QStringLiteral("none"));
    if (AX::Element focus = ax.element(app->element, AX::Attribute::FocusedElement)) {
        QStringList roles;
        while (focus && roles.size() < maxFocusRoles) {
            roles << roleOf(ax, focus);
            focus = ax.element(focus, AX::Attribute::Parent);
        }
        lines << QStringLiteral("  focus: ") + roles.join(QStringLiteral(" < "));
    }
    if (!window) return lines;
    // Breadth-first from the window, at depth 0.
    std::vector<std::pair<AX::Element, int>> queue{{window, 0}};
    std::size_t next = 0;
    int visited = 0;
    bool webAreaSeen = false;
    QList<std::pair<QString, int>> counts; // in the order the roles were first seen
    while (next < queue.size() && visited < maxWalk) {
        const auto [element, depth] = queue[next++];
        ++visited;
        const QString role = roleOf(ax, element);
        const auto counted = std::find_if(counts.begin(), counts.end(),
                                          [&](const auto& c) { return c.first == role; });
        if (counted == counts.end())
            counts.append({role, 1});
        else
            ++counted->second;
        if (!webAreaSeen && role == QLatin1String("AXWebArea")) {
            webAreaSeen = true;
            const std::optional<QString> url = ax.string(element, AX::Attribute::URL);
            lines << QStringLiteral("  web area at depth ") + QString::number(depth) +
                         QStringLiteral(" after ") + QString::number(visited) +
                         QStringLiteral(" elements, AXURL ") +
                         (url && !url->isEmpty() ? *url : QStringLiteral("missing"));
        }
        if (const auto children = ax.elements(element, AX::Attribute::Children))
            for (const AX::Element& child : *children)
                if (child) queue.emplace_back(child, depth + 1);
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList shown;
    for (qsizetype i = 0; i < counts.size() && i < 8; ++i)
        shown << counts[i].first + QLatin1Char(' ') + QString::number(counts[i].second);
    lines << QStringLiteral("  walked ") + QString::number(visited) + QStringLiteral(": ") +
                 shown.join(QStringLiteral(", "));
    return lines;
}

QStringList unreadableBrowsers(const AX& ax, const ProgramLister& running) {
    QStringList programs = BrowserTabs::browsers().values();
    programs.sort();
    // With the switch off no browser shows its pages, and only the switch helps.
    const bool switchOn =
        ax.backend().isAvailable() && ax.backend().assistiveTechnologiesEnabled().value_or(false);
    QStringList sentences;
    for (const QString& program : programs) {
        const QList<qint64> pids = running(program);
        if (pids.isEmpty() ||
            BrowserPage::exposure(ax, pids.first()) == BrowserPage::Exposure::pages)
            continue;
        const QString sentence = BrowserPage::unreadableSentence(program, switchOn);
        if (!sentences.contains(sentence)) sentences << sentence;
    }
    return sentences;
}

QCoro::Task<bool> run(Environment environment, bool live, bool model) {
    CheckPrinter printer(environment.print);
    if (live && environment.only) co_return co_await checkBrowser(environment, printer);
    std::unique_ptr<FilePlaceStore> storeA;
    offlineChecks(printer, environment, storeA);
    int failures = printer.failures();
    if (live && !(co_await checkBrowser(environment, printer))) ++failures;
    if (model && !(co_await checkModel(environment, *storeA))) ++failures;
    printer.say(summary(failures));
    co_return failures == 0;
}

QCoro::Task<bool> runMode(bool live, bool model, bool only) {
    // Read by the instruction builders, never written.
    const Settings settings(Settings::openStandardStore());
    FileMemoryStore memory(AppPaths::support());
    // The session from the keychain only when the model is asked; the entry leaves the
    // keychain off otherwise.
    IxoAccount account(model ? std::make_shared<Keychain>(makeDesktopSecretStore()) : nullptr);
    if (model) {
        QCoro::Task<void> starting = account.start();
        co_await std::move(starting);
    }
    Environment environment;
    environment.settings = &settings;
    environment.memory = &memory;
    environment.account = &account;
    environment.only = only;
    std::shared_ptr<Worker> worker;
    std::shared_ptr<AX> ax;
    std::shared_ptr<DesktopOpener> opener;
    if (live) {
        worker = std::make_shared<Worker>(QStringLiteral("ixo.places-selftest.ax"));
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
        opener = makeDesktopOpener();
        environment.openAddress = [opener](const QString& address) {
            return opener->open(QUrl(address));
        };
        environment.frontPage = [ax]() -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
            std::shared_ptr<AX> reader = ax;
            QCoro::Task<std::optional<BrowserPage::Page>> reading = BrowserPage::front(reader);
            const std::optional<BrowserPage::Page> page = co_await std::move(reading);
            if (!page) co_return std::nullopt;
            co_return std::make_pair(page->url, page->title);
        };
        environment.frontAppName = [ax]() -> QCoro::Task<std::optional<QString>> {
            std::function<std::optional<QString>()> job = [ax]() -> std::optional<QString> {
                const std::optional<AX::Application> app = ax->backend().frontApplication();
                if (!app) return std::nullopt;
                return app->name;
            };
            const std::optional<QString> late;
            const QString what = QStringLiteral("the front application's name");
            QCoro::Task<std::optional<QString>> asking = ax->offMain(job, late, seconds(5), what);
            co_return co_await std::move(asking);
        };
        environment.unreadable = [ax]() -> QCoro::Task<QStringList> {
            std::function<QStringList()> job = [ax] {
                return unreadableBrowsers(
                    *ax, [](const QString& program) { return ProgramProcesses::running(program); });
            };
            const QStringList late;
            const QString what = QStringLiteral("the browsers that can't be read");
            QCoro::Task<QStringList> asking = ax->offMain(job, late, seconds(30), what);
            co_return co_await std::move(asking);
        };
        environment.diagnose = [ax]() -> QCoro::Task<QStringList> {
            std::function<QStringList()> job = [ax] { return diagnosis(*ax); };
            const QStringList late;
            const QString what = QStringLiteral("the accessibility diagnosis");
            QCoro::Task<QStringList> asking = ax->offMain(job, late, seconds(60), what);
            co_return co_await std::move(asking);
        };
    }
    QCoro::Task<bool> running = run(std::move(environment), live, model);
    const bool passed = co_await std::move(running);
    co_return passed;
}

} // namespace ixo::PlacesSelfTest

#include "assistant/Anticipation.h"

#include "assistant/InstantActions.h"
#include "assistant/RealtimeProtocol.h"
#include "base/Text.h"
#include "knowledge/PlaceStore.h"
#include "platform/DesktopEntries.h"

#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace ixo::Anticipation {

namespace {

// The question texts the live session evaluates.
const QString teachText = QStringLiteral(
    "True when the user is asking Ixo to learn, record or remember a new workflow or "
    "procedure that they're about to show or explain (for example “learn how to…”, “I'll "
    "show you how to…”, “remember this workflow”). False for facts to remember, for running "
    "a workflow, and for ordinary requests.");
const QString workflowText = QStringLiteral(
    "Is the user asking Ixo to run one of the workflows they taught it? Choose one only when "
    "the request clearly matches it. Choose none for anything else, including when they want "
    "to teach a new workflow.");
const QString readyText = QStringLiteral(
    "The user is talking to Ixo, a voice assistant that operates their computer. True when "
    "they have already said enough to start a computer task (which app or site, and roughly "
    "what to do), even if they are still talking. Requests about what's on screen right now "
    "count too, such as “close this tab”, “scroll down” or “reply to this email”, because "
    "the app is whatever is in front. False for greetings, chit-chat and general questions.");
const QString stopText = QStringLiteral(
    "True when the user's latest words ask Ixo to stop or cancel what it's doing, and ask "
    "for nothing else, for example “stop”, “OK, that's enough”, “you can stop now”, “never "
    "mind” or “cancel that”. False when they ask to stop something else, such as “stop the "
    "music”, when stopping is part of a task, such as “scroll until you see the weather, "
    "then stop”, when they correct or redirect the task, such as “No, go back”, “No, don't "
    "open them, screenshot them instead” or “not that one, the other one” (that's a change "
    "of plan, not a stop), and for everything else.");
const QString severalText = QStringLiteral(
    "True when the user is asking Ixo to do two or more separate tasks, for example “do a "
    "few things at once”, “first … second …”, or a list of unrelated jobs. False for a "
    "single task, even one with several steps.");
const QString appText = QStringLiteral(
    "Which installed app will the user's request need open? Pick an app only when the "
    "request clearly needs it, for example an email app for email or a calendar app for "
    "meetings. Choose none when unsure.");
const QString siteText = QStringLiteral(
    "Which website will the request need open? Choose a site only when the user names it or "
    "clearly means it. Choose none when unsure or when an app fits better.");
const QString ownSitesText = QStringLiteral(
    " Choices marked “the user's own” are sites and pages Ixo has worked on for this user "
    "before, at their own address: always prefer them to a public site of the same name, and "
    "pick the page that fits the request best (“the reports in Lightspeed” is their own "
    "Lightspeed reports page), else the site itself.");
const QString frontAppText = QStringLiteral(
    "\nThe app in front when the user started talking: %1. Requests about what's on screen, "
    "such as “close this tab” or “reply to this”, need that app.");
const QString profileText = QStringLiteral("\nWhat Ixo knows about the user: ");

const QString inputDeltaType = QStringLiteral("session.input_transcript.delta");
const QString noneChoice = QStringLiteral("none");
// The program itself is never offered as an app to open.
const QString ownName = QStringLiteral("Ixo");

QJsonObject choice(const QString& value, const QString& description) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("description"), description}};
}

QJsonObject predicate(const QString& name, const QString& instructions) {
    return {{QStringLiteral("type"), QStringLiteral("predicate")},
            {QStringLiteral("name"), name},
            {QStringLiteral("instructions"), instructions}};
}

QJsonObject choiceQuestion(const QString& name, const QString& instructions,
                           const QJsonArray& choices) {
    return {{QStringLiteral("type"), QStringLiteral("choice")},
            {QStringLiteral("name"), name},
            {QStringLiteral("instructions"), instructions},
            {QStringLiteral("choices"), choices}};
}

// The lower-cased host of an address; empty when it has none.
QString hostOf(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid()) return {};
    return parsed.host().toLower();
}

// A table site is left out when one of the user's own places is on its host or below it
// ("www." aside): the user's own entry is the better choice for the same site.
bool covered(const Site& site, const QStringList& placeHosts) {
    QString host = hostOf(site.url);
    if (host.isEmpty()) return false;
    if (host.startsWith(QStringLiteral("www."))) host.remove(0, 4);
    const QString below = QLatin1Char('.') + host;
    return std::any_of(placeHosts.cbegin(), placeHosts.cend(), [&](const QString& place) {
        return place == host || place.endsWith(below);
    });
}

QJsonArray siteChoices(const QList<Site>& places) {
    QJsonArray choices{choice(noneChoice, QStringLiteral("No website, or one not in this list"))};
    QStringList placeHosts;
    for (const Site& place : places) {
        choices.append(choice(place.id, place.title));
        const QString host = hostOf(place.url);
        if (!host.isEmpty()) placeHosts.append(host);
    }
    for (const Site& site : sites())
        if (!covered(site, placeHosts)) choices.append(choice(site.id, site.title));
    return choices;
}

bool offered(const QString& name) {
    return name != ownName && !name.toLower().contains(QStringLiteral("uninstall"));
}

QStringList ordered(int limit, const QStringList& installed, const QStringList& running) {
    if (limit <= 0) return {};
    QSet<QString> set;
    for (const QString& name : installed)
        if (offered(name)) set.insert(name);
    QStringList result;
    QSet<QString> taken;
    for (const QString& name : running) {
        if (!set.contains(name) || taken.contains(name)) continue;
        taken.insert(name);
        result.append(name);
    }
    QStringList rest;
    for (const QString& name : std::as_const(set))
        if (!taken.contains(name)) rest.append(name);
    std::sort(rest.begin(), rest.end());
    result.append(rest);
    return result.mid(0, limit);
}

} // namespace

const QList<Site>& sites() {
    static const QList<Site> table{
        {QStringLiteral("gmail"), QStringLiteral("Gmail"),
         QStringLiteral("https://mail.google.com/")},
        {QStringLiteral("google_calendar"), QStringLiteral("Google Calendar"),
         QStringLiteral("https://calendar.google.com/")},
        {QStringLiteral("google_docs"), QStringLiteral("Google Docs"),
         QStringLiteral("https://docs.google.com/")},
        {QStringLiteral("google_drive"), QStringLiteral("Google Drive"),
         QStringLiteral("https://drive.google.com/")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube"),
         QStringLiteral("https://www.youtube.com/")},
        {QStringLiteral("github"), QStringLiteral("GitHub"), QStringLiteral("https://github.com/")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn"),
         QStringLiteral("https://www.linkedin.com/")},
        {QStringLiteral("x"), QStringLiteral("X (Twitter)"), QStringLiteral("https://x.com/")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit"),
         QStringLiteral("https://www.reddit.com/")},
        {QStringLiteral("chatgpt"), QStringLiteral("ChatGPT"),
         QStringLiteral("https://chatgpt.com/")},
        {QStringLiteral("notion"), QStringLiteral("Notion"),
         QStringLiteral("https://www.notion.so/")},
        {QStringLiteral("figma"), QStringLiteral("Figma"),
         QStringLiteral("https://www.figma.com/")},
        {QStringLiteral("vercel"), QStringLiteral("Vercel dashboard"),
         QStringLiteral("https://vercel.com/dashboard")},
        {QStringLiteral("supabase"), QStringLiteral("Supabase dashboard"),
         QStringLiteral("https://supabase.com/dashboard")},
        {QStringLiteral("stripe"), QStringLiteral("Stripe dashboard"),
         QStringLiteral("https://dashboard.stripe.com/")},
        {QStringLiteral("wikipedia"), QStringLiteral("Wikipedia"),
         QStringLiteral("https://www.wikipedia.org/")},
    };
    return table;
}

QJsonObject trigger(const QStringList& apps, const QString& userContext,
                    const QList<Workflow>& workflows, const std::optional<QString>& frontApp,
                    bool instant, const QList<Site>& places) {
    QString context;
    if (!userContext.isEmpty()) context += profileText + Text::prefix(userContext, profileExcerpt);
    if (frontApp) context += frontAppText.arg(*frontApp);

    QJsonArray appChoices{
        choice(noneChoice, QStringLiteral("No app yet, unclear, or just conversation"))};
    for (const QString& name : apps)
        appChoices.append(QJsonObject{{QStringLiteral("value"), name}});

    QJsonArray questions{predicate(QStringLiteral("teach"), teachText)};
    if (!workflows.isEmpty()) {
        QJsonArray workflowChoices{choice(noneChoice, QStringLiteral("Not a saved workflow"))};
        for (const Workflow& workflow : workflows.mid(0, maxWorkflowChoices))
            workflowChoices.append(
                choice(workflow.id, workflow.name + QStringLiteral(": ") + workflow.summary));
        questions.append(choiceQuestion(QStringLiteral("workflow"), workflowText, workflowChoices));
    }
    if (instant) questions.append(InstantActions::question());
    questions.append(predicate(QStringLiteral("ready"), readyText));
    questions.append(predicate(QStringLiteral("stop"), stopText));
    questions.append(predicate(QStringLiteral("several"), severalText));
    questions.append(choiceQuestion(QStringLiteral("app"), appText + context, appChoices));
    const QString siteInstructions =
        siteText + (places.isEmpty() ? QString() : ownSitesText) + context;
    questions.append(choiceQuestion(QStringLiteral("site"), siteInstructions, siteChoices(places)));

    return {{QStringLiteral("type"), QStringLiteral("decisions")},
            {QStringLiteral("event_type"), inputDeltaType},
            {QStringLiteral("decisions"), QJsonObject{{QStringLiteral("questions"), questions}}}};
}

Read read(const Realtime::Decision& decision) {
    Read read;
    // A probability or confidence outside 0..1 is damaged, like a mistyped one: not answered.
    const auto fraction = [](const std::optional<double>& value) {
        return value && *value >= 0 && *value <= 1 ? *value : 0.0;
    };
    // A chosen value with its confidence; no choice or "none" keeps what an earlier answer set.
    const auto chosen = [&fraction](const Realtime::DecisionAnswer& answer,
                                    std::optional<QString>& value, double& confidence) {
        if (!answer.choice || *answer.choice == noneChoice) return;
        value = *answer.choice;
        confidence = fraction(answer.confidence);
    };
    for (const Realtime::DecisionAnswer& answer : decision.answers) {
        const QString& name = answer.name;
        const double probability = fraction(answer.probability);
        if (name == QLatin1String("ready"))
            read.ready = probability;
        else if (name == QLatin1String("teach"))
            read.teach = probability;
        else if (name == QLatin1String("several"))
            read.several = probability;
        else if (name == QLatin1String("stop"))
            read.stop = probability;
        else if (name == QLatin1String("workflow"))
            chosen(answer, read.workflow, read.workflowConfidence);
        else if (name == QLatin1String("app"))
            chosen(answer, read.app, read.appConfidence);
        else if (name == QLatin1String("site"))
            chosen(answer, read.site, read.siteConfidence);
        else if (name == QLatin1String("instant"))
            chosen(answer, read.instant, read.instantConfidence);
    }
    return read;
}

std::optional<Read> read(const QJsonObject& event) {
    const std::optional<Realtime::Decision> decision = Realtime::readDecision(event);
    if (!decision) return std::nullopt;
    return read(*decision);
}

std::optional<Site> site(const QString& id, const PlaceStore* places) {
    if (places) {
        if (std::optional<Site> own = places->triggerSite(id)) return own;
    }
    for (const Site& known : sites())
        if (known.id == id) return known;
    return std::nullopt;
}

QStringList appChoices(int limit, const QStringList& installed, const QStringList& running) {
    return ordered(limit, installed, running);
}

QStringList installedApps(int limit, const QStringList& folders, const QStringList& running) {
    return ordered(limit, DesktopEntries::applicationNames(DesktopEntries::all(folders)), running);
}

} // namespace ixo::Anticipation

// Decisions on the user's unfinished words: the trigger the live session evaluates (whole
// text below, golden), the decision reader, the site lookup, the app choices, and the trigger
// in the configuration that a conversation sends.
#include "assistant/Anticipation.h"
#include "assistant/InstantActions.h"
#include "base/Json.h"
#include "knowledge/MemoryStore.h"
#include "knowledge/PlaceStore.h"
#include "knowledge/WorkflowStore.h"
#include "support/JsonText.h"
#include "support/ScriptedTransport.h"

#include "ConversationFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace ixo;

namespace {

// ---- Test doubles ---------------------------------------------------------------------------

struct OwnPlaces final : PlaceStore {
    QList<Anticipation::Site> own;
    mutable int askedFor = 0;
    QStringList names(int) const override { return {}; }
    QString promptBlock(const QString&, int, int, int) const override { return {}; }
    QList<Anticipation::Site> triggerSites(int limit) const override {
        askedFor = limit;
        return own.mid(0, limit);
    }
    std::optional<Anticipation::Site> triggerSite(const QString& id) const override {
        for (const auto& site : own)
            if (site.id == id) return site;
        return std::nullopt;
    }
    void record(const PageTrail&, const QString&, const std::optional<QString>&,
                const QDateTime&) override {}
};

struct Profile final : MemoryStore {
    QString text;
    QString contextBlock(int, int) const override { return {}; }
    QString profile() const override { return text; }
};

struct Saved final : WorkflowStore {
    QList<Workflow> list;
    bool isEmpty() const override { return list.isEmpty(); }
    QString index(int) const override { return {}; }
    QList<Workflow> workflows() const override { return list; }
    QCoro::Task<FileIO::WriteResult> recordRun(QString, std::optional<QString>) override {
        co_return FileIO::WriteResult::success();
    }
};

// ---- Helpers --------------------------------------------------------------------------------

Workflow saved(const QString& id, const QString& name, const QString& summary) {
    Workflow workflow;
    workflow.id = id;
    workflow.name = name;
    workflow.summary = summary;
    return workflow;
}

QJsonArray questions(const QJsonObject& trigger) {
    return trigger.value(QStringLiteral("decisions"))
        .toObject()
        .value(QStringLiteral("questions"))
        .toArray();
}

QStringList names(const QJsonObject& trigger) {
    QStringList out;
    for (const QJsonValue& q : questions(trigger))
        out.append(q.toObject().value(QStringLiteral("name")).toString());
    return out;
}

QJsonObject question(const QJsonObject& trigger, const QString& name) {
    for (const QJsonValue& q : questions(trigger))
        if (q.toObject().value(QStringLiteral("name")).toString() == name) return q.toObject();
    ADD_FAILURE() << "no question " << name.toStdString();
    return {};
}

QString instructions(const QJsonObject& trigger, const QString& name) {
    return question(trigger, name).value(QStringLiteral("instructions")).toString();
}

QStringList values(const QJsonObject& question) {
    QStringList out;
    for (const QJsonValue& c : question.value(QStringLiteral("choices")).toArray())
        out.append(c.toObject().value(QStringLiteral("value")).toString());
    return out;
}

Anticipation::Site place(const QString& id, const QString& url) {
    return {id, id + QStringLiteral(", the user's own"), url};
}

const QString frontSentence = QStringLiteral(
    "\nThe app in front when the user started talking: Files. Requests about what's on screen, "
    "such as “close this tab” or “reply to this”, need that app.");

const char* const goldenTrigger = R"golden({
  "type": "decisions",
  "event_type": "session.input_transcript.delta",
  "decisions": {
    "questions": [
      {
        "type": "predicate",
        "name": "teach",
        "instructions": "True when the user is asking Ixo to learn, record or remember a new workflow or procedure that they're about to show or explain (for example “learn how to…”, “I'll show you how to…”, “remember this workflow”). False for facts to remember, for running a workflow, and for ordinary requests."
      },
      {
        "type": "choice",
        "name": "workflow",
        "instructions": "Is the user asking Ixo to run one of the workflows they taught it? Choose one only when the request clearly matches it. Choose none for anything else, including when they want to teach a new workflow.",
        "choices": [
          {
            "value": "none",
            "description": "Not a saved workflow"
          },
          {
            "value": "expense_report",
            "description": "Expense report: Files a receipt in the expense tool."
          }
        ]
      },
      {
        "type": "predicate",
        "name": "ready",
        "instructions": "The user is talking to Ixo, a voice assistant that operates their computer. True when they have already said enough to start a computer task (which app or site, and roughly what to do), even if they are still talking. Requests about what's on screen right now count too, such as “close this tab”, “scroll down” or “reply to this email”, because the app is whatever is in front. False for greetings, chit-chat and general questions."
      },
      {
        "type": "predicate",
        "name": "stop",
        "instructions": "True when the user's latest words ask Ixo to stop or cancel what it's doing, and ask for nothing else, for example “stop”, “OK, that's enough”, “you can stop now”, “never mind” or “cancel that”. False when they ask to stop something else, such as “stop the music”, when stopping is part of a task, such as “scroll until you see the weather, then stop”, when they correct or redirect the task, such as “No, go back”, “No, don't open them, screenshot them instead” or “not that one, the other one” (that's a change of plan, not a stop), and for everything else."
      },
      {
        "type": "predicate",
        "name": "several",
        "instructions": "True when the user is asking Ixo to do two or more separate tasks, for example “do a few things at once”, “first … second …”, or a list of unrelated jobs. False for a single task, even one with several steps."
      },
      {
        "type": "choice",
        "name": "app",
        "instructions": "Which installed app will the user's request need open? Pick an app only when the request clearly needs it, for example an email app for email or a calendar app for meetings. Choose none when unsure.\nWhat Ixo knows about the user: Works at Acme as an engineer.\nThe app in front when the user started talking: Firefox. Requests about what's on screen, such as “close this tab” or “reply to this”, need that app.",
        "choices": [
          {
            "value": "none",
            "description": "No app yet, unclear, or just conversation"
          },
          {
            "value": "Firefox"
          },
          {
            "value": "Files"
          }
        ]
      },
      {
        "type": "choice",
        "name": "site",
        "instructions": "Which website will the request need open? Choose a site only when the user names it or clearly means it. Choose none when unsure or when an app fits better. Choices marked “the user's own” are sites and pages Ixo has worked on for this user before, at their own address: always prefer them to a public site of the same name, and pick the page that fits the request best (“the reports in Lightspeed” is their own Lightspeed reports page), else the site itself.\nWhat Ixo knows about the user: Works at Acme as an engineer.\nThe app in front when the user started talking: Firefox. Requests about what's on screen, such as “close this tab” or “reply to this”, need that app.",
        "choices": [
          {
            "value": "none",
            "description": "No website, or one not in this list"
          },
          {
            "value": "mine_github_com",
            "description": "GitHub, the user's own (github.com)"
          },
          {
            "value": "gmail",
            "description": "Gmail"
          },
          {
            "value": "google_calendar",
            "description": "Google Calendar"
          },
          {
            "value": "google_docs",
            "description": "Google Docs"
          },
          {
            "value": "google_drive",
            "description": "Google Drive"
          },
          {
            "value": "youtube",
            "description": "YouTube"
          },
          {
            "value": "linkedin",
            "description": "LinkedIn"
          },
          {
            "value": "x",
            "description": "X (Twitter)"
          },
          {
            "value": "reddit",
            "description": "Reddit"
          },
          {
            "value": "chatgpt",
            "description": "ChatGPT"
          },
          {
            "value": "notion",
            "description": "Notion"
          },
          {
            "value": "figma",
            "description": "Figma"
          },
          {
            "value": "vercel",
            "description": "Vercel dashboard"
          },
          {
            "value": "supabase",
            "description": "Supabase dashboard"
          },
          {
            "value": "stripe",
            "description": "Stripe dashboard"
          },
          {
            "value": "wikipedia",
            "description": "Wikipedia"
          }
        ]
      }
    ]
  }
})golden";

} // namespace

// ---- The trigger ------------------------------------------------------------------------------

TEST(AnticipationTest, WholeTriggerAsSent) {
    const QList<Workflow> workflows{saved(QStringLiteral("expense_report"),
                                          QStringLiteral("Expense report"),
                                          QStringLiteral("Files a receipt in the expense tool."))};
    const QList<Anticipation::Site> places{{QStringLiteral("mine_github_com"),
                                            QStringLiteral("GitHub, the user's own (github.com)"),
                                            QStringLiteral("https://github.com/")}};
    const QJsonObject trigger =
        Anticipation::trigger({QStringLiteral("Firefox"), QStringLiteral("Files")},
                              QStringLiteral("Works at Acme as an engineer."), workflows,
                              QStringLiteral("Firefox"), false, places);
    EXPECT_EQ(QString::fromUtf8(Json::pretty(trigger)),
              QString::fromUtf8(Json::pretty(test::jsonObject(goldenTrigger))));
}

TEST(AnticipationTest, QuestionsInOrderForWorkflowsAndInstantActions) {
    const QList<Workflow> one{
        saved(QStringLiteral("w1"), QStringLiteral("Report"), QStringLiteral("Sends it."))};
    struct Case {
        bool workflows;
        bool instant;
        QStringList expected;
    };
    const Case cases[] = {
        {false, false, {"teach", "ready", "stop", "several", "app", "site"}},
        {true, false, {"teach", "workflow", "ready", "stop", "several", "app", "site"}},
        {false, true, {"teach", "instant", "ready", "stop", "several", "app", "site"}},
        {true, true, {"teach", "workflow", "instant", "ready", "stop", "several", "app", "site"}},
    };
    for (const Case& c : cases) {
        const QJsonObject trigger = Anticipation::trigger(
            {}, {}, c.workflows ? one : QList<Workflow>{}, std::nullopt, c.instant, {});
        EXPECT_EQ(names(trigger), c.expected) << c.workflows << c.instant;
        EXPECT_EQ(trigger.value(QStringLiteral("event_type")).toString(),
                  QStringLiteral("session.input_transcript.delta"));
        if (c.instant) {
            EXPECT_EQ(question(trigger, QStringLiteral("instant")), InstantActions::question());
        }
    }
}

TEST(AnticipationTest, ProfileAndFrontAppExtendOnlyTheAppAndSiteInstructions) {
    const QJsonObject plain = Anticipation::trigger({}, {}, {}, std::nullopt, false, {});
    const QString app = instructions(plain, QStringLiteral("app"));
    const QString site = instructions(plain, QStringLiteral("site"));
    EXPECT_TRUE(
        app.startsWith(QStringLiteral("Which installed app will the user's request need open?")));
    EXPECT_TRUE(app.endsWith(QStringLiteral("Choose none when unsure.")));
    EXPECT_TRUE(
        site.endsWith(QStringLiteral("Choose none when unsure or when an app fits better.")));

    const QJsonObject front = Anticipation::trigger({}, {}, {}, QStringLiteral("Files"), false, {});
    EXPECT_EQ(instructions(front, QStringLiteral("app")), app + frontSentence);
    EXPECT_EQ(instructions(front, QStringLiteral("site")), site + frontSentence);
    EXPECT_EQ(instructions(front, QStringLiteral("ready")),
              instructions(plain, QStringLiteral("ready")));

    // The profile is cut to 600 characters, never inside one: the flag at 600 stays whole.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString profile = QString(599, QLatin1Char('a')) + flag + QStringLiteral(" and more");
    const QJsonObject known =
        Anticipation::trigger({}, profile, {}, QStringLiteral("Files"), false, {});
    const QString context =
        QStringLiteral("\nWhat Ixo knows about the user: ") + QString(599, QLatin1Char('a')) + flag;
    EXPECT_EQ(instructions(known, QStringLiteral("app")), app + context + frontSentence);
    EXPECT_EQ(instructions(known, QStringLiteral("site")), site + context + frontSentence);
}

TEST(AnticipationTest, AppAndWorkflowChoices) {
    QList<Workflow> many;
    for (int i = 0; i < 101; ++i)
        many.append(saved(QStringLiteral("w%1").arg(i), QStringLiteral("Flow %1").arg(i),
                          QStringLiteral("Does %1.").arg(i)));
    const QJsonObject trigger = Anticipation::trigger(
        {QStringLiteral("Zed"), QStringLiteral("Files")}, {}, many, std::nullopt, false, {});

    const QJsonArray apps =
        question(trigger, QStringLiteral("app")).value(QStringLiteral("choices")).toArray();
    ASSERT_EQ(apps.size(), 3);
    EXPECT_EQ(apps[0].toObject().value(QStringLiteral("value")).toString(), QStringLiteral("none"));
    // Apps keep the caller's order and carry no description.
    EXPECT_EQ(apps[1].toObject(), (QJsonObject{{QStringLiteral("value"), QStringLiteral("Zed")}}));
    EXPECT_EQ(apps[2].toObject(),
              (QJsonObject{{QStringLiteral("value"), QStringLiteral("Files")}}));

    const QJsonArray flows =
        question(trigger, QStringLiteral("workflow")).value(QStringLiteral("choices")).toArray();
    ASSERT_EQ(flows.size(), 101); // "none" and the first 100
    EXPECT_EQ(flows[100].toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("w99"));
    EXPECT_EQ(flows[1].toObject().value(QStringLiteral("description")).toString(),
              QStringLiteral("Flow 0: Does 0."));
}

TEST(AnticipationTest, OwnPlacesComeFirstAndCoverTableSitesOnTheirHost) {
    const QString ownSites = QStringLiteral(" Choices marked “the user's own”");
    QStringList table;
    for (const auto& site : Anticipation::sites())
        table.append(site.id);

    struct Case {
        const char* name;
        QString placeUrl;
        QStringList removed;
    };
    const Case cases[] = {
        {"same host", QStringLiteral("https://mail.google.com/mail/u/0/"), {"gmail"}},
        {"same host, other case", QStringLiteral("https://GitHub.com/acme/site"), {"github"}},
        {"www on both sides", QStringLiteral("https://www.youtube.com/feed"), {"youtube"}},
        {"sub-domain of a www table host", QStringLiteral("https://m.youtube.com/"), {"youtube"}},
        {"sub-domain of a dashboard",
         QStringLiteral("https://en.wikipedia.org/wiki/Tea"),
         {"wikipedia"}},
        {"sibling host", QStringLiteral("https://calendar.google.com/"), {"google_calendar"}},
        {"parent domain", QStringLiteral("https://google.com/"), {}},
        {"sibling of a dashboard host", QStringLiteral("https://stripe.com/pricing"), {}},
        {"suffix that is no sub-domain", QStringLiteral("https://notgithub.com/"), {}},
        {"no host", QStringLiteral("not an address"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject trigger = Anticipation::trigger(
            {}, {}, {}, std::nullopt, false, {place(QStringLiteral("mine"), c.placeUrl)});
        QStringList expected{QStringLiteral("none"), QStringLiteral("mine")};
        for (const QString& id : table)
            if (!c.removed.contains(id)) expected.append(id);
        const QJsonObject site = question(trigger, QStringLiteral("site"));
        EXPECT_EQ(values(site), expected);
        EXPECT_TRUE(site.value(QStringLiteral("instructions")).toString().contains(ownSites));
    }
    // Without places the whole table follows "none", and the own-sites sentence is left out.
    const QJsonObject none = Anticipation::trigger({}, {}, {}, std::nullopt, false, {});
    EXPECT_EQ(values(question(none, QStringLiteral("site"))),
              QStringList{QStringLiteral("none")} + table);
    EXPECT_FALSE(instructions(none, QStringLiteral("site")).contains(ownSites));
}

TEST(AnticipationTest, TableSitesAreSixteenHttpsAddresses) {
    const auto& table = Anticipation::sites();
    ASSERT_EQ(table.size(), 16);
    QStringList ids;
    for (const auto& site : table) {
        const QUrl url(site.url);
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << site.url.toStdString();
        EXPECT_FALSE(url.host().isEmpty()) << site.url.toStdString();
        EXPECT_FALSE(ids.contains(site.id)) << site.id.toStdString();
        ids.append(site.id);
    }
    EXPECT_EQ(ids.first(), QStringLiteral("gmail"));
    EXPECT_EQ(ids.last(), QStringLiteral("wikipedia"));
}

// ---- Reading decisions ----------------------------------------------------------------------

TEST(AnticipationTest, ReadIgnoresWhatIsNoDecisionOnTheUsersWords) {
    const char* const events[] = {
        R"({"type": "decision.event", "source_event_type": "session.output_transcript.delta",
            "event": {"decision": {"answers": [{"name": "ready", "probability": 0.9}]}}})",
        R"({"type": "session.input_transcript.delta", "source_event_type": "session.input_transcript.delta",
            "event": {"decision": {"answers": []}}})",
        R"({"type": "decision.event", "event": {"decision": {"answers": []}}})",
        R"({"type": "decision.event", "source_event_type": "session.input_transcript.delta"})",
        R"({"type": "decision.event", "source_event_type": "session.input_transcript.delta",
            "event": {"decision": []}})",
        R"({"type": "decision.event", "source_event_type": "session.input_transcript.delta",
            "event": {"decision": {"answers": {"name": "ready"}}}})",
    };
    for (const char* json : events)
        EXPECT_EQ(Anticipation::read(test::jsonObject(json)), std::nullopt) << json;
}

TEST(AnticipationTest, ReadTakesEachAnswerByName) {
    const auto read = Anticipation::read(test::jsonObject(R"({
        "type": "decision.event", "source_event_type": "session.input_transcript.delta",
        "event": {"decision": {"answers": [
            {"name": "ready", "probability": 0.2},
            {"name": "ready", "probability": 0.85},
            {"name": "stop", "probability": "high"},
            {"name": "several"},
            {"name": "teach", "probability": 0.3},
            {"probability": 1},
            "damaged",
            {"name": "mood", "probability": 1},
            {"name": "app", "choice": "none", "confidence": 0.9},
            {"name": "site", "choice": "github", "confidence": 0.7},
            {"name": "site", "choice": "none", "confidence": 0.95},
            {"name": "site", "confidence": 0.1},
            {"name": "workflow", "choice": "w1"},
            {"name": "instant", "choice": "new_tab", "confidence": 0.4},
            {"name": "instant", "choice": "reload", "confidence": 0.8}
        ]}}})"));
    ASSERT_TRUE(read);
    Anticipation::Read expected;
    expected.ready = 0.85;                    // a later answer overwrites an earlier one
    expected.teach = 0.3;                     // stop and several: not a number, missing
    expected.site = QStringLiteral("github"); // "none" and a missing choice keep it
    expected.siteConfidence = 0.7;
    expected.workflow = QStringLiteral("w1");
    expected.instant = QStringLiteral("reload");
    expected.instantConfidence = 0.8;
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(read->app, std::nullopt);
    EXPECT_EQ(read->appConfidence, 0);
}

TEST(AnticipationTest, ReadTakesNumbersOutsideZeroToOneAsUnanswered) {
    const auto read = Anticipation::read(test::jsonObject(R"({
        "type": "decision.event", "source_event_type": "session.input_transcript.delta",
        "event": {"decision": {"answers": [
            {"name": "ready", "probability": 2},
            {"name": "stop", "probability": -1e308},
            {"name": "several", "probability": 1e308},
            {"name": "teach", "probability": 1},
            {"name": "app", "choice": "Files", "confidence": 1.5},
            {"name": "instant", "choice": "reload", "confidence": -0.1},
            {"name": "site", "choice": "github", "confidence": 0}
        ]}}})"));
    ASSERT_TRUE(read);
    Anticipation::Read expected;
    expected.teach = 1;
    expected.app = QStringLiteral("Files"); // the choice stands; its confidence does not
    expected.instant = QStringLiteral("reload");
    expected.site = QStringLiteral("github");
    EXPECT_EQ(*read, expected);
}

// ---- Sites for an id --------------------------------------------------------------------------

TEST(AnticipationTest, SiteForAnIdPrefersTheUsersOwn) {
    OwnPlaces places;
    places.own = {place(QStringLiteral("mine_acme_com"), QStringLiteral("https://acme.com/")),
                  {QStringLiteral("github"), QStringLiteral("The user's GitHub"),
                   QStringLiteral("https://github.example/")}};
    EXPECT_EQ(Anticipation::site(QStringLiteral("mine_acme_com"), &places), places.own[0]);
    EXPECT_EQ(Anticipation::site(QStringLiteral("github"), &places), places.own[1]);
    EXPECT_EQ(Anticipation::site(QStringLiteral("github"), nullptr)->url,
              QStringLiteral("https://github.com/"));
    EXPECT_EQ(Anticipation::site(QStringLiteral("wikipedia"), &places)->title,
              QStringLiteral("Wikipedia"));
    EXPECT_EQ(Anticipation::site(QStringLiteral("mine_acme_com"), nullptr), std::nullopt);
    EXPECT_EQ(Anticipation::site(QStringLiteral("none"), &places), std::nullopt);
}

// ---- Installed applications -------------------------------------------------------------------

class InstalledAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(user.isValid() && system.isValid());
        entry(user, "files.desktop", "Files");
        entry(system, "calc.desktop", "Calculator");
        entry(system, "calc-copy.desktop", "Calculator");
        entry(system, "firefox-esr.desktop", "Firefox ESR");
        entry(system, "zed.desktop", "Zed");
        entry(system, "kde/konsole.desktop", "Konsole");
        entry(system, "ixo.desktop", "Ixo");
        entry(system, "ixo-remove.desktop", "UnInstall Ixo");
        entry(system, "helper.desktop", "Helper UNINSTALLER");
        entry(system, "daemon.desktop", "Settings Daemon", "NoDisplay=true\n");
        entry(system, "link.desktop", "Home Page", "", "Link");
        entry(system, "maps.desktop", "Maps");
        entry(user, "maps.desktop", "Maps", "Hidden=true\n");
        folders = {user.path(), system.path()};
    }

    static void entry(const QTemporaryDir& dir, const char* file, const char* name,
                      const char* extra = "", const char* type = "Application") {
        const QString path = dir.filePath(QString::fromUtf8(file));
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("[Desktop Entry]\nType=") + type + "\nName=" + name + "\n" + extra);
    }

    QTemporaryDir user, system;
    QStringList folders;
};

TEST_F(InstalledAppsTest, RunningOnesFirstThenTheRestAscending) {
    struct Case {
        const char* name;
        int limit;
        QStringList running;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing runs", 100, {}, {"Calculator", "Files", "Firefox ESR", "Konsole", "Zed"}},
        {"one runs, limit 2", 2, {"Konsole"}, {"Konsole", "Calculator"}},
        {"running order, each once, installed only",
         4,
         {"Zed", "Not Installed", "Settings Daemon", "Zed", "Files"},
         {"Zed", "Files", "Calculator", "Firefox ESR"}},
        {"never this program or an uninstaller",
         100,
         {"Ixo", "UnInstall Ixo", "Maps", "Files"},
         {"Files", "Calculator", "Firefox ESR", "Konsole", "Zed"}},
        {"no room", 0, {"Zed"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Anticipation::installedApps(c.limit, folders, c.running), c.expected) << c.name;
}

// ---- In the conversation's configuration ------------------------------------------------------

namespace ixo::test {

class AnticipationInConversation : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        // The desktop's applications as its snapshot last saw them; no window is open.
        install("alpha", "Alpha");
    }
    void TearDown() override { assistant.reset(); }

    // The snapshot's next look finds one more application.
    void install(const char*, const char* name) {
        desktop->state.applications.append(QString::fromUtf8(name));
    }

    // The trigger of the configuration of one new conversation, which then ends.
    QJsonObject converse() {
        auto transport = std::make_shared<ScriptedTransport>();
        sockets->recording = transport;
        assistant->begin(QStringLiteral("open my mail"));
        EXPECT_TRUE(waitUntil([&] { return !assistant->isOpening(); }));
        assistant->end(QStringLiteral("test"));
        settle(1);
        if (transport->starts.size() != 1) {
            ADD_FAILURE() << "no configuration was sent";
            return {};
        }
        const QJsonArray triggers =
            transport->starts[0].value(QStringLiteral("triggers")).toArray();
        EXPECT_EQ(triggers.size(), 1);
        return triggers.at(0).toObject();
    }

    Profile memory;
    Saved workflows;
    OwnPlaces places;
};

TEST_F(AnticipationInConversation, ConfigurationCarriesTheDecisionsAndKeepsTheAppsTenMinutes) {
    memory.text = QStringLiteral("Works at Acme.");
    workflows.list = {saved(QStringLiteral("expense_report"), QStringLiteral("Expense report"),
                            QStringLiteral("Files it."))};
    places.own = {place(QStringLiteral("mine_acme_com"), QStringLiteral("https://acme.com/"))};
    Conversation::Services services = this->services();
    services.knowledge.memory = &memory;
    services.knowledge.workflows = &workflows;
    services.knowledge.places = &places;
    services.knowledge.frontApp = [] { return std::optional<QString>(QStringLiteral("Files")); };
    assistant = recording(services);
    settings->setInstantActions(true);
    signIn();

    const QJsonObject first = converse();
    EXPECT_EQ(first.value(QStringLiteral("type")).toString(), QStringLiteral("decisions"));
    EXPECT_EQ(names(first), (QStringList{"teach", "workflow", "instant", "ready", "stop", "several",
                                         "app", "site"}));
    EXPECT_EQ(values(question(first, QStringLiteral("app"))), (QStringList{"none", "Alpha"}));
    EXPECT_EQ(values(question(first, QStringLiteral("workflow"))),
              (QStringList{"none", "expense_report"}));
    EXPECT_EQ(values(question(first, QStringLiteral("site"))).mid(0, 3),
              (QStringList{"none", "mine_acme_com", "gmail"}));
    EXPECT_EQ(places.askedFor, 30);
    const QString app = instructions(first, QStringLiteral("app"));
    EXPECT_TRUE(app.contains(QStringLiteral("What Ixo knows about the user: Works at Acme.")));
    EXPECT_TRUE(app.endsWith(frontSentence));

    // A new application shows up only once the list is ten minutes old; the setting is read
    // at every start.
    install("beta", "Beta");
    settings->setInstantActions(false);
    settle(500);
    const QJsonObject second = converse();
    EXPECT_EQ(values(question(second, QStringLiteral("app"))), (QStringList{"none", "Alpha"}));
    EXPECT_FALSE(names(second).contains(QStringLiteral("instant")));
    settle(100);
    EXPECT_EQ(values(question(converse(), QStringLiteral("app"))),
              (QStringList{"none", "Alpha", "Beta"}));
}

TEST_F(AnticipationInConversation, AbsentStoresLeaveTheirChoicesOut) {
    signIn();
    const QJsonObject trigger = converse();
    EXPECT_EQ(names(trigger), (QStringList{"teach", "ready", "stop", "several", "app", "site"}));
    EXPECT_FALSE(
        instructions(trigger, QStringLiteral("app")).contains(QStringLiteral("What Ixo knows")));
    EXPECT_EQ(values(question(trigger, QStringLiteral("site"))).size(), 17);
}

} // namespace ixo::test

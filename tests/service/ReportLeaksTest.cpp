// What a problem report uploads after a whole conversation: the user's words, an instant read,
// a teaching request, a delegated task whose tools open an address with a query, ask for an app
// by name and remember a fact, the task's result, a tool name the model made up, a parallel run
// (its agents' goals and app, their models' words, made-up tools and actions, and results), the
// voice model's answer and a backend error, all through the real conversation on a scripted
// transport. The report of that log is made
// and uploaded to the fake backend; no uploaded body may hold any of the planted words, the
// home folder or the login.
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"
#include "service/ReportUploader.h"

#include "account/IxoService.h"
#include "agent/ScriptedSession.h"
#include "assistant/ConversationFixture.h"
#include "base/Reporter.h"
#include "knowledge/ConversationWorkflows.h"
#include "support/FakeBackend.h"
#include "support/FakeDesktop.h"
#include "support/FakeDesktopWindows.h"
#include "support/TestServices.h"

#include <QDir>
#include <QJsonDocument>

using namespace ixo;
using namespace ixo::test;

namespace {

const QString reportsRoute = QStringLiteral("rest/v1/app_reports");

// A teaching recorder that takes every tool and records nothing.
class QuietWorkflows final : public ConversationWorkflows {
public:
    bool isBusy() const override { return false; }
    void sessionEnded() override {}
    QCoro::Task<std::optional<QString>> handle(QString, QJsonObject) override {
        co_return std::nullopt;
    }
    bool isRecording() const override { return false; }
};

QJsonObject decided(const QString& source, QJsonArray answers) {
    return event(
        QStringLiteral("decision.event"),
        {{QStringLiteral("source_event_type"), QStringLiteral("session.input_transcript.delta")},
         {QStringLiteral("source_event_id"), source},
         {QStringLiteral("event"),
          QJsonObject{
              {QStringLiteral("decision"), QJsonObject{{QStringLiteral("answers"), answers}}}}}});
}

QJsonObject answer(const QString& name, double probability) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("probability"), probability}};
}

QJsonObject backendEvent(const QString& task, const QJsonObject& inner) {
    return event(QStringLiteral("response.event"),
                 {{QStringLiteral("delegation_id"), task}, {QStringLiteral("event"), inner}});
}

QJsonObject toolCall(const QString& callId, const QString& name, const QJsonObject& args) {
    return event(
        QStringLiteral("response.output_item.done"),
        {{QStringLiteral("item"),
          QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call")},
                      {QStringLiteral("call_id"), callId},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("arguments"),
                       QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))}}}});
}

QJsonObject modelMessage(const QString& text) {
    return event(QStringLiteral("response.output_item.done"),
                 {{QStringLiteral("item"),
                   QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                               {QStringLiteral("content"),
                                QJsonArray{QJsonObject{
                                    {QStringLiteral("type"), QStringLiteral("output_text")},
                                    {QStringLiteral("text"), text}}}}}}});
}

class ReportLeaksTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        IxoService::use(loopbackServices(backend));
        backend.on("POST", reportsRoute, FakeBackend::Reply::empty(201));
        signIn();
        settings->setInstantActions(true);
        tools->parts().openUrlWithDefaultApp = [](const QUrl&) { return true; };
        tools->parts().applicationFolders = {folder.filePath(QStringLiteral("no-applications"))};

        Reporter::setTesting(false);
        Reports::ProblemReporter::Config config;
        config.support = AppPaths::support();
        config.captureStandardError = false;
        config.watchdogLimit = 3600;
        reporter = std::make_unique<Reports::ProblemReporter>(config, account);
        reporter->start();

        Conversation::Services given = services();
        given.workflows = &workflows;
        // A screen for the parallel agents, and their sessions, each made of the next script.
        given.poster = poster;
        given.grabber = screen;
        given.windows = std::make_shared<FakeDesktopWindows>();
        given.workArea = [] { return std::optional<QRectF>(QRectF(0, 0, 1000, 500)); };
        given.agentSessions = [this](const QString&, const QString&,
                                     const QJsonArray&) -> std::shared_ptr<ComputerSession> {
            if (agentScripts.isEmpty()) return nullptr;
            return std::make_shared<ScriptedSession>(agentScripts.takeFirst());
        };
        controller = std::make_unique<Conversation>(given);
        live = startScripted(controller.get());
    }
    void TearDown() override {
        screen->release();
        controller.reset();
        reporter.reset();
        Reporter::setTesting(true);
    }

    void say(const QString& words, const QString& id, QJsonArray answers) {
        live->play(userDelta(words, id));
        settle(0.05);
        live->play(decided(id, std::move(answers)));
        settle(0.05);
    }
    void fromBackend(const QString& task, const QJsonObject& inner) {
        live->play(backendEvent(task, inner));
        settle(0.05);
    }
    // Lets `s` seconds pass in steps, with a moment of real time for the workers at each.
    void pass(double s) {
        for (double t = 0; t < s; t += 0.25) {
            settle(0.25);
            QCoreApplication::processEvents();
        }
    }

    // Lets virtual time pass in small steps until `done`, with real time for the capture thread.
    void passUntil(const std::function<bool()>& done, double limitSeconds = 60) {
        for (double t = 0; t < limitSeconds && !done(); t += 0.01) {
            settle(0.01);
            if (!done()) waitUntil(done, 2);
        }
    }

    FakeBackend backend;
    QuietWorkflows workflows;
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<PlainDesktop> screen = std::make_shared<PlainDesktop>();
    QList<QList<ScriptedSession::Step>> agentScripts;
    std::unique_ptr<Reports::ProblemReporter> reporter;
    std::unique_ptr<Conversation> controller;
    std::shared_ptr<ScriptedLive> live;
};

} // namespace

TEST_F(ReportLeaksTest, AnUploadedReportHoldsNothingOfTheConversation) {
    // Made-up words, each planted in one place where outside text meets the log.
    const QStringList planted{
        QStringLiteral("quendrick"),    // the user's words
        QStringLiteral("flimwort"),     // the voice model's answer
        QStringLiteral("brontide"),     // a teaching request
        QStringLiteral("vexmoor7731"),  // a query value of an opened address
        QStringLiteral("Gribbleworks"), // an app asked for by name
        QStringLiteral("snorkelpine"),  // a fact to remember
        QStringLiteral("tessarine"),    // the task's result
        QStringLiteral("kravitzel"),    // the body of a backend error
        QStringLiteral("glimmerfax"),   // a tool name the voice model made up
        QStringLiteral("Wumpusview"),   // a parallel agent's app
        QStringLiteral("plinkerton"),   // a parallel agent's goal
        QStringLiteral("zindleberry"),  // a parallel agent's model, as it acts
        QStringLiteral("frobnicate"),   // a tool name a parallel agent's model made up
        QStringLiteral("moonwalkish"),  // an action type a parallel agent's model made up
        QStringLiteral("snickerwhist"), // a parallel agent's result
        QStringLiteral("quaffleburr"),  // the other agent's result
    };

    say(QStringLiteral("open the ledger for quendrick"), QStringLiteral("w1"),
        {answer(QStringLiteral("ready"), 0.95)});
    live->play(assistantDelta(QStringLiteral("Sure, flimwort is on it.")));
    pass(2);

    const QString task = QStringLiteral("task_leak1");
    live->play(handOff(task));
    settle(0.1);
    fromBackend(task, event(QStringLiteral("response.created")));
    fromBackend(task, toolCall(QStringLiteral("f1"), QStringLiteral("open_url"),
                               {{QStringLiteral("url"),
                                 QStringLiteral("https://bank.example/pay?acct=vexmoor7731")}}));
    fromBackend(task, toolCall(QStringLiteral("f2"), QStringLiteral("open_app"),
                               {{QStringLiteral("name"), QStringLiteral("Gribbleworks")}}));
    fromBackend(task,
                toolCall(QStringLiteral("f3"), QStringLiteral("remember"),
                         {{QStringLiteral("fact"), QStringLiteral("snorkelpine is the code")}}));
    fromBackend(task, event(QStringLiteral("response.completed")));
    pass(2);
    fromBackend(task, event(QStringLiteral("response.created")));
    fromBackend(task, modelMessage(QStringLiteral("I typed tessarine into the form.")));
    fromBackend(task, event(QStringLiteral("response.completed")));
    pass(2);

    // A second task: a tool nobody offered, then two agents side by side.
    const QString parallel = QStringLiteral("task_leak2");
    const QJsonObject click{{QStringLiteral("type"), QStringLiteral("click")},
                            {QStringLiteral("x"), 5},
                            {QStringLiteral("y"), 5}};
    agentScripts = {
        {{AgentTurn{{AgentCall::act(QStringLiteral("a1"), {click})},
                    QStringLiteral("Opening the zindleberry ledger"),
                    {}},
          std::nullopt},
         {AgentTurn{
              {AgentCall::function(QStringLiteral("a2"), QStringLiteral("frobnicate_all"), {})},
              {},
              {}},
          std::nullopt},
         {AgentTurn{{}, QStringLiteral("Found snickerwhist on page two."), {}}, std::nullopt}},
        {{AgentTurn{{AgentCall::act(
                        QStringLiteral("b1"),
                        {QJsonObject{{QStringLiteral("type"), QStringLiteral("moonwalkish")}}})},
                    {},
                    {}},
          std::nullopt},
         {AgentTurn{{}, QStringLiteral("The fare is quaffleburr."), {}}, std::nullopt}},
    };
    live->play(handOff(parallel));
    settle(0.1);
    fromBackend(parallel, event(QStringLiteral("response.created")));
    fromBackend(parallel, toolCall(QStringLiteral("f4"), QStringLiteral("glimmerfax_sync"), {}));
    fromBackend(
        parallel,
        toolCall(QStringLiteral("f5"), QStringLiteral("run_parallel"),
                 {{QStringLiteral("tasks"),
                   QJsonArray{QJsonObject{{QStringLiteral("goal"),
                                           QStringLiteral("Open the invoice in Wumpusview")},
                                          {QStringLiteral("app"), QStringLiteral("Wumpusview")}},
                              QJsonObject{{QStringLiteral("goal"),
                                           QStringLiteral("Check plinkerton fares")}}}}}));
    passUntil([&] { return answerTo(*live, QStringLiteral("f5")).has_value(); });
    ASSERT_TRUE(answerTo(*live, QStringLiteral("f5")).has_value()) << "the parallel run ends";
    fromBackend(parallel, event(QStringLiteral("response.completed")));
    pass(2);

    say(QStringLiteral(" now watch me file the brontide report"), QStringLiteral("w2"),
        {answer(QStringLiteral("teach"), 0.95)});
    pass(2);

    live->play(event(QStringLiteral("error"),
                     {{QStringLiteral("error"),
                       QJsonObject{{QStringLiteral("code"), QStringLiteral("server_error")},
                                   {QStringLiteral("message"),
                                    QStringLiteral("upstream refused kravitzel")}}}}));
    pass(2);

    // Every planted word reached the log: the scenario went through each place.
    const QString log = logText();
    for (const QString& word : planted)
        EXPECT_TRUE(log.contains(word)) << word.toStdString() << " is not in the log:\n"
                                        << log.toStdString();

    // A report of this run's log, filed by an error after everything above is on disk.
    Log::error(QStringLiteral("Leak check: the conversation is over"));
    reporter->store()->queue().drain();
    bool sent = false;
    auto sending = [&]() -> QCoro::Task<void> {
        co_await reporter->uploader().send();
        sent = true;
    };
    auto upload = sending();
    ASSERT_TRUE(waitUntil([&] { return sent; }, 30000));

    const QList<FakeBackend::Request> uploads = backend.requestsTo(reportsRoute);
    ASSERT_FALSE(uploads.isEmpty());
    bool tailSeen = false;
    QStringList withheld = planted;
    const Reports::Person& person = Reports::runningPerson();
    for (const QString& home : person.homes)
        withheld << home;
    if (person.login.size() >= 3) withheld << person.login;
    for (const FakeBackend::Request& request : uploads) {
        const QString body = QString::fromUtf8(request.body);
        for (const QString& word : withheld)
            EXPECT_FALSE(body.contains(word))
                << "an uploaded report holds \"" << word.toStdString() << "\":\n"
                << body.toStdString();
        if (body.contains(QStringLiteral("Leak check"))) tailSeen = true;
    }
    EXPECT_TRUE(tailSeen) << "the report of the leak check was not uploaded";
}

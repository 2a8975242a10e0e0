// The teaching and workflow tools as a conversation calls them: each tool's answer and fixed
// texts, the recorder opened and closed, the write-up on the fake backend with its fallback
// model, what the user hears, the drafting list and the last error, and a session whose
// conversation ends while teaching.
#include "knowledge/WorkflowCoordinator.h"

#include "agent/RelayHarness.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/KnowledgeFiles.h"
#include "knowledge/WorkflowReplies.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktopSnapshot.h"
#include "support/LogFile.h"
#include "support/RecorderScreenshots.h"
#include "support/ScriptedInputWatch.h"
#include "support/WorkerGate.h"
#include "support/WriteOutcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeAccessibilityTree;
using test::FakeRelay;
using Reply = test::FakeBackend::Reply;

namespace {

constexpr qint64 mailAppPid = 4242;

const QString configuredModel = QStringLiteral("gpt-6.1-sol");
const QString recordingTell = QStringLiteral(
    "You're recording. Tell the user, in one short sentence, that you're watching and they can "
    "either do it themselves or tell you each step, and to say \u201Cthat's it\u201D when "
    "they're done.");
const QString alreadyTell =
    QStringLiteral("You're already recording. Carry on with the user's next step.");
const QString savingTell =
    QStringLiteral("Tell the user in one short sentence that you're writing the workflow up now "
                   "and will confirm in a few seconds.");
const QString notTeaching = QStringLiteral("Not teaching right now.");
const QString nothingRecorded = QStringLiteral(
    "Nothing was recorded, so there's nothing to save. Ask the user to show you the steps.");

QString teachingNote(const QString& title) {
    return QStringLiteral("Teaching mode is on: the user is showing Ixo how to \u201C") + title +
           QStringLiteral(
               "\u201D. Ixo is recording.\nThey may do steps themselves while describing them "
               "(\u201Cnow I click\u2026\u201D); then just acknowledge briefly and don't delegate. "
               "When they ask Ixo to do a step (\u201Cclick\u2026\u201D, \u201Cgo to\u2026\u201D, "
               "\u201Ctype\u2026\u201D), generate <|SpawnThinking|> as usual. When they say "
               "they're done (\u201Cthat's it\u201D, \u201Csave it\u201D), generate "
               "<|SpawnThinking|> so it can be saved.");
}

using test::stubShot;

// Answers one tool of its own, as the routines' and automations' will; `asked` counts calls.
QCoro::Task<std::optional<QString>> ownTool(QString name, std::shared_ptr<int> asked) {
    ++*asked;
    if (name != QLatin1String("dismiss_routine")) co_return std::nullopt;
    co_return WorkflowCoordinator::result({{"dismissed", true}});
}

Workflow workflow(const QString& id, const QString& name, const QString& summary,
                  QList<WorkflowInput> inputs = {}) {
    Workflow made;
    made.id = id;
    made.name = name;
    made.summary = summary;
    made.inputs = std::move(inputs);
    made.steps = {WorkflowStep{"s1", "Open " + name, {}, "", "", false}};
    return made;
}

// A Mail window with a Send button; the recorder watches scripted input and takes stub
// screenshots; the coordinator's callbacks are recorded.
class WorkflowCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.signedIn);
        tree = std::make_shared<FakeAccessibilityTree>();
        const auto mail = tree->addApplication(QStringLiteral("Mail"), mailAppPid,
                                               QStringLiteral("/usr/bin/mail"));
        const auto window = tree->add(mail, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        FakeAccessibilityTree::setFrame(window, QRectF(0, 0, 1200, 800));
        mail->focusedWindow = window;
        const auto send = tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Send"));
        FakeAccessibilityTree::setFrame(send, QRectF(800, 400, 100, 40));
        desktop->setFront(QStringLiteral("Mail"), QStringLiteral("Inbox"), mailAppPid);
        screen = QImage(400, 250, QImage::Format_RGB32);
        screen.fill(Qt::white);
        make();
    }

    void TearDown() override {
        coordinator.reset();
        tree->drain();
        Log::flush();
    }

    void make() {
        WorkflowCoordinator::Parts parts;
        parts.store = &store;
        parts.account = &env.account;
        parts.model = [this] { return model; };
        parts.recorder.input = input;
        parts.recorder.ax = std::make_shared<AX>(tree);
        parts.recorder.desktop = desktop;
        parts.recorder.capture = [this] { return stubShot(screen); };
        parts.recorder.ownPid = 777;
        parts.tools = {[asked = toolCalls](QString name, QJsonObject) {
            return ownTool(std::move(name), asked);
        }};
        coordinator = std::make_unique<WorkflowCoordinator>(std::move(parts));
        coordinator->say = [this](const QString& text) { said.append(text); };
        coordinator->tellLive = [this](const QString& text) { notes.append(text); };
        coordinator->teachingChanged = [this](bool on) { changes.append(on); };
        coordinator->transcriptSince = [this](const QDateTime& from) {
            QList<ConversationWorkflows::TranscriptLine> since;
            for (const auto& line : transcript)
                if (line.at >= from) since.append(line);
            return since;
        };
        QObject::connect(coordinator.get(), &WorkflowCoordinator::writeUpEnded,
                         [this](const QString&, bool saved) { ended.append(saved); });
        QObject::connect(&coordinator->recorder(), &WorkflowRecorder::frameWritten,
                         [this](const QString&, bool ok) { frames += ok ? 1 : 0; });
    }

    std::optional<QJsonObject> call(const QString& name, const QJsonObject& args = {}) {
        const std::optional<QString> text = coordinator->answer(name, args);
        if (!text) return std::nullopt;
        // Compact, with slashes as they are.
        EXPECT_FALSE(text->contains(QLatin1Char('\n'))) << text->toStdString();
        EXPECT_FALSE(text->contains(QStringLiteral("\\/"))) << text->toStdString();
        return QJsonDocument::fromJson(text->toUtf8()).object();
    }

    // A call as the conversation makes it, answered when its task ends.
    std::optional<QJsonObject> handled(const QString& name, const QJsonObject& args = {}) {
        const auto outcome = test::finish(coordinator->handle(name, args));
        EXPECT_TRUE(outcome.value) << outcome.what();
        if (!outcome.value || !*outcome.value) return std::nullopt;
        return QJsonDocument::fromJson((*outcome.value)->toUtf8()).object();
    }

    static QJsonObject failure(const QString& message) {
        return QJsonObject{{"ok", false}, {"error", message}};
    }

    // A click on the Send button, recorded with its element and frame.
    void clickSend() {
        const int before = frames;
        InputEvent event =
            test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, QPointF(850, 420));
        event.button = 1;
        input->send(event);
        for (int round = 0; round < 40 && coordinator->recorder().pendingInput() > 0; ++round)
            if (!test::waitUntil([&] { return coordinator->recorder().pendingInput() == 0; }, 300))
                env.clock.advance(WorkflowRecorder::focusSettle);
        ASSERT_EQ(coordinator->recorder().pendingInput(), 0u);
        ASSERT_TRUE(test::waitUntil([&] { return frames > before; }, 10000));
    }

    // Opens a recording with one click in it.
    void teach(const QString& title) {
        const auto started = call("start_teaching", {{"name", title}});
        ASSERT_TRUE(started && started->value("ok").toBool());
        ASSERT_TRUE(test::waitUntil([&] { return frames > 0; }, 10000)); // the starting screen
        clickSend();
    }

    bool writtenUp(qsizetype count = 1) {
        return test::waitUntil([&] { return ended.size() >= count; }, 20000);
    }

    QString workflowsFolder() const { return env.folder.filePath(QStringLiteral("Workflows")); }
    QList<QJsonObject> sent() const { return env.fake.bodies(FakeRelay::openAI); }

    test::LoopbackRelay env;
    FileWorkflowStore store{env.folder.path()};
    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<test::ScriptedInputWatch> input = std::make_shared<test::ScriptedInputWatch>();
    std::shared_ptr<test::FakeDesktopSnapshot> desktop =
        std::make_shared<test::FakeDesktopSnapshot>();
    QImage screen;
    std::shared_ptr<int> toolCalls = std::make_shared<int>(0);
    QString model = configuredModel;
    QList<ConversationWorkflows::TranscriptLine> transcript;
    std::unique_ptr<WorkflowCoordinator> coordinator;

    QStringList said;
    QStringList notes;
    QList<bool> changes;
    QList<bool> ended;
    int frames = 0;
};

} // namespace

// ---- Result texts and dispatch ------------------------------------------------------------------

TEST_F(WorkflowCoordinatorTest, ResultsAreCompactJsonWithOkAndErrorsHoldNothingElse) {
    const QString done =
        WorkflowCoordinator::result({{"ok", false}, {"url", "https://a.example/b"}, {"n", 2}});
    EXPECT_EQ(done, QStringLiteral(R"({"n":2,"ok":true,"url":"https://a.example/b"})"));
    EXPECT_EQ(WorkflowCoordinator::error(QStringLiteral("Can't open \u201Ca/b\u201D")),
              QStringLiteral("{\"error\":\"Can't open \u201Ca/b\u201D\",\"ok\":false}"));
}

TEST_F(WorkflowCoordinatorTest, OtherToolsAreOfferedFirstAndUnknownOnesGetNoAnswer) {
    const auto handled = [&](const QString& name) -> std::optional<QJsonObject> {
        const auto outcome = test::finish(coordinator->handle(name, QJsonObject()));
        EXPECT_TRUE(outcome.value) << outcome.what();
        if (!outcome.value || !*outcome.value) return std::nullopt;
        return QJsonDocument::fromJson((*outcome.value)->toUtf8()).object();
    };
    EXPECT_EQ(handled("dismiss_routine"), (QJsonObject{{"ok", true}, {"dismissed", true}}));
    // The other part is asked first, then the coordinator's own tools answer.
    EXPECT_EQ(handled("cancel_teaching"), failure(notTeaching));
    EXPECT_EQ(*toolCalls, 2);
    for (const char* name : {"open_url", "Start_teaching", "start_teaching ", ""}) {
        EXPECT_FALSE(handled(name)) << name;
        EXPECT_FALSE(call(name)) << name;
    }
}

// ---- Teaching -----------------------------------------------------------------------------------

TEST_F(WorkflowCoordinatorTest, TheTeachingToolsAnswerWithTheirFixedTexts) {
    struct Step {
        const char* what;
        const char* tool;
        QJsonObject args;
        QJsonObject answer;
        QStringList notes;   // told to the voice model by this call
        QList<bool> changes; // teaching on or off by this call
    };
    const std::vector<Step> steps = {
        {"finish while idle", "finish_teaching", {}, failure(notTeaching), {}, {}},
        {"cancel while idle", "cancel_teaching", {}, failure(notTeaching), {}, {}},
        {"start without a name",
         "start_teaching",
         {},
         {{"ok", true},
          {"recording", true},
          {"title", "New workflow"},
          {"tell_user", recordingTell}},
         {teachingNote("New workflow")},
         {true}},
        {"start again with a name renames",
         "start_teaching",
         {{"name", "Pay the invoice"}},
         {{"ok", true},
          {"recording", true},
          {"title", "Pay the invoice"},
          {"tell_user", alreadyTell}},
         {},
         {}},
        {"start again with the default name keeps the title",
         "start_teaching",
         {{"name", "New workflow"}},
         {{"ok", true},
          {"recording", true},
          {"title", "Pay the invoice"},
          {"tell_user", alreadyTell}},
         {},
         {}},
        {"start again with an empty name keeps the title",
         "start_teaching",
         {{"name", ""}},
         {{"ok", true},
          {"recording", true},
          {"title", "Pay the invoice"},
          {"tell_user", alreadyTell}},
         {},
         {}},
        {"a name that is no text counts as none",
         "start_teaching",
         {{"name", 12}},
         {{"ok", true},
          {"recording", true},
          {"title", "Pay the invoice"},
          {"tell_user", alreadyTell}},
         {},
         {}},
        {"cancel", "cancel_teaching", {}, {{"ok", true}, {"cancelled", true}}, {}, {false}},
        {"cancel again", "cancel_teaching", {}, failure(notTeaching), {}, {}},
        {"start with an empty name",
         "start_teaching",
         {{"name", ""}},
         {{"ok", true}, {"recording", true}, {"title", ""}, {"tell_user", recordingTell}},
         {teachingNote("")},
         {true}},
        {"finish with nothing done but speech and screens",
         "finish_teaching",
         {{"name", "Something"}},
         failure(nothingRecorded),
         {},
         {false}},
    };
    transcript.append({"user", "I'll show you how", Clock::now().addSecs(1)});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        notes.clear();
        changes.clear();
        EXPECT_EQ(call(step.tool, step.args), step.answer);
        EXPECT_EQ(notes, step.notes);
        EXPECT_EQ(changes, step.changes);
        if (QLatin1String(step.tool) == QLatin1String("start_teaching")) {
            EXPECT_EQ(coordinator->recorder().current()->title, step.answer.value("title"));
        }
    }
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_TRUE(said.isEmpty());
    // No write-up started, and both recordings' folders are gone.
    EXPECT_TRUE(store.drafting().isEmpty());
    EXPECT_TRUE(sent().isEmpty());
    const QString recordings = store.recordingsDirectory();
    EXPECT_TRUE(test::waitUntil([&] {
        return QDir(recordings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    }));
}

TEST_F(WorkflowCoordinatorTest, TeachingEndToEndSavesTheWorkflowAndSaysSo) {
    env.fake.enqueue(FakeRelay::openAI, test::failing(QStringLiteral("The model is overloaded")));
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer()));

    teach(QStringLiteral("Send the weekly report"));
    coordinator->noteIxo(QStringLiteral("clicked button \u201CWrite\u201D"), std::nullopt);
    transcript.append({"user", "now I press send", Clock::now()});
    transcript.append({"assistant", "Got it.", Clock::now()});
    EXPECT_TRUE(coordinator->isBusy());

    // A name of blanks keeps the recording's title.
    EXPECT_EQ(call("finish_teaching", {{"name", " \t "}}),
              (QJsonObject{
                  {"ok", true}, {"saving", "Send the weekly report"}, {"tell_user", savingTell}}));
    EXPECT_EQ(changes, QList<bool>({true, false}));
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_EQ(store.drafting(), QStringList{"Send the weekly report"});
    EXPECT_TRUE(coordinator->isBusy());
    ASSERT_TRUE(writtenUp());

    EXPECT_EQ(ended, QList<bool>{true});
    EXPECT_TRUE(store.drafting().isEmpty());
    EXPECT_FALSE(store.lastError());
    EXPECT_FALSE(coordinator->isBusy());
    EXPECT_EQ(said, QStringList{
                        "Saved the workflow \u201CSend the weekly report\u201D with 2 steps. Each "
                        "time I'll need: the week of the report, who gets it. Next time just say "
                        "something like \u201Csend the weekly report\u201D."});

    // The configured model, then the fallback, each with the whole session.
    const QList<QJsonObject> bodies = sent();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0].value("model"), configuredModel);
    EXPECT_EQ(bodies[1].value("model"), QLatin1String("gpt-6.1-terra"));
    EXPECT_EQ(bodies[0].value("input"), bodies[1].value("input"));
    const QJsonArray content =
        bodies[1].value("input").toArray().first().toObject().value("content").toArray();
    const QString timeline = content.first().toObject().value("text").toString();
    for (const char* line :
         {"User clicked button \u201CSend\u201D in \u201CInbox\u201D (Mail) {button at 850,420}",
          "Ixo clicked button \u201CWrite\u201D", "User said: \u201Cnow I press send\u201D",
          "Ixo said: \u201CGot it.\u201D"})
        EXPECT_TRUE(timeline.contains(QString::fromUtf8(line))) << timeline.toStdString();
    // The starting screen and the click, each captioned and attached.
    EXPECT_EQ(content.size(), 5);

    // One file for it in the workflows folder, reading back as the store holds it.
    const QList<Workflow> saved = store.workflows();
    ASSERT_EQ(saved.size(), 1);
    const QString path =
        workflowsFolder() + QLatin1Char('/') + saved[0].id + QStringLiteral(".json");
    const auto bytes = test::readBytes(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Workflow::fromFileData(*bytes), saved[0]);
    EXPECT_EQ(saved[0].name, QStringLiteral("Send the weekly report"));
    EXPECT_EQ(saved[0].version, 1);
    ASSERT_TRUE(saved[0].recordingID);
    EXPECT_TRUE(QFileInfo::exists(store.recordingsDirectory() + QLatin1Char('/') +
                                  *saved[0].recordingID + QStringLiteral("/recording.json")));

    // The failed try is one error in the log, the success one line.
    const QString log = test::logText();
    EXPECT_EQ(log.count(QStringLiteral("Workflow write-up with gpt-6.1-sol failed: ") +
                        Log::userWordsStart + QStringLiteral("The model is overloaded")),
              1);
    EXPECT_FALSE(log.contains(QStringLiteral("Workflow write-up with gpt-6.1-terra failed")));
    // The title is the user's words: between the marks.
    const QString title = Log::userWords(QStringLiteral("\u201CSend the weekly report\u201D"));
    EXPECT_TRUE(log.contains(QStringLiteral("Writing up workflow ") + title +
                             QStringLiteral(" from 6 events with gpt-6.1-sol")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Saved workflow \u201C") +
                             Log::userWords(QStringLiteral("Send the weekly report")) +
                             QStringLiteral("\u201D (2 steps) in ")));
}

TEST_F(WorkflowCoordinatorTest, WhatTheUserHearsAndTheStoreKeepsAfterEachOutcome) {
    const QString title = QStringLiteral("Weekly report");
    QJsonObject bare = test::draftAnswer(title);
    bare["inputs"] = QJsonArray();
    bare["phrases"] = QJsonArray();
    struct Case {
        const char* what;
        std::vector<Reply> replies;
        bool byTool; // else the conversation ends
        bool saved;
        QStringList said;
        std::optional<QString> lastError;
    };
    const std::vector<Case> cases = {
        {"both models fail",
         {test::failing("first down"), test::failing("second down")},
         true,
         false,
         {"Sorry, I couldn't save that workflow. second down"},
         "Couldn't write up \u201CWeekly report\u201D: second down"},
        {"an answer that is not whole counts as a failure",
         {test::answering(QStringLiteral("{\"name\":\"x\"}")), test::failing("second down")},
         true,
         false,
         {"Sorry, I couldn't save that workflow. second down"},
         "Couldn't write up \u201CWeekly report\u201D: second down"},
        {"no inputs and no phrases",
         {test::answering(bare)},
         true,
         true,
         {"Saved the workflow \u201CWeekly report\u201D with 2 steps."},
         std::nullopt},
        {"the conversation ends: saved without a word",
         {test::answering(bare)},
         false,
         true,
         {},
         std::nullopt},
        {"the conversation ends: a failure shows only in the store",
         {test::failing("first down"), test::failing("second down")},
         false,
         false,
         {},
         "Couldn't write up \u201CWeekly report\u201D: second down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        said.clear();
        ended.clear();
        for (const Reply& reply : c.replies)
            env.fake.enqueue(FakeRelay::openAI, reply);
        teach(title);
        if (c.byTool)
            call("finish_teaching");
        else
            coordinator->sessionEnded();
        EXPECT_FALSE(coordinator->isRecording());
        ASSERT_TRUE(writtenUp());
        EXPECT_EQ(ended, QList<bool>{c.saved});
        EXPECT_TRUE(store.drafting().isEmpty());
        EXPECT_EQ(store.lastError(), c.lastError);
        EXPECT_EQ(said, c.said);
    }
    EXPECT_EQ(env.fake.queued(FakeRelay::openAI), 0);
    // Re-taught under the same name: one workflow, a version up.
    ASSERT_EQ(store.workflows().size(), 1);
    EXPECT_EQ(store.workflows()[0].version, 2);
}

TEST_F(WorkflowCoordinatorTest, AFailedSaveIsAnApologyNotAConfirmation) {
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer()));
    teach(QStringLiteral("Send the weekly report"));
    // The workflows folder becomes a file: nothing can be written into it.
    ASSERT_TRUE(QDir(env.folder.path()).rename("Workflows", "Workflows.moved"));
    ASSERT_TRUE(test::writeBytes(workflowsFolder(), "not a folder"));

    call("finish_teaching");
    ASSERT_TRUE(writtenUp());
    EXPECT_EQ(ended, QList<bool>{false});
    EXPECT_EQ(said, QStringList{"Sorry, I couldn't save that workflow. The workflow's file could "
                                "not be written."});
    EXPECT_EQ(store.lastError(), QStringLiteral("Couldn't write up \u201CSend the weekly "
                                                "report\u201D: The workflow's file could not be "
                                                "written."));
    EXPECT_TRUE(store.drafting().isEmpty());
    EXPECT_TRUE(test::logText().contains(QStringLiteral("not saved")));
}

TEST_F(WorkflowCoordinatorTest, TheSavedWorkflowIsToldOnlyOnceItsFileIsWritten) {
    // With the disk worker, as the program runs: until the file has answered, the write-up
    // stays in the drafting list and nothing is said.
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    store.writeOn(disk);
    const struct {
        const char* title;
        bool blocked; // the workflows folder becomes a file
        bool saved;
        QStringList said;
    } cases[] = {
        {"Weekly report",
         false,
         true,
         {"Saved the workflow \u201CWeekly report\u201D with 2 steps."}},
        {"Monthly report",
         true,
         false,
         {"Sorry, I couldn't save that workflow. The workflow's file could not be written."}},
    };
    qsizetype listed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        said.clear();
        ended.clear();
        QJsonObject bare = test::draftAnswer(QString::fromUtf8(c.title));
        bare["inputs"] = QJsonArray();
        bare["phrases"] = QJsonArray();
        env.fake.enqueue(FakeRelay::openAI, test::answering(bare));
        teach(QString::fromUtf8(c.title));
        if (c.blocked) {
            ASSERT_TRUE(QDir(env.folder.path()).rename("Workflows", "Workflows.moved"));
            ASSERT_TRUE(test::writeBytes(workflowsFolder(), "not a folder"));
        }
        {
            test::WorkerGate gate(*disk);
            call("finish_teaching");
            // Kept in memory at once; the file waits behind the gate.
            ASSERT_TRUE(test::waitUntil([&] { return store.workflows().size() > listed; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(store.drafting(), QStringList{QString::fromUtf8(c.title)});
            EXPECT_TRUE(coordinator->isBusy());
            EXPECT_TRUE(ended.isEmpty());
            EXPECT_TRUE(said.isEmpty());
        }
        ++listed;
        ASSERT_TRUE(writtenUp());
        EXPECT_EQ(ended, QList<bool>{c.saved});
        EXPECT_EQ(said, c.said);
        EXPECT_TRUE(store.drafting().isEmpty());
        EXPECT_EQ(store.lastError().has_value(), !c.saved);
    }
}

TEST_F(WorkflowCoordinatorTest, TeachingAgainUnderASavedNameUpdatesThatWorkflow) {
    Workflow saved = workflow("weekly-report-1a2b", "send the WEEKLY report", "Old summary.");
    saved.version = 3;
    saved.runCount = 5;
    ASSERT_TRUE(test::outcome(store.save(saved)));
    ASSERT_TRUE(test::outcome(store.save(workflow("other-3c4d", "Other", "Something else."))));
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer()));

    teach(QStringLiteral("New workflow"));
    call("finish_teaching", {{"name", "Send the weekly report"}});
    ASSERT_TRUE(writtenUp());
    const auto updated = store.find(QStringLiteral("weekly-report-1a2b"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->version, 4);
    EXPECT_EQ(updated->runCount, 5);
    EXPECT_EQ(updated->name, QStringLiteral("Send the weekly report"));
    EXPECT_EQ(store.workflows().size(), 2);
}

TEST_F(WorkflowCoordinatorTest, EachWriteUpKeepsItsTitleInDraftingUntilItEnds) {
    const auto gate = std::make_shared<test::FakeBackend::Gate>();
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer("A")).heldUntil(gate));
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer("B")).heldUntil(gate));

    teach(QStringLiteral("A"));
    call("finish_teaching");
    // A new recording opens and finishes while the first is written up.
    teach(QStringLiteral("B"));
    EXPECT_TRUE(store.drafting() == QStringList{"A"});
    call("finish_teaching");
    EXPECT_EQ(store.drafting(), QStringList({"A", "B"}));
    EXPECT_TRUE(coordinator->isWritingUp());
    EXPECT_TRUE(coordinator->isBusy());
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 2; }));

    gate->release();
    ASSERT_TRUE(writtenUp(2));
    EXPECT_TRUE(store.drafting().isEmpty());
    EXPECT_FALSE(coordinator->isBusy());
    EXPECT_EQ(store.workflows().size(), 2);
}

// ---- The workflow tools -------------------------------------------------------------------------

TEST_F(WorkflowCoordinatorTest, FetchingFindingAndNotingSavedWorkflows) {
    // Nothing saved yet.
    EXPECT_EQ(call("get_workflow", {{"id", "invoice"}}),
              failure("No saved workflow matches \u201Cinvoice\u201D. Saved: "));
    EXPECT_EQ(call("find_workflows", {{"query", "invoice"}}),
              (QJsonObject{{"ok", true}, {"matches", QJsonArray()}}));

    const Workflow invoice =
        workflow("pay-invoice-0001", "Pay an invoice", "Pays a supplier's invoice.",
                 {WorkflowInput{"amount", "how much", "12.50", true},
                  WorkflowInput{"memo", "a memo", "", false}});
    const Workflow report = workflow("weekly-report-0002", "Weekly report", "Sends the report.");
    ASSERT_TRUE(test::outcome(store.save(invoice)));
    env.clock.advance(seconds(60));
    ASSERT_TRUE(test::outcome(store.save(report))); // the most recent: first in store order
    const auto guide = [](const Workflow& w) {
        return QJsonObject{{"ok", true}, {"id", w.id}, {"guide", w.guide()}};
    };

    const struct {
        const char* what;
        QJsonObject args;
        QJsonObject answer;
    } fetches[] = {
        {"by id", {{"id", "pay-invoice-0001"}}, guide(invoice)},
        {"by name in other case", {{"id", "PAY AN INVOICE"}}, guide(invoice)},
        {"by a word", {{"id", "supplier"}}, guide(invoice)},
        {"an empty id: the most recent", {}, guide(report)},
        {"only short words: the most recent", {{"id", "a b"}}, guide(report)},
        {"no match",
         {{"id", "xylophone"}},
         failure("No saved workflow matches \u201Cxylophone\u201D. Saved: Weekly report; Pay an "
                 "invoice")},
    };
    for (const auto& f : fetches)
        EXPECT_EQ(call("get_workflow", f.args), f.answer) << f.what;

    EXPECT_EQ(call("find_workflows", {{"query", "invoice supplier"}}),
              (QJsonObject{
                  {"ok", true},
                  {"matches", QJsonArray{QJsonObject{{"id", "pay-invoice-0001"},
                                                     {"name", "Pay an invoice"},
                                                     {"summary", "Pays a supplier's invoice."},
                                                     {"inputs", QJsonArray{"amount", "memo"}}}}}}));

    // Notes go only to an exact id.
    EXPECT_EQ(handled("note_workflow", {{"id", "PAY-INVOICE-0001"}, {"note", "Use the card"}}),
              failure("Unknown workflow id PAY-INVOICE-0001."));
    EXPECT_EQ(handled("note_workflow", {{"id", "pay-invoice-0001"}, {"note", "Use the card"}}),
              (QJsonObject{{"ok", true}, {"noted", "Use the card"}}));
    EXPECT_EQ(store.find("pay-invoice-0001")->notes, QStringList{"Use the card"});
}

// A note is answered once it is on disk, as the program writes it (on the disk worker): while
// the file waits there is no answer, and a note whose file could not be written is no success
// for the model to pass on.
TEST_F(WorkflowCoordinatorTest, ANoteIsAnsweredOnlyOnceItsFileIsWritten) {
    const auto disk = std::make_shared<Worker>(QStringLiteral("disk"));
    store.writeOn(disk);
    ASSERT_TRUE(test::outcome(store.save(workflow("pay-invoice-0001", "Pay an invoice", "Pays."))));
    const QJsonObject note{{"id", "pay-invoice-0001"}, {"note", "Use the card"}};
    std::optional<QCoro::Task<std::optional<QString>>> answer;
    {
        test::WorkerGate gate(*disk);
        answer = coordinator->handle(QStringLiteral("note_workflow"), note);
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer->isReady()) << "answered before the disk";
    }
    const auto noted = test::finish(std::move(*answer));
    ASSERT_TRUE(noted.value && *noted.value) << noted.what();
    EXPECT_EQ(QJsonDocument::fromJson((*noted.value)->toUtf8()).object(),
              (QJsonObject{{"ok", true}, {"noted", "Use the card"}}));
    EXPECT_EQ(FileWorkflowStore(env.folder.path()).find("pay-invoice-0001")->notes,
              QStringList{"Use the card"});

    // The folder gone and a file in its place: no write can land.
    ASSERT_TRUE(QDir(env.folder.path()).rename("Workflows", "Workflows.moved"));
    ASSERT_TRUE(test::writeBytes(workflowsFolder(), "not a folder"));
    EXPECT_EQ(handled("note_workflow", {{"id", "pay-invoice-0001"}, {"note", "Use the blue one"}}),
              failure("Not saved: the workflow's file could not be written (a file has that "
                      "name). The note is kept only until Ixo quits."));
}

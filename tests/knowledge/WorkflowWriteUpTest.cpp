// The write-up of a taught session: time stamps, the timeline and its control marks, the choice
// of key frames, which frame files may be read at all, the exact request on the fake backend,
// the strict reading of the answer and its mapping onto new and re-taught workflows.
#include "knowledge/WorkflowWriteUp.h"

#include "agent/RelayHarness.h"
#include "base/Log.h"
#include "knowledge/KnowledgeFiles.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/WorkflowReplies.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ixo;
using Source = RecordedEvent::Source;
using test::FakeRelay;
using Reply = test::FakeBackend::Reply;

namespace {

const QDateTime recordingStart = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

QDateTime after(double seconds) {
    return recordingStart.addMSecs(qRound64(seconds * 1000));
}

AXInfo control(std::optional<QString> role, double x, double y, double width,
               std::optional<double> height) {
    AXInfo info;
    info.role = std::move(role);
    info.x = x;
    info.y = y;
    info.width = width;
    info.height = height;
    return info;
}

RecordedEvent event(Source source, const QString& text, double seconds,
                    std::optional<QString> frame = std::nullopt,
                    std::optional<AXInfo> on = std::nullopt) {
    RecordedEvent made;
    made.source = source;
    made.text = text;
    made.at = after(seconds);
    made.frame = std::move(frame);
    made.control = std::move(on);
    return made;
}

Recording recordingOf(std::vector<RecordedEvent> events,
                      const QString& title = QStringLiteral("Send the report")) {
    Recording recording;
    recording.id = QStringLiteral("rec-0a1b2c3d");
    recording.title = title;
    recording.startedAt = recordingStart;
    recording.events = std::move(events);
    return recording;
}

QStringList textsOf(const std::vector<RecordedEvent>& events) {
    QStringList texts;
    for (const RecordedEvent& e : events)
        texts.append(e.text);
    return texts;
}

// The order of a schema's "required" lists is not significant: sorted for comparing.
QJsonValue normalised(const QJsonValue& value) {
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(normalised(item));
        return out;
    }
    if (!value.isObject()) return value;
    QJsonObject out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("required") && it.value().isArray()) {
            QStringList names;
            for (const QJsonValue& name : it.value().toArray())
                names.append(name.toString());
            names.sort();
            out.insert(it.key(), QJsonArray::fromStringList(names));
        } else {
            out.insert(it.key(), normalised(it.value()));
        }
    }
    return out;
}

QString imageOf(const QByteArray& bytes) {
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

class WorkflowWriteUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.signedIn);
        ASSERT_TRUE(files.isValid());
        folder = files.filePath(QStringLiteral("rec-0a1b2c3d"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { Log::flush(); }

    void writeFrame(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(test::writeBytes(folder + QLatin1Char('/') + name, bytes));
    }
    // The texts of the content items and whether each is an image.
    static QStringList itemsOf(const QJsonArray& content) {
        QStringList items;
        for (const QJsonValue& item : content) {
            const QJsonObject object = item.toObject();
            items.append(object.value("type") == QLatin1String("input_image")
                             ? object.value("image_url").toString()
                             : object.value("text").toString());
        }
        return items;
    }

    test::LoopbackRelay env;
    QTemporaryDir files;
    QString folder;
};

} // namespace

// ---- The timeline ----------------------------------------------------------------------------

TEST_F(WorkflowWriteUpTest, StampsCountWholeSecondsFromTheStart) {
    const struct {
        double seconds;
        const char* stamp;
    } cases[] = {
        {0, "00:00"},      {0.999, "00:00"}, {59.999, "00:59"}, {65, "01:05"},      {3599, "59:59"},
        {3725.9, "62:05"}, {-0.4, "00:00"},  {-3600, "00:00"},  {6000.5, "100:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkflowWriteUp::stamp(after(c.seconds), recordingStart), QLatin1String(c.stamp))
            << c.seconds;
}

TEST_F(WorkflowWriteUpTest, TheTimelineKeepsStoredOrderAndMarksControlsOfActionsOnly) {
    const AXInfo whole = control(QStringLiteral("AXButton"), 40, 30, 49.4, 22.4);
    const Recording recording = recordingOf({
        event(Source::context, QStringLiteral("Started in Thunderbird"), 0),
        // Centre (64.7, 41.2).
        event(Source::user, QStringLiteral("User clicked button \u201CSend\u201D"), 65, {}, whole),
        event(Source::speech, QStringLiteral("User said: \u201Cnow send it\u201D"), 70, {}, whole),
        event(Source::user, QStringLiteral("User typed text (not recorded)"), 72, {},
              control(QStringLiteral("AXTextField"), 10, 10, 100, std::nullopt)),
        event(Source::ixo, QStringLiteral("Ixo clicked the menu"), 80, {},
              control(std::nullopt, 2, 20, 20, 20)),
        // Stored after later events, and left of and above the screen's origin.
        event(Source::context, QStringLiteral("Page: Reports"), 30, {},
              control(QStringLiteral("AXLink"), -10, -4, 5, 3)),
    });
    EXPECT_EQ(WorkflowWriteUp::timeline(recording),
              QStringLiteral("Teaching session: \u201CSend the report\u201D\n"
                             "Timeline (mm:ss from the start):\n"
                             "[00:00] Started in Thunderbird\n"
                             "[01:05] User clicked button \u201CSend\u201D {button at 64,41}\n"
                             "[01:10] User said: \u201Cnow send it\u201D\n"
                             "[01:12] User typed text (not recorded)\n"
                             "[01:20] Ixo clicked the menu {control at 12,30}\n"
                             "[00:30] Page: Reports {link at -7,-2}"));
}

// ---- Key frames ------------------------------------------------------------------------------

TEST_F(WorkflowWriteUpTest, KeyFramesAreTheLastClicksAndASpreadOfTheRest) {
    // Clicks "c1", "c2" ... every 2 s from 1 s; other frames "o0", "o1" ... every 2 s from 0 s.
    const auto session = [](int clicks, int others) {
        std::vector<RecordedEvent> events;
        for (int i = 0; i < others; ++i)
            events.push_back(event(i % 2 ? Source::ixo : Source::context,
                                   QStringLiteral("o%1").arg(i), 2.0 * i,
                                   QStringLiteral("frame-%1.jpg").arg(100 + i)));
        for (int i = 1; i <= clicks; ++i)
            events.push_back(event(Source::user, QStringLiteral("c%1").arg(i), 2.0 * i - 1,
                                   QStringLiteral("frame-%1.jpg").arg(200 + i)));
        // Events without frames never count.
        events.push_back(event(Source::user, QStringLiteral("no frame"), 0.5));
        return events;
    };
    struct Case {
        const char* what;
        std::vector<RecordedEvent> events;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"no frames at all", {event(Source::user, "User pressed Return", 1)}, {}},
        {"12 clicks: the last 8",
         session(12, 0),
         {"c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12"}},
        {"1 click and 1 other", session(1, 1), {"o0", "c1"}},
        {"2 clicks and 3 others: room for all", session(2, 3), {"o0", "c1", "o1", "c2", "o2"}},
        {"3 clicks and 20 others: every second other from the first",
         session(3, 20),
         {"o0", "c1", "c2", "o2", "c3", "o4", "o6", "o8", "o10", "o12"}},
        {"9 clicks and 5 others: the last 8 clicks, room 2, stride 2",
         session(9, 5),
         {"o0", "c2", "o2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textsOf(WorkflowWriteUp::keyFrames(recordingOf(c.events))), c.expected);
    }
}

TEST_F(WorkflowWriteUpTest, KeyFramesComeInTimeOrderWithClicksFirstAtEqualTimes) {
    // Stored newest first; an ixo frame and a click share a time, the ixo frame stored first.
    const Recording recording = recordingOf({
        event(Source::speech, "s9", 9, "frame-009.jpg"),
        event(Source::ixo, "i5", 5, "frame-006.jpg"),
        event(Source::user, "c5", 5, "frame-005.jpg"),
        event(Source::context, "x1", 1, "frame-001.jpg"),
        event(Source::user, "c3", 3, "frame-003.jpg"),
    });
    EXPECT_EQ(textsOf(WorkflowWriteUp::keyFrames(recording)),
              QStringList({"x1", "c3", "c5", "i5", "s9"}));
    // The timeline itself keeps the stored order.
    EXPECT_TRUE(WorkflowWriteUp::timeline(recording).endsWith(
        QStringLiteral("[00:09] s9\n[00:05] i5\n[00:05] c5\n[00:01] x1\n[00:03] c3")));
}

// ---- Frames read ------------------------------------------------------------------------------

TEST_F(WorkflowWriteUpTest, EachReadableKeyFrameKeepsItsOwnNumber) {
    const QByteArray first("\xFF\xD8 first frame", 14);
    const QByteArray third("\xFF\xD8 third frame", 14);
    writeFrame(QStringLiteral("frame-001.jpg"), first);
    writeFrame(QStringLiteral("frame-003.jpg"), third);
    const Recording recording = recordingOf({
        event(Source::context, QStringLiteral("Starting screen"), 0, "frame-001.jpg"),
        // Its file was never written.
        event(Source::user, QStringLiteral("User clicked at 640, 300"), 61, "frame-002.jpg"),
        event(Source::user, QStringLiteral("User clicked button \u201CSend\u201D"), 62.5,
              "frame-003.jpg"),
    });
    const QJsonArray content = WorkflowWriteUp::content(recording, folder);
    EXPECT_EQ(
        itemsOf(content),
        QStringList({WorkflowWriteUp::timeline(recording), "Screenshot 1 at 00:00: Starting screen",
                     imageOf(first), "Screenshot 3 at 01:02: User clicked button \u201CSend\u201D",
                     imageOf(third)}));
    for (const QJsonValue& item : content) {
        if (item.toObject().value("type") == QLatin1String("input_image")) {
            EXPECT_EQ(item.toObject().value("detail"), QLatin1String("auto"));
        }
    }

    // Without frames there is the timeline alone.
    const Recording plain =
        recordingOf({event(Source::user, QStringLiteral("User pressed Return"), 1)});
    EXPECT_EQ(itemsOf(WorkflowWriteUp::content(plain, folder)),
              QStringList{WorkflowWriteUp::timeline(plain)});
}

TEST_F(WorkflowWriteUpTest, OnlyFrameNamedFilesInsideTheFolderAreEverRead) {
    const QByteArray secret("TOP SECRET: the user's private key");
    const QString outside = files.filePath(QStringLiteral("x.jpg"));
    ASSERT_TRUE(test::writeBytes(outside, secret));
    // A link with a frame's name that leads out of the folder.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/frame-001.jpg")));
    // A real file inside whose name is not a frame's, a folder with a frame's name, a link
    // inside that stays inside, and two real frames.
    writeFrame(QStringLiteral("frame-12.jpg"), secret);
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("frame-003.jpg")));
    writeFrame(QStringLiteral("frame-004.jpg"), "four");
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/frame-004.jpg"),
                            folder + QStringLiteral("/frame-005.jpg")));
    writeFrame(QStringLiteral("frame-0006.jpg"), "six");

    const QStringList names = {"frame-001.jpg", "../x.jpg",      "frame-12.jpg",  "frame-003.jpg",
                               "frame-004.jpg", "frame-005.jpg", "frame-0006.jpg"};
    std::vector<RecordedEvent> events;
    for (qsizetype i = 0; i < names.size(); ++i)
        events.push_back(event(Source::context, names[i], double(i), names[i]));
    const QJsonArray content = WorkflowWriteUp::content(recordingOf(events), folder);

    EXPECT_EQ(itemsOf(content).mid(1),
              QStringList({"Screenshot 5 at 00:04: frame-004.jpg", imageOf("four"),
                           "Screenshot 6 at 00:05: frame-005.jpg", imageOf("four"),
                           "Screenshot 7 at 00:06: frame-0006.jpg", imageOf("six")}));
    EXPECT_FALSE(QJsonDocument(content).toJson().contains(secret.toBase64()));

    const struct {
        const char* name;
        bool frame;
    } cases[] = {
        {"frame-001.jpg", true},
        {"frame-1234567.jpg", true},
        {"frame-01.jpg", false},
        {"frame-001.jpeg", false},
        {"frame-001.JPG", false},
        {"Frame-001.jpg", false},
        {"../frame-001.jpg", false},
        {"a/frame-001.jpg", false},
        {"frame-001.jpg\n", false},
        {"frame-00a.jpg", false},
        {"frame-\u0661\u0662\u0663.jpg", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkflowWriteUp::isFrameName(QString::fromUtf8(c.name)), c.frame) << c.name;
}

// ---- The request -----------------------------------------------------------------------------

TEST_F(WorkflowWriteUpTest, TheRequestIsExactlyTheWriteUp) {
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 a frame", 12);
    writeFrame(QStringLiteral("frame-002.jpg"), jpeg);
    const Recording recording = recordingOf({
        event(Source::context, QStringLiteral("Started in Thunderbird"), 0),
        event(Source::user, QStringLiteral("User clicked button \u201CWrite\u201D"), 4.2,
              "frame-002.jpg", control(QStringLiteral("AXButton"), 10, 20, 30, 40)),
    });
    env.fake.enqueue(FakeRelay::openAI, test::answering(test::draftAnswer()));
    auto outcome = test::finish(WorkflowWriteUp::distill(env.account, recording, folder,
                                                         std::nullopt, "my-model", nullptr));
    ASSERT_TRUE(outcome.done);
    ASSERT_TRUE(outcome.value) << outcome.what();

    const QList<QJsonObject> sent = env.fake.bodies(FakeRelay::openAI);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject schema = QJsonDocument::fromJson(R"({
      "type": "object", "additionalProperties": false,
      "required": ["name", "summary", "app", "start_url", "success_check", "inputs", "steps",
                   "phrases", "notes"],
      "properties": {
        "name": {"type": "string"}, "summary": {"type": "string"}, "app": {"type": "string"},
        "start_url": {"type": "string"}, "success_check": {"type": "string"},
        "inputs": {"type": "array", "items": {
          "type": "object", "additionalProperties": false,
          "required": ["name", "description", "example", "required"],
          "properties": {"name": {"type": "string"}, "description": {"type": "string"},
                         "example": {"type": "string"}, "required": {"type": "boolean"}}}},
        "steps": {"type": "array", "items": {
          "type": "object", "additionalProperties": false,
          "required": ["instruction", "target", "input", "expect", "confirm"],
          "properties": {
            "instruction": {"type": "string"},
            "target": {
              "type": "object", "additionalProperties": false,
              "required": ["app", "window", "role", "label", "url", "hint"],
              "properties": {"app": {"type": "string"}, "window": {"type": "string"},
                             "role": {"type": "string"}, "label": {"type": "string"},
                             "url": {"type": "string"}, "hint": {"type": "string"}}},
            "input": {"type": "string"}, "expect": {"type": "string"},
            "confirm": {"type": "boolean"}}}},
        "phrases": {"type": "array", "items": {"type": "string"}},
        "notes": {"type": "array", "items": {"type": "string"}}
      }})")
                                   .object();
    const QString instructions = QStringLiteral(
        "You turn a recorded teaching session into a reusable workflow for Ixo, a voice "
        "assistant that operates the user's computer with a computer-use model.\n"
        "\n"
        "The recording is a timeline of what the user said, what the user did themselves "
        "(clicks, typing and shortcuts, with the accessibility label of what they clicked), and "
        "what Ixo did on the user's instructions, plus screenshots where a red ring marks the "
        "user's click.\n"
        "\n"
        "Write the workflow so Ixo can do the whole task next time from one short request, with "
        "no explanation:\n"
        "- steps: imperative and specific, in order. Quote the exact on-screen label of each "
        "control and say where it is, e.g. Click \u201CNew Work Order\u201D in the toolbar at "
        "the top right. Include keyboard shortcuts that were used. Combine trivial sub-actions "
        "(click a field, then type) into one step.\n"
        "- inputs: generalise whatever would change from run to run (names, dates, amounts, "
        "item descriptions, message text) into inputs with snake_case names, and refer to them "
        "in steps as {input_name}. Keep fixed values (menus, categories, default options) "
        "literal. Mark an input required unless the task can sensibly go ahead without it or it "
        "has a clear default (then describe the default).\n"
        "- Drop mistakes, detours, retries and anything that was undone. If the user corrected "
        "Ixo, keep only the corrected way.\n"
        "- start_url: the web address where the task begins if it happens in a browser (take "
        "it from the timeline). app: the main app, e.g. Firefox or Thunderbird.\n"
        "- target: for each step, what you know about the control (app, window, role such as "
        "button, link, field, menu item or tab, label, url, location hint). Leave unknown "
        "fields as empty strings.\n"
        "- expect: what should be visible after the step, so Ixo can check it worked.\n"
        "- confirm: true for steps that commit something hard to undo (save, submit, send, pay, "
        "delete, post).\n"
        "- phrases: 4 to 8 natural ways the user might ask for this, including some with "
        "example inputs.\n"
        "- success_check: how to tell the whole task is finished.\n"
        "- notes: tips or exceptions the user mentioned, otherwise empty.\n"
        "- name: short and specific, like \u201C"
        "Create a work order in Lightspeed\u201D. summary: one sentence.\n"
        "Never include passwords, one-time codes or payment card numbers. Write a sign-in step "
        "as signing in with the saved login (browser autofill), never with the password.");
    const QJsonArray content{
        QJsonObject{{"type", "input_text"},
                    {"text", "Teaching session: \u201CSend the report\u201D\n"
                             "Timeline (mm:ss from the start):\n"
                             "[00:00] Started in Thunderbird\n"
                             "[00:04] User clicked button \u201CWrite\u201D {button at 25,40}"}},
        QJsonObject{{"type", "input_text"},
                    {"text", "Screenshot 1 at 00:04: User clicked button \u201CWrite\u201D"}},
        QJsonObject{{"type", "input_image"}, {"image_url", imageOf(jpeg)}, {"detail", "auto"}},
    };
    const QJsonObject expected{
        {"model", "my-model"},
        {"instructions", instructions},
        {"input", QJsonArray{QJsonObject{{"role", "user"}, {"content", content}}}},
        {"reasoning", QJsonObject{{"effort", "medium"}}},
        {"text", QJsonObject{{"format", QJsonObject{{"type", "json_schema"},
                                                    {"name", "workflow"},
                                                    {"strict", true},
                                                    {"schema", schema}}}}},
    };
    EXPECT_EQ(normalised(sent.first()), normalised(expected));
    EXPECT_EQ(sent.first().value("instructions").toString().count('\n'), 16);
}

TEST_F(WorkflowWriteUpTest, TheModelHasFourMinutesToAnswer) {
    env.fake.enqueue(FakeRelay::openAI, Reply::never());
    const auto outcome = test::start(WorkflowWriteUp::distill(env.account, recordingOf({}), folder,
                                                              std::nullopt, "my-model", nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return env.fake.requests(FakeRelay::openAI).size() == 1; }));
    env.clock.advance(seconds(239));
    EXPECT_FALSE(outcome->done);
    env.clock.advance(seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->error);
    EXPECT_FALSE(outcome->value);
}

// ---- The answer ------------------------------------------------------------------------------

TEST_F(WorkflowWriteUpTest, ANewWorkflowTakesTheAnswerAsWritten) {
    QJsonObject draft = test::draftAnswer(QStringLiteral("  Send the weekly report "));
    // Kept exactly: blanks, empty and repeated entries.
    draft["phrases"] = QJsonArray{"send it", "", "send it"};
    draft["start_url"] = "https://mail.example.com/inbox";
    // A key the schema does not know is ignored.
    draft["extra"] = 3;
    const Recording recording = recordingOf({});
    const Workflow made = WorkflowWriteUp::workflowFrom(QString::fromUtf8(Json::compact(draft)),
                                                        recording, std::nullopt);

    EXPECT_TRUE(made.id.startsWith(QStringLiteral("send-the-weekly-report-")))
        << made.id.toStdString();
    EXPECT_TRUE(Workflow::isSafeID(made.id));
    EXPECT_EQ(made.name, QStringLiteral("  Send the weekly report "));
    EXPECT_EQ(made.summary, QStringLiteral("Emails the weekly report to the team."));
    EXPECT_EQ(made.app, QStringLiteral("Thunderbird"));
    EXPECT_EQ(made.startURL, QStringLiteral("https://mail.example.com/inbox"));
    EXPECT_EQ(made.successCheck, QStringLiteral("The report is in Sent."));
    EXPECT_EQ(made.phrases, QStringList({"send it", "", "send it"}));
    EXPECT_EQ(made.notes, QStringList{"Attach the PDF, not the sheet"});
    ASSERT_EQ(made.inputs.size(), 3);
    EXPECT_EQ(made.inputs[1],
              (WorkflowInput{"note", "a note for the team, none by default", "", false}));
    ASSERT_EQ(made.steps.size(), 2);
    EXPECT_EQ(made.steps[1],
              (WorkflowStep{"s2", "Click \u201CSend\u201D",
                            WorkflowTarget{"Thunderbird", "Inbox", "button", "Send", "", ""},
                            "{recipient}", "", true}));
    EXPECT_EQ(made.steps[0].id, QStringLiteral("s1"));
    EXPECT_EQ(made.version, 1);
    EXPECT_EQ(made.runCount, 0);
    EXPECT_EQ(made.createdAt, Clock::now());
    EXPECT_EQ(made.updatedAt, Clock::now());
    EXPECT_FALSE(made.lastRunAt);
    EXPECT_FALSE(made.lastRunResult);
    EXPECT_EQ(made.recordingID, recording.id);
}

TEST_F(WorkflowWriteUpTest, ARetaughtWorkflowKeepsItsIdentityAndRunsButNotItsNotes) {
    Workflow saved;
    saved.id = QStringLiteral("weekly-report-1f2e");
    saved.name = QStringLiteral("Weekly report");
    saved.createdAt = recordingStart.addDays(-30);
    saved.updatedAt = recordingStart.addDays(-2);
    saved.version = 3;
    saved.runCount = 5;
    saved.lastRunAt = recordingStart.addDays(-1);
    saved.lastRunResult = QStringLiteral("Sent.");
    saved.notes = {"old note", "another"};
    saved.steps = {WorkflowStep{"x7", "Old step", {}, "", "", false}};
    saved.recordingID = QStringLiteral("rec-00000001");

    const Workflow made = WorkflowWriteUp::workflowFrom(
        QString::fromUtf8(Json::compact(test::draftAnswer())), recordingOf({}), saved);
    EXPECT_EQ(made.id, saved.id);
    EXPECT_EQ(made.createdAt, saved.createdAt);
    EXPECT_EQ(made.updatedAt, saved.updatedAt);
    EXPECT_EQ(made.version, 4);
    EXPECT_EQ(made.runCount, 5);
    EXPECT_EQ(made.lastRunAt, saved.lastRunAt);
    EXPECT_EQ(made.lastRunResult, saved.lastRunResult);
    EXPECT_EQ(made.name, QStringLiteral("Send the weekly report"));
    EXPECT_EQ(made.notes, QStringList{"Attach the PDF, not the sheet"});
    ASSERT_EQ(made.steps.size(), 2);
    EXPECT_EQ(made.steps[0].id, QStringLiteral("s1"));
    EXPECT_EQ(made.steps[1].id, QStringLiteral("s2"));
    EXPECT_EQ(made.recordingID, QStringLiteral("rec-0a1b2c3d"));
}

TEST_F(WorkflowWriteUpTest, AnAnswerMissingAKeyOrOfAnotherTypeFailsWhole) {
    const auto without = [](QJsonObject draft, const std::function<void(QJsonObject&)>& change) {
        change(draft);
        return QString::fromUtf8(Json::compact(draft));
    };
    const auto inStep = [](int index, const std::function<void(QJsonObject&)>& change) {
        return [index, change](QJsonObject& draft) {
            QJsonArray steps = draft["steps"].toArray();
            QJsonObject step = steps[index].toObject();
            change(step);
            steps[index] = step;
            draft["steps"] = steps;
        };
    };
    const QJsonObject good = test::draftAnswer();
    struct Case {
        const char* what;
        QString answer;
        const char* names; // in the error's message
    };
    const std::vector<Case> cases = {
        {"not JSON", "Here is your workflow: {", "not JSON"},
        {"a list", "[]", "not a JSON object"},
        {"empty", "", "not JSON"},
        {"a step's target lacks hint",
         without(good, inStep(1,
                              [](QJsonObject& step) {
                                  QJsonObject target = step["target"].toObject();
                                  target.remove("hint");
                                  step["target"] = target;
                              })),
         "steps[1].target.hint"},
        {"confirm is a text",
         without(good, inStep(0, [](QJsonObject& step) { step["confirm"] = "yes"; })),
         "steps[0].confirm"},
        {"target is null",
         without(good, inStep(0, [](QJsonObject& s) { s["target"] = QJsonValue::Null; })),
         "steps[0].target"},
        {"notes missing", without(good, [](QJsonObject& d) { d.remove("notes"); }), "notes"},
        {"name is a number", without(good, [](QJsonObject& d) { d["name"] = 7; }), "name"},
        {"inputs is an object", without(good, [](QJsonObject& d) { d["inputs"] = QJsonObject(); }),
         "inputs"},
        {"an input's required is a text",
         without(good,
                 [](QJsonObject& d) {
                     QJsonArray inputs = d["inputs"].toArray();
                     QJsonObject input = inputs[2].toObject();
                     input["required"] = "true";
                     inputs[2] = input;
                     d["inputs"] = inputs;
                 }),
         "inputs[2].required"},
        {"a phrase is null",
         without(good,
                 [](QJsonObject& d) {
                     d["phrases"] = QJsonArray{"ok", QJsonValue::Null};
                 }),
         "phrases[1]"},
        {"a step is a text",
         without(good, [](QJsonObject& d) { d["steps"] = QJsonArray{"Click"}; }), "steps[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            WorkflowWriteUp::workflowFrom(c.answer, recordingOf({}), std::nullopt);
            ADD_FAILURE() << "read";
        } catch (const ModelResponses::APIError& e) {
            EXPECT_TRUE(e.message.contains(QLatin1String(c.names))) << e.message.toStdString();
        }
    }

    // Through the backend too: the write-up throws and gives no workflow.
    env.fake.enqueue(FakeRelay::openAI, test::answering(cases[3].answer));
    const auto outcome = test::finish(WorkflowWriteUp::distill(env.account, recordingOf({}), folder,
                                                               std::nullopt, "my-model", nullptr));
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.value);
    EXPECT_NE(outcome.what().find("steps[1].target.hint"), std::string::npos) << outcome.what();
}

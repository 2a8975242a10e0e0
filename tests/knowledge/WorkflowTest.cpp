// The workflow records: the guide a model follows, the index line, the required inputs, and
// the file form (strict reading, the written bytes, the round trip).
#include "knowledge/Workflow.h"

#include "base/Json.h"
#include "support/Dates.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace ixo;
using namespace ixo::test;

namespace {

QString dataPath(const QString& name) {
    return QStringLiteral(IXO_TEST_DATA "/workflows/") + name;
}

QByteArray readData(const QString& name) {
    QFile file(dataPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

WorkflowInput input(const char* name, const char* description, const char* example, bool required) {
    return {QString::fromUtf8(name), QString::fromUtf8(description), QString::fromUtf8(example),
            required};
}

// A target with only a kind of control and a label.
WorkflowTarget control(const char* role, const char* label = "") {
    WorkflowTarget target;
    target.role = QString::fromUtf8(role);
    target.label = QString::fromUtf8(label);
    return target;
}

WorkflowStep step(const char* id, const char* instruction, WorkflowTarget target = {},
                  const char* expect = "", bool confirm = false, const char* value = "") {
    return {QString::fromUtf8(id),    QString::fromUtf8(instruction), std::move(target),
            QString::fromUtf8(value), QString::fromUtf8(expect),      confirm};
}

// A workflow with nothing but its identity, goal and dates.
Workflow bare() {
    Workflow w;
    w.id = QStringLiteral("send-invoice-1a2b");
    w.name = QStringLiteral("Send invoice");
    w.summary = QStringLiteral("Sends this month's invoice to a customer.");
    w.createdAt = utc("2026-01-05T10:00:00Z");
    w.updatedAt = utc("2026-02-01T08:30:00Z");
    return w;
}

// Every field set, optionals included.
Workflow full() {
    Workflow w = bare();
    w.app = QStringLiteral("Firefox");
    w.startURL = QStringLiteral("https://billing.example.com/invoices/new");
    w.inputs = {input("customer", "who gets the invoice", "Acme Ltd", true),
                input("note", "a line for the customer; none by default", "", false)};
    w.steps = {
        step("s1", "Type {customer} into the customer field",
             {QStringLiteral("Firefox"), QStringLiteral("New invoice"), QStringLiteral("field"),
              QStringLiteral("Customer"),
              QStringLiteral("https://billing.example.com/invoices/new"),
              QStringLiteral("top left")},
             "the customer's address appears", false, "{customer}"),
        step("s2", "Click \u201CSend\u201D", control("button", "Send"), "", true),
    };
    w.successCheck = QStringLiteral("The invoice shows as sent");
    w.phrases = {QStringLiteral("send the invoice"), QStringLiteral("bill {customer}")};
    w.notes = {QStringLiteral("The Send button is greyed out until the total is set.")};
    w.version = 3;
    w.runCount = 7;
    w.lastRunAt = utc("2026-02-03T09:15:00Z");
    w.lastRunResult = QStringLiteral("Sent to Acme Ltd.");
    w.recordingID = QStringLiteral("rec-0a1b2c3d");
    return w;
}

} // namespace

// ---- The guide ---------------------------------------------------------------------------------

TEST(WorkflowTest, GuideLines) {
    struct Case {
        const char* name;
        std::function<void(Workflow&)> change;
        QString guide;
    };
    const QString head =
        QStringLiteral("Saved workflow \u201CSend invoice\u201D (id send-invoice-1a2b, "
                       "version 1)\nGoal: Sends this month's invoice to a customer.");
    const Case cases[] = {
        {"nothing but the three lines", [](Workflow&) {}, head + QStringLiteral("\nSteps:")},
        {"the goal line stands when empty", [](Workflow& w) { w.summary.clear(); },
         QStringLiteral("Saved workflow \u201CSend invoice\u201D (id send-invoice-1a2b, version "
                        "1)\nGoal: \nSteps:")},
        {"only an app", [](Workflow& w) { w.app = QStringLiteral("Thunderbird"); },
         head + QStringLiteral("\nStart: open or focus Thunderbird (use open_app).\nSteps:")},
        {"an address in an app",
         [](Workflow& w) {
             w.app = QStringLiteral("Firefox");
             w.startURL = QStringLiteral("https://billing.example.com/");
         },
         head + QStringLiteral("\nStart: open https://billing.example.com/ in Firefox (use "
                               "open_url).\nSteps:")},
        {"only an address",
         [](Workflow& w) { w.startURL = QStringLiteral("https://billing.example.com/"); },
         head +
             QStringLiteral("\nStart: open https://billing.example.com/ (use open_url).\nSteps:")},
        {"inputs: an example in quotes, an optional one without an example",
         [](Workflow& w) {
             w.inputs = {input("customer", "who gets it", "Acme Ltd", true),
                         input("note", "a line for them", "", false)};
         },
         head + QStringLiteral("\nInputs:\n- {customer}: who gets it, e.g. \u201CAcme Ltd\u201D\n"
                               "- {note} (optional): a line for them\nSteps:")},
        {"a confirmed step with target parts and an expectation",
         [](Workflow& w) {
             w.steps = {step("s1", "Click Send",
                             {QStringLiteral("Mail"), QStringLiteral("Invoice 12"), QString(),
                              QStringLiteral("Send"), QStringLiteral("https://x.example/"),
                              QStringLiteral("bottom right")},
                             "the invoice is sent", true, "ignored")};
         },
         head + QStringLiteral("\nSteps:\n1. [confirm with the user first] Click Send [control "
                               "\u201CSend\u201D; window \u201CInvoice 12\u201D; bottom right] "
                               "\u2192 expect: the invoice is sent")},
        {"a role with its label; a role alone gets no bracket",
         [](Workflow& w) {
             w.steps = {step("s1", "Open the menu", control("menu item", "File")),
                        step("s2", "Press it", control("button"))};
         },
         head + QStringLiteral("\nSteps:\n1. Open the menu [menu item \u201CFile\u201D]\n"
                               "2. Press it")},
        {"done-when and notes, texts as stored",
         [](Workflow& w) {
             w.steps = {step("s1", "  Wait  ")};
             w.successCheck = QStringLiteral("It says \u201Csent\u201D");
             w.notes = {QStringLiteral("first"), QStringLiteral(" second ")};
         },
         head +
             QStringLiteral("\nSteps:\n1.   Wait  \nDone when: It says \u201Csent\u201D\nNotes:\n"
                            "- first\n-  second ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workflow w = bare();
        c.change(w);
        EXPECT_EQ(w.guide(), c.guide);
    }
}

TEST(WorkflowTest, TheWholeGuideInOrder) {
    EXPECT_EQ(full().guide(),
              QStringLiteral(
                  "Saved workflow \u201CSend invoice\u201D (id send-invoice-1a2b, version 3)\n"
                  "Goal: Sends this month's invoice to a customer.\n"
                  "Inputs:\n"
                  "- {customer}: who gets the invoice, e.g. \u201CAcme Ltd\u201D\n"
                  "- {note} (optional): a line for the customer; none by default\n"
                  "Start: open https://billing.example.com/invoices/new in Firefox (use "
                  "open_url).\n"
                  "Steps:\n"
                  "1. Type {customer} into the customer field [field \u201CCustomer\u201D; window "
                  "\u201CNew invoice\u201D; top left] \u2192 expect: the customer's address "
                  "appears\n"
                  "2. [confirm with the user first] Click \u201CSend\u201D [button "
                  "\u201CSend\u201D]\n"
                  "Done when: The invoice shows as sent\n"
                  "Notes:\n"
                  "- The Send button is greyed out until the total is set."));
}

TEST(WorkflowTest, IndexLineAndRequiredInputs) {
    Workflow w = bare();
    EXPECT_EQ(w.indexLine(), QStringLiteral("[send-invoice-1a2b] Send invoice: Sends this "
                                            "month's invoice to a customer."));
    EXPECT_TRUE(w.requiredInputs().isEmpty());

    w.summary = QStringLiteral("Sends it");
    w.inputs = {input("customer", "", "", true), input("note", "", "", false),
                input("month", "", "", true)};
    EXPECT_EQ(w.indexLine(), QStringLiteral("[send-invoice-1a2b] Send invoice: Sends it Needs: "
                                            "customer, note (optional), month."));
    EXPECT_EQ(w.requiredInputs(), (QList<WorkflowInput>{w.inputs[0], w.inputs[2]}));
}

// ---- The file ----------------------------------------------------------------------------------

TEST(WorkflowTest, WrittenFileIsPrettySortedAndLeavesOutOptionalsWithoutValue) {
    // The exact bytes: sorted keys at every depth, whole seconds in UTC, no null.
    Workflow w = full();
    w.updatedAt = w.updatedAt.addMSecs(999);
    EXPECT_EQ(QString::fromUtf8(*w.fileData()), QString::fromUtf8(readData("written.json")));

    Workflow without = full();
    without.lastRunAt.reset();
    without.lastRunResult.reset();
    without.recordingID.reset();
    const QJsonObject object = *without.toJson();
    for (const char* key : {"lastRunAt", "lastRunResult", "recordingID"})
        EXPECT_FALSE(object.contains(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(without.fileData()->contains("null"));

    // A date that cannot be written makes no file, rather than one that will not read back.
    Workflow broken = full();
    broken.createdAt = QDateTime();
    EXPECT_FALSE(broken.fileData());
}

TEST(WorkflowTest, RoundTripKeepsEverythingButFractionsOfASecond) {
    test::VirtualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0, 250), Qt::UTC));
    Workflow made;
    made.id = QStringLiteral("x-0000");
    EXPECT_EQ(made.version, 1);
    EXPECT_EQ(made.runCount, 0);
    EXPECT_EQ(made.createdAt, clock.wallNow());

    for (Workflow w : {made, full(), bare()}) {
        SCOPED_TRACE(w.id.toStdString());
        const std::optional<Workflow> back = Workflow::fromFileData(*w.fileData());
        ASSERT_TRUE(back);
        w.createdAt = w.createdAt.addMSecs(-w.createdAt.time().msec());
        w.updatedAt = w.updatedAt.addMSecs(-w.updatedAt.time().msec());
        EXPECT_EQ(*back, w);
    }
}

TEST(WorkflowTest, ReadingIsStrictAtEveryDepth) {
    const QJsonObject good = *full().toJson();
    using Change = std::function<void(QJsonObject&)>;
    const auto inStep = [](int i, std::function<void(QJsonObject&)> f) {
        return [i, f](QJsonObject& o) {
            QJsonArray steps = o.value(QStringLiteral("steps")).toArray();
            QJsonObject s = steps.at(i).toObject();
            f(s);
            steps[i] = s;
            o.insert(QStringLiteral("steps"), steps);
        };
    };
    const auto inTarget = [&inStep](std::function<void(QJsonObject&)> f) {
        return inStep(0, [f](QJsonObject& s) {
            QJsonObject t = s.value(QStringLiteral("target")).toObject();
            f(t);
            s.insert(QStringLiteral("target"), t);
        });
    };
    const auto inInput = [](std::function<void(QJsonObject&)> f) {
        return [f](QJsonObject& o) {
            QJsonArray inputs = o.value(QStringLiteral("inputs")).toArray();
            QJsonObject i = inputs.at(0).toObject();
            f(i);
            inputs[0] = i;
            o.insert(QStringLiteral("inputs"), inputs);
        };
    };
    const auto drop = [](const char* key) {
        return [key](QJsonObject& o) { o.remove(QString::fromLatin1(key)); };
    };
    const auto set = [](const char* key, QJsonValue v) {
        return [key, v](QJsonObject& o) { o.insert(QString::fromLatin1(key), v); };
    };
    struct Case {
        const char* name;
        Change change;
        bool reads;
    };
    const Case cases[] = {
        {"as written", [](QJsonObject&) {}, true},
        {"no notes", drop("notes"), false},
        {"notes null", set("notes", QJsonValue::Null), false},
        {"no steps", drop("steps"), false},
        {"no version", drop("version"), false},
        {"a step without confirm", inStep(1, drop("confirm")), false},
        {"a step without expect", inStep(1, drop("expect")), false},
        {"a step without target", inStep(0, drop("target")), false},
        {"a target without hint", inTarget(drop("hint")), false},
        {"a target that is a text", inStep(0, set("target", QStringLiteral("Send"))), false},
        {"an input without example", inInput(drop("example")), false},
        {"required as a text", inInput(set("required", QStringLiteral("true"))), false},
        {"a step that is a text", set("steps", QJsonArray{QStringLiteral("Click Send")}), false},
        {"version as a text", set("version", QStringLiteral("3")), false},
        {"version with a fraction", set("version", 3.5), false},
        {"version written 3.0", set("version", 3.0), true},
        {"a phrase that is a number", set("phrases", QJsonArray{QStringLiteral("a"), 1}), false},
        {"fractions of a second", set("createdAt", QStringLiteral("2026-01-05T10:00:00.5Z")),
         false},
        {"an offset", set("updatedAt", QStringLiteral("2026-01-05T10:00:00+02:00")), false},
        {"no zone", set("createdAt", QStringLiteral("2026-01-05T10:00:00")), false},
        {"a day that does not exist", set("createdAt", QStringLiteral("2026-02-30T10:00:00Z")),
         false},
        {"a last run with fractions", set("lastRunAt", QStringLiteral("2026-02-03T09:15:00.1Z")),
         false},
        {"a recording id that is a number", set("recordingID", 12), false},
        {"optionals null",
         [](QJsonObject& o) {
             for (const char* key : {"lastRunAt", "lastRunResult", "recordingID"})
                 o.insert(QString::fromLatin1(key), QJsonValue::Null);
         },
         true},
        {"optionals absent",
         [](QJsonObject& o) {
             for (const char* key : {"lastRunAt", "lastRunResult", "recordingID"})
                 o.remove(QString::fromLatin1(key));
         },
         true},
        {"unknown keys",
         [](QJsonObject& o) {
             o.insert(QStringLiteral("colour"), QStringLiteral("green"));
             o.insert(QStringLiteral("guide"), 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = good;
        c.change(o);
        QString why;
        const std::optional<Workflow> read = Workflow::fromJson(o, &why);
        EXPECT_EQ(bool(read), c.reads) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.reads);
    }

    // Null and absent optionals both read as no value.
    QJsonObject nulls = good;
    nulls.insert(QStringLiteral("lastRunAt"), QJsonValue::Null);
    nulls.insert(QStringLiteral("recordingID"), QJsonValue::Null);
    const std::optional<Workflow> read = Workflow::fromJson(nulls);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->lastRunAt);
    EXPECT_FALSE(read->recordingID);
    EXPECT_EQ(read->lastRunResult, QStringLiteral("Sent to Acme Ltd."));
}

TEST(WorkflowTest, EscapedAndPlainSlashesReadAlike) {
    const QByteArray plain = *full().fileData();
    QByteArray escaped = plain;
    escaped.replace("/", "\\/");
    ASSERT_NE(plain, escaped);
    EXPECT_EQ(Workflow::fromFileData(escaped), Workflow::fromFileData(plain));
    EXPECT_EQ(Workflow::fromFileData(escaped)->startURL,
              QStringLiteral("https://billing.example.com/invoices/new"));
}

TEST(WorkflowTest, SafeIdentifiers) {
    const struct {
        QString id;
        bool safe;
    } cases[] = {
        {QStringLiteral("send-invoice-1a2b"), true},
        {QStringLiteral("rec-0a1b2c3d"), true},
        {QStringLiteral("Caf\u00E9-\u65E5\u672C-e\u0301-\u0663"), true}, // letters, marks, digits
        {QString(200, QLatin1Char('a')), true},
        {QString(201, QLatin1Char('a')), false},
        {QString(67, QChar(0x65E5)), false}, // 201 bytes of UTF-8
        {QString(66, QChar(0x65E5)), true},
        {QString(), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a.json"), false},
        {QStringLiteral("a_b"), false},
        {QStringLiteral("a\nb"), false},
        {QString(QChar(0xD800)) + QStringLiteral("a"), false}, // an unpaired surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(Workflow::isSafeID(c.id), c.safe) << c.id.toStdString();
}

// What a task is said to have done: the phrases of a burst of screen actions and of a tool
// call, the six steps a task keeps, and the log label of one action.
#include "agent/ActionText.h"
#include "assistant/Delegation.h"
#include "assistant/Phrases.h"
#include "support/ScriptedSteps.h"
#include "support/VirtualClock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <vector>

using namespace ixo;

namespace {

QJsonObject act(const QString& type) {
    return QJsonObject{{QStringLiteral("type"), type}};
}
QJsonObject keys(const QStringList& names) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("keypress")},
                       {QStringLiteral("keys"), QJsonArray::fromStringList(names)}};
}

const QString forty = QStringLiteral("abcdefghij").repeated(4);

} // namespace

TEST(ProgressText, BurstPhrases) {
    struct Case {
        const char* what;
        QList<QJsonObject> actions;
        QString text;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, QString()},
        {"only moves and presses without a phrase",
         {act(QStringLiteral("move")), act(QStringLiteral("mouse_down")), QJsonObject{}},
         QString()},
        {"a run of clicks is one phrase",
         {act(QStringLiteral("click")), act(QStringLiteral("double_click")),
          act(QStringLiteral("click"))},
         QStringLiteral("clicked")},
        {"only neighbours merge",
         {act(QStringLiteral("click")), act(QStringLiteral("scroll")),
          act(QStringLiteral("click"))},
         QStringLiteral("clicked, scrolled, clicked")},
        {"a phrase-less action between equal ones still merges them",
         {act(QStringLiteral("click")), act(QStringLiteral("move")), act(QStringLiteral("click"))},
         QStringLiteral("clicked")},
        {"every kind",
         {act(QStringLiteral("drag")), keys({QStringLiteral("ctrl"), QStringLiteral("l")}),
          act(QStringLiteral("screenshot")), act(QStringLiteral("wait")),
          test::typing(QStringLiteral("hi"))},
         QStringLiteral("dragged, pressed ctrl+l, looked at the screen, waited for the page, typed "
                        "\u201Chi\u201D")},
        {"typed text of 40 characters stays whole",
         {test::typing(forty)},
         QStringLiteral("typed \u201C") + forty + QStringLiteral("\u201D")},
        {"41 characters are cut to 40",
         {test::typing(forty + QStringLiteral("k"))},
         QStringLiteral("typed \u201C") + forty + QStringLiteral("\u2026\u201D")},
        {"a newline becomes a space",
         {test::typing(QStringLiteral("one\ntwo"))},
         QStringLiteral("typed \u201Cone two\u201D")},
        {"missing text and keys",
         {act(QStringLiteral("type")), act(QStringLiteral("keypress"))},
         QStringLiteral("typed \u201C\u201D, pressed ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ActionText::progressText(c.actions), c.text);
    }
}

TEST(ProgressText, ToolPhrases) {
    struct Case {
        const char* tool;
        QJsonObject args;
        const char* result;
        QString text;
    };
    const auto url = [](const QString& address) {
        return QJsonObject{{QStringLiteral("url"), address}};
    };
    const QString longPath = QStringLiteral("/") + QStringLiteral("p").repeated(70);
    const std::vector<Case> cases = {
        {"open_url", url(QStringLiteral("https://www.google.com/search?q=cheap+flights&hl=en")),
         R"({"ok":true})", QStringLiteral("searched Google for \u201Ccheap flights\u201D")},
        {"open_url",
         url(QStringLiteral("https://www.google.co.uk/search?hl=en&q=caf%C3%A9&q=second")), "",
         QStringLiteral("searched Google for \u201Ccaf\u00E9\u201D")},
        {"open_url", url(QStringLiteral("https://www.google.com/search?hl=en")), "",
         QStringLiteral("opened www.google.com/search")},
        {"open_url", url(QStringLiteral("https://www.google.com/maps?q=paris")), "",
         QStringLiteral("opened www.google.com/maps")},
        {"open_url", url(QStringLiteral("mailto:ann@example.com?subject=Hi")), "",
         QStringLiteral("started an email")},
        {"open_url", url(QStringLiteral("https://example.com") + longPath), "",
         QStringLiteral("opened example.com") + longPath.left(60)},
        {"open_url", url(QStringLiteral("not an address")), "", QStringLiteral("opened a link")},
        {"open_url", {}, "", QStringLiteral("opened a link")},
        {"open_app",
         {{QStringLiteral("name"), QStringLiteral("Files")}},
         "",
         QStringLiteral("opened Files")},
        {"open_app", {}, "", QStringLiteral("opened an app")},
        {"press_element",
         {{QStringLiteral("label"), QStringLiteral("Send")}},
         "",
         QStringLiteral("pressed \u201CSend\u201D")},
        {"press_element", {}, "", QStringLiteral("pressed \u201C\u201D")},
        {"run_applescript", {}, "", QStringLiteral("ran a shell script")},
        {"remember", {}, "", QStringLiteral("saved that to memory")},
        {"get_workflow", {}, "", QStringLiteral("looked up a saved workflow")},
        {"find_workflows", {}, "", QStringLiteral("looked up a saved workflow")},
        {"check_the_calendar", {}, "", QStringLiteral("check the calendar")},
        {"open_app",
         {{QStringLiteral("name"), QStringLiteral("Maps")}},
         R"({"ok":false,"error":"not installed"})",
         QStringLiteral("opened Maps (it didn't work)")},
        {"remember",
         {},
         "{\n    \"ok\": false\n}",
         QStringLiteral("saved that to memory (it didn't work)")},
        {"remember",
         {},
         R"({"ok":true,"note":"ok:false"})",
         QStringLiteral("saved that to memory")},
        {"run_parallel", {}, R"({"ok":false})", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " +
                     QJsonDocument(c.args).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(
            ActionText::progressText(QLatin1String(c.tool), c.args, QString::fromUtf8(c.result)),
            c.text);
    }
}

TEST(ProgressText, TaskKeepsItsLastSixStepsAndIgnoresEmptyOnes) {
    test::VirtualClock clock;
    Delegation task(QStringLiteral("d1"));
    Phrases::noteProgress(task, ActionText::progressText({act(QStringLiteral("move"))}));
    EXPECT_TRUE(task.steps.isEmpty());

    QStringList all;
    for (int i = 1; i <= 7; ++i) {
        all << QStringLiteral("step %1").arg(i);
        Phrases::noteProgress(task, all.last());
    }
    EXPECT_EQ(task.steps, all.mid(1));
    Phrases::noteProgress(task, QString());
    Phrases::noteProgress(task, QStringLiteral("step 8"));
    EXPECT_EQ(task.steps.size(), 6);
    EXPECT_EQ(task.steps.first(), QStringLiteral("step 3"));
    EXPECT_EQ(task.steps.last(), QStringLiteral("step 8"));
}

TEST(ProgressText, LogLabels) {
    struct Case {
        QJsonObject action;
        QString label;
    };
    // Typing is labelled by its length in user-perceived characters, never by its text.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const std::vector<Case> cases = {
        {act(QStringLiteral("click")), QStringLiteral("click")},
        {QJsonObject{}, QStringLiteral("?")},
        {QJsonObject{{QStringLiteral("type"), 3}}, QStringLiteral("?")},
        {test::typing(QStringLiteral("hunter2\nsecret")), QStringLiteral("type(14 characters)")},
        {test::typing(QStringLiteral("x")), QStringLiteral("type(1 character)")},
        // One emoji sequence, an "e" with its accent, and a CRLF: three characters.
        {test::typing(family + QStringLiteral("e\u0301\r\n")),
         QStringLiteral("type(3 characters)")},
        {act(QStringLiteral("type")), QStringLiteral("type(0 characters)")},
        {keys({QStringLiteral("ctrl"), QStringLiteral("shift"), QStringLiteral("t")}),
         QStringLiteral("keys(ctrl+shift+t)")},
        {act(QStringLiteral("keypress")), QStringLiteral("keys()")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.action).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(ActionText::describe(c.action), c.label);
    }
}

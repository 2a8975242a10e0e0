// The Gemini session: its predefined computer functions as action records in screenshot
// pixels, its key names and tool declarations, and the Interactions requests it posts.

#include "agent/ComputerAgent.h"
#include "agent/ComputerController.h"
#include "agent/GeminiComputerSession.h"
#include "agent/LocalTools.h"
#include "selftest/ComputerChecks.h"

#include <QJsonArray>

namespace ixo::ComputerSelfTest {

using namespace Checks;

namespace {

// The X keysym (X11/keysymdef.h) of the space bar.
constexpr std::uint32_t xkSpace = 0x20;

// The screenshot the mappings convert into: the fixture's width, a height of these checks'
// own, so that the two axes scale differently.
const QSizeF mappedSize(1280, 800);

QList<QJsonObject> mapped(const QString& name, const QJsonObject& arguments) {
    return GeminiComputerSession::actions(name, arguments, mappedSize)
        .value_or(QList<QJsonObject>());
}

QStringList firstKeys(const QString& name, const QJsonObject& arguments) {
    return keys(first(mapped(name, arguments)));
}

QJsonObject keysOf(const QJsonArray& list) {
    return {{QStringLiteral("keys"), list}};
}

QJsonObject keyOf(const QString& key) {
    return {{QStringLiteral("key"), key}};
}

} // namespace

QCoro::Task<void> geminiActions(Harness& h) {
    {
        const auto action = first(mapped(QStringLiteral("click"),
                                         {{QStringLiteral("x"), 500},
                                          {QStringLiteral("y"), 250},
                                          {QStringLiteral("intent"), QStringLiteral("Search")}}));
        h.check(action && number(*action, QStringLiteral("x")) == 640.0 &&
                    number(*action, QStringLiteral("y")) == 200.0,
                QStringLiteral("Gemini: its 1000 \u00D7 1000 grid becomes screenshot pixels"),
                [action] { return printed(action.value_or(QJsonObject())); });
    }
    {
        const QList<QJsonObject> typed =
            mapped(QStringLiteral("type"), {{QStringLiteral("text"), QStringLiteral("ixo")},
                                            {QStringLiteral("press_enter"), true}});
        h.check(typed.size() == 2 && keys(typed.last()) == QStringList{QStringLiteral("RETURN")},
                QStringLiteral("Gemini: type with press_enter presses Return after"));
    }
    h.check(firstKeys(QStringLiteral("hotkey"),
                      keysOf({QStringLiteral("Meta"), QStringLiteral("c")})) ==
                QStringList{QStringLiteral("CMD"), QStringLiteral("c")},
            QStringLiteral("Gemini: hotkey Meta+C is Command-C"));
    {
        const auto metaSpace = [] {
            return firstKeys(QStringLiteral("hotkey"), keysOf({QStringLiteral("Meta_L+space")}));
        };
        const bool named =
            firstKeys(QStringLiteral("press_key"), keyOf(QStringLiteral("Enter"))) ==
                QStringList{QStringLiteral("RETURN")} &&
            firstKeys(QStringLiteral("press_key"), keyOf(QStringLiteral("Control+a"))) ==
                QStringList{QStringLiteral("CTRL"), QStringLiteral("a")} &&
            metaSpace() == QStringList{QStringLiteral("CMD"), QStringLiteral("space")};
        h.check(named, QStringLiteral("Gemini: press_key names, and xdotool's Meta_L"),
                [metaSpace] { return printed(metaSpace()); });
    }
    h.check(ComputerController::keyCode(QStringLiteral("space")) == xkSpace,
            QStringLiteral("Ixo can press space"));
    {
        const auto action = first(
            mapped(QStringLiteral("scroll"), {{QStringLiteral("x"), 500},
                                              {QStringLiteral("y"), 500},
                                              {QStringLiteral("direction"), QStringLiteral("up")},
                                              {QStringLiteral("magnitude_in_pixels"), 400}}));
        h.check(action && number(*action, QStringLiteral("scroll_y")) == -400.0,
                QStringLiteral("Gemini: scroll up 400"));
    }
    {
        const auto action =
            first(mapped(QStringLiteral("drag_and_drop"), {{QStringLiteral("start_x"), 0},
                                                           {QStringLiteral("start_y"), 0},
                                                           {QStringLiteral("end_x"), 999},
                                                           {QStringLiteral("end_y"), 999}}));
        const QJsonArray path = action ? array(*action, QStringLiteral("path")) : QJsonArray();
        h.check(!path.isEmpty() && number(path.last().toObject(), QStringLiteral("x")) == 1279.0,
                QStringLiteral("Gemini: drag_and_drop to the far corner stays on screen"));
    }
    h.check(!GeminiComputerSession::actions(QStringLiteral("open_app"),
                                            {{QStringLiteral("name"), QStringLiteral("Notes")}},
                                            mappedSize),
            QStringLiteral("Gemini: Ixo's own tools aren't screen actions"));
    {
        const QJsonObject tool =
            GeminiComputerSession::tool(LocalTools::definitions().first().toObject());
        h.check(text(tool, QStringLiteral("type")) == QStringLiteral("function") &&
                    !IxoRelay::json(tool).contains(QStringLiteral("additionalProperties")),
                QStringLiteral("Gemini: Ixo's tools take Gemini's shape, without "
                               "additionalProperties"));
    }
    co_return;
}

namespace {

QJsonObject step(const QString& id, const QString& name, const QJsonObject& arguments) {
    return {{QStringLiteral("type"), QStringLiteral("function_call")},
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("arguments"), arguments}};
}

// A click the model wants approved, and a call of the program's own tool.
QJsonObject firstAnswer() {
    const QJsonObject safety{{QStringLiteral("decision"), QStringLiteral("require_confirmation")},
                             {QStringLiteral("explanation"), QStringLiteral("This sends money.")}};
    const QJsonArray steps{
        step(QStringLiteral("c1"), QStringLiteral("click"),
             {{QStringLiteral("x"), 100},
              {QStringLiteral("y"), 100},
              {QStringLiteral("safety_decision"), safety}}),
        step(QStringLiteral("c2"), QStringLiteral("open_app"),
             {{QStringLiteral("name"), QStringLiteral("Notes")}}),
    };
    return {{QStringLiteral("id"), QStringLiteral("i1")},
            {QStringLiteral("status"), QStringLiteral("requires_action")},
            {QStringLiteral("steps"), steps}};
}

// The approved click once more, and a look.
QJsonObject secondAnswer() {
    const QJsonArray steps{
        step(QStringLiteral("c1"), QStringLiteral("click"),
             {{QStringLiteral("x"), 1}, {QStringLiteral("y"), 1}}),
        step(QStringLiteral("c3"), QStringLiteral("take_screenshot"), {}),
    };
    return {{QStringLiteral("id"), QStringLiteral("i2")},
            {QStringLiteral("status"), QStringLiteral("requires_action")},
            {QStringLiteral("steps"), steps}};
}

// A call as the failure detail names it.
QString label(const AgentCall& call) {
    switch (call.kind) {
    case AgentCall::Kind::Screenshot:
        return QStringLiteral("screenshot");
    case AgentCall::Kind::Zoom:
        return QStringLiteral("zoom");
    case AgentCall::Kind::Cursor:
        return QStringLiteral("cursor");
    case AgentCall::Kind::Function:
        return call.name;
    case AgentCall::Kind::Unsupported:
        return QLatin1Char('?') + call.name;
    case AgentCall::Kind::Act:
        break;
    }
    return ComputerAgent::callLabel(call);
}

} // namespace

QCoro::Task<void> geminiRequests(Harness& h) {
    FakeRelay& fake = h.fake;
    fake.posts.clear();
    GeminiComputerSession session(fake.relay(), QStringLiteral("gemini-3.5-flash-lite"),
                                  QStringLiteral("Be quick."), fixtureTools(),
                                  QStringLiteral("none"));

    fake.replies.append(firstAnswer());
    const QString task = QStringLiteral("Pay the bill");
    QCoro::Task<std::optional<AgentTurn>> asking = send(session, task, fixtureScreen(), {});
    const std::optional<AgentTurn> asked = co_await std::move(asking);
    {
        const FakeRelay::Post post = fake.posts.isEmpty() ? FakeRelay::Post{} : fake.posts.last();
        h.check(post.path == QStringLiteral("v1/gemini/v1beta/interactions") &&
                    text(objectAt(array(post.body, QStringLiteral("tools")), 0),
                         QStringLiteral("environment")) == QStringLiteral("desktop") &&
                    text(object(post.body, QStringLiteral("generation_config")),
                         QStringLiteral("thinking_level")) == QStringLiteral("minimal") &&
                    !post.body.contains(QStringLiteral("previous_interaction_id")),
                QStringLiteral("Gemini Flash-Lite: a desktop computer-use request, thinking "
                               "minimally at None"));
        h.check(texts(array(post.body, QStringLiteral("input")), QStringLiteral("type")) ==
                    QStringList{QStringLiteral("text"), QStringLiteral("image")},
                QStringLiteral("Gemini: the task goes with a look at the screen"));
        h.check(asked && asked->calls.size() == 2 && asked->calls[0].kind == AgentCall::Kind::Act &&
                    asked->calls[0].safety == QStringLiteral("This sends money."),
                QStringLiteral("Gemini: a step Google wants approved says why"));
    }

    fake.replies.append(secondAnswer());
    AgentResult clicked;
    clicked.frame = fixtureScreen();
    AgentResult opened;
    opened.text = QStringLiteral("{\"ok\":true}");
    const QString words = QStringLiteral("Live transcript update");
    QCoro::Task<std::optional<AgentTurn>> answering =
        send(session, words, std::nullopt, {clicked, opened});
    const std::optional<AgentTurn> answered = co_await std::move(answering);
    {
        const FakeRelay::Post post = fake.posts.isEmpty() ? FakeRelay::Post{} : fake.posts.last();
        const QJsonArray input = array(post.body, QStringLiteral("input"));
        h.check(text(post.body, QStringLiteral("previous_interaction_id")) ==
                        QStringLiteral("i1") &&
                    texts(input, QStringLiteral("call_id")) ==
                        QStringList{QStringLiteral("c1"), QStringLiteral("c2")},
                QStringLiteral("Gemini: results chain onto the last interaction, in order"));

        const QJsonArray approved = array(objectAt(input, 0), QStringLiteral("result"));
        h.check(text(objectAt(approved, 0), QStringLiteral("text"))
                        .contains(QStringLiteral("safety_acknowledgement")) &&
                    text(objectAt(approved, approved.size() - 1), QStringLiteral("type")) ==
                        QStringLiteral("image"),
                QStringLiteral("Gemini: an approved step is acknowledged, with the screen after "
                               "it"));

        const QJsonArray last = array(objectAt(input, input.size() - 1), QStringLiteral("result"));
        h.check(text(objectAt(last, last.size() - 1), QStringLiteral("text")) == words,
                QStringLiteral("Gemini: new words ride along with the last result"));

        h.check(answered && answered->calls.size() == 1 &&
                    answered->calls[0].kind == AgentCall::Kind::Screenshot,
                QStringLiteral("Gemini: a step it repeats isn't run twice, and take_screenshot is "
                               "a look"),
                [answered] {
                    QStringList labels;
                    if (answered)
                        for (const AgentCall& call : answered->calls)
                            labels << label(call);
                    return printed(labels);
                });
    }
}

} // namespace ixo::ComputerSelfTest

// The translation of a Claude model's computer actions into the agent's calls: every action
// name, where the pointer acts, modifiers, the bounds on repeats, scrolls and durations, zoom
// regions, key names, and what hostile inputs (non-finite numbers, texts, wrong types) turn
// into.
#include "agent/ClaudeComputerSession.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace ixo;

namespace {

const char* kindName(AgentCall::Kind kind) {
    switch (kind) {
    case AgentCall::Kind::Act:
        return "act";
    case AgentCall::Kind::Screenshot:
        return "screenshot";
    case AgentCall::Kind::Zoom:
        return "zoom";
    case AgentCall::Kind::Cursor:
        return "cursor";
    case AgentCall::Kind::Function:
        return "function";
    case AgentCall::Kind::Unsupported:
        return "unsupported";
    }
    return "?";
}

// A call as JSON, with only the fields its kind uses, so a table can spell out what it expects.
QJsonObject described(const AgentCall& call) {
    QJsonObject out{{QStringLiteral("kind"), QLatin1String(kindName(call.kind))}};
    switch (call.kind) {
    case AgentCall::Kind::Act: {
        QJsonArray actions;
        for (const QJsonObject& action : call.actions)
            actions.append(action);
        out.insert(QStringLiteral("actions"), actions);
        if (call.safety) out.insert(QStringLiteral("safety"), *call.safety);
        break;
    }
    case AgentCall::Kind::Zoom:
        out.insert(QStringLiteral("region"), QJsonArray{call.region.x(), call.region.y(),
                                                        call.region.width(), call.region.height()});
        break;
    case AgentCall::Kind::Function:
    case AgentCall::Kind::Unsupported:
        out.insert(QStringLiteral("name"), call.name);
        break;
    default:
        break;
    }
    return out;
}

QJsonValue special(const QString& name) {
    if (name == QLatin1String("$nan")) return std::numeric_limits<double>::quiet_NaN();
    if (name == QLatin1String("$inf")) return std::numeric_limits<double>::infinity();
    if (name == QLatin1String("$-inf")) return -std::numeric_limits<double>::infinity();
    return name;
}

// JSON text of an input object, where the texts "$nan", "$inf" and "$-inf" (as values, also
// inside lists) stand for those doubles, which JSON text cannot spell.
QJsonValue withSpecials(const QJsonValue& value) {
    if (value.isString()) return special(value.toString());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(withSpecials(v));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), withSpecials(it.value()));
        return out;
    }
    return value;
}

QJsonObject input(const char* json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return withSpecials(document.object()).toObject();
}

QJsonObject expected(const char* json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

struct ActionCase {
    const char* label;
    const char* name;
    const char* input;
    const char* call;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.label;
}

class ClaudeComputerActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ClaudeComputerActions, TranslatesToTheAgentsCall) {
    const ActionCase& c = GetParam();
    const AgentCall call = ClaudeComputerSession::call(QStringLiteral("toolu_1"),
                                                       QLatin1String(c.name), input(c.input));
    EXPECT_EQ(call.id, QStringLiteral("toolu_1"));
    EXPECT_EQ(QJsonValue(described(call)), QJsonValue(expected(c.call)))
        << "got " << QJsonDocument(described(call)).toJson(QJsonDocument::Compact).toStdString();
}

// Every action name of the toolset, with and without what it needs.
const ActionCase everyAction[] = {
    {"screenshot", "screenshot", "{}", R"({"kind":"screenshot"})"},
    {"cursor_position", "cursor_position", "{}", R"({"kind":"cursor"})"},
    {"left_click with shift at a point", "left_click", R"({"coordinate":[100,200],"text":"shift"})",
     R"({"kind":"act","actions":[{"type":"click","button":"left","x":100,"y":200,"keys":["SHIFT"]}]})"},
    {"left_click without a point clicks where the pointer is", "left_click", "{}",
     R"({"kind":"act","actions":[{"type":"click","button":"left"}]})"},
    {"right_click", "right_click", R"({"coordinate":[5,6]})",
     R"({"kind":"act","actions":[{"type":"click","button":"right","x":5,"y":6}]})"},
    {"middle_click", "middle_click", R"({"coordinate":[5,6]})",
     R"({"kind":"act","actions":[{"type":"click","button":"middle","x":5,"y":6}]})"},
    {"double_click with two modifiers", "double_click", R"({"coordinate":[1,2],"text":"ctrl+alt"})",
     R"({"kind":"act","actions":[{"type":"double_click","x":1,"y":2,"keys":["CTRL","ALT"]}]})"},
    {"triple_click", "triple_click", R"({"coordinate":[1.5,2.25]})",
     R"({"kind":"act","actions":[{"type":"triple_click","x":1.5,"y":2.25}]})"},
    {"left_mouse_down", "left_mouse_down", "{}",
     R"({"kind":"act","actions":[{"type":"mouse_down"}]})"},
    {"left_mouse_up at a point", "left_mouse_up", R"({"coordinate":[3,4]})",
     R"({"kind":"act","actions":[{"type":"mouse_up","x":3,"y":4}]})"},
    {"mouse_move", "mouse_move", R"({"coordinate":[30,40]})",
     R"({"kind":"act","actions":[{"type":"move","x":30,"y":40}]})"},
    {"mouse_move without a point is not guessed", "mouse_move", "{}",
     R"({"kind":"unsupported","name":"mouse_move"})"},
    {"left_click_drag", "left_click_drag",
     R"({"start_coordinate":[10,20],"coordinate":[30,40],"text":"shift"})",
     R"({"kind":"act","actions":[{"type":"drag","path":[{"x":10,"y":20},{"x":30,"y":40}],"keys":["SHIFT"]}]})"},
    {"left_click_drag without its start", "left_click_drag", R"({"coordinate":[30,40]})",
     R"({"kind":"unsupported","name":"left_click_drag"})"},
    {"left_click_drag without its end", "left_click_drag", R"({"start_coordinate":[30,40]})",
     R"({"kind":"unsupported","name":"left_click_drag"})"},
    {"scroll down 5 at a point", "scroll",
     R"({"coordinate":[50,60],"scroll_direction":"down","scroll_amount":5})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":500,"x":50,"y":60}]})"},
    {"scroll left 2", "scroll", R"({"scroll_direction":"left","scroll_amount":2})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":-200,"scroll_y":0}]})"},
    {"scroll right, upper case", "scroll", R"({"scroll_direction":"RIGHT","scroll_amount":1})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":100,"scroll_y":0}]})"},
    {"scroll up with a modifier", "scroll",
     R"({"scroll_direction":"up","scroll_amount":3,"text":"ctrl"})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":-300,"keys":["CTRL"]}]})"},
    {"scroll with neither amount nor direction", "scroll", "{}",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":300}]})"},
    {"scroll in an unknown direction", "scroll", R"({"scroll_direction":"sideways"})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":0}]})"},
    {"type", "type", R"({"text":"hello + world"})",
     R"({"kind":"act","actions":[{"type":"type","text":"hello + world"}]})"},
    {"type without text types nothing", "type", "{}",
     R"({"kind":"act","actions":[{"type":"type","text":""}]})"},
    {"type ignores the coordinate", "type", R"({"text":"a","coordinate":[1,2]})",
     R"({"kind":"act","actions":[{"type":"type","text":"a"}]})"},
    {"key ctrl+s", "key", R"({"text":"ctrl+s"})",
     R"({"kind":"act","actions":[{"type":"keypress","keys":["CTRL","s"]}]})"},
    {"key repeated 3 times in one call", "key", R"({"text":"Tab","repeat":3})",
     R"({"kind":"act","actions":[{"type":"keypress","keys":["Tab"]},{"type":"keypress","keys":["Tab"]},{"type":"keypress","keys":["Tab"]}]})"},
    {"key with blanks around it", "key", "{\"text\":\" \\tReturn \"}",
     R"({"kind":"act","actions":[{"type":"keypress","keys":["RETURN"]}]})"},
    {"key with an empty text", "key", R"({"text":""})", R"({"kind":"unsupported","name":"key"})"},
    {"key without text", "key", "{}", R"({"kind":"unsupported","name":"key"})"},
    {"key of only a space", "key", R"({"text":" "})", R"({"kind":"unsupported","name":"key"})"},
    {"key of only separators", "key", R"({"text":"+ +"})",
     R"({"kind":"unsupported","name":"key"})"},
    {"hold_key without a duration holds one second", "hold_key", R"({"text":"shift"})",
     R"({"kind":"act","actions":[{"type":"hold_key","keys":["SHIFT"],"seconds":1}]})"},
    {"hold_key for 2.5 s", "hold_key", R"({"text":"shift","duration":2.5})",
     R"({"kind":"act","actions":[{"type":"hold_key","keys":["SHIFT"],"seconds":2.5}]})"},
    {"hold_key without keys", "hold_key", R"({"duration":1})",
     R"({"kind":"unsupported","name":"hold_key"})"},
    {"wait 2 s", "wait", R"({"duration":2})",
     R"({"kind":"act","actions":[{"type":"wait","ms":2000}]})"},
    {"wait 30 s is held to 10", "wait", R"({"duration":30})",
     R"({"kind":"act","actions":[{"type":"wait","ms":10000}]})"},
    {"wait without a duration", "wait", "{}",
     R"({"kind":"act","actions":[{"type":"wait","ms":1000}]})"},
    {"zoom", "zoom", R"({"region":[100,50,300,200]})",
     R"({"kind":"zoom","region":[100,50,200,150]})"},
    {"zoom with its corners swapped", "zoom", R"({"region":[300,200,100,50]})",
     R"({"kind":"zoom","region":[100,50,200,150]})"},
    {"zoom with numeric texts", "zoom", R"({"region":["0","0","10.5","20"]})",
     R"({"kind":"zoom","region":[0,0,10.5,20]})"},
    {"zoom with three numbers looks at the whole screen", "zoom", R"({"region":[1,2,3]})",
     R"({"kind":"screenshot"})"},
    {"zoom with five numbers", "zoom", R"({"region":[1,2,3,4,5]})", R"({"kind":"screenshot"})"},
    {"zoom without a region", "zoom", "{}", R"({"kind":"screenshot"})"},
    {"an unknown action", "teleport", R"({"coordinate":[1,2]})",
     R"({"kind":"unsupported","name":"teleport"})"},
    {"names are compared exactly", "Left_Click", "{}",
     R"({"kind":"unsupported","name":"Left_Click"})"},
    {"an empty name", "", "{}", R"({"kind":"unsupported","name":""})"},
};
INSTANTIATE_TEST_SUITE_P(EveryAction, ClaudeComputerActions, ::testing::ValuesIn(everyAction));

// How many times a key call presses its keys: truncated toward zero and held to 1 through 100;
// what is not a number counts as absent.
const ActionCase repeats[] = {
    {"repeat 1000 gives one hundred", "key", R"({"text":"a","repeat":1000})", "100"},
    {"repeat 100", "key", R"({"text":"a","repeat":100})", "100"},
    {"repeat 0 gives one", "key", R"({"text":"a","repeat":0})", "1"},
    {"a negative repeat gives one", "key", R"({"text":"a","repeat":-5})", "1"},
    {"repeat 2.9 is truncated", "key", R"({"text":"a","repeat":2.9})", "2"},
    {"repeat as a numeric text", "key", R"({"text":"a","repeat":"4"})", "4"},
    {"repeat true counts as 1", "key", R"({"text":"a","repeat":true})", "1"},
    {"repeat of a word", "key", R"({"text":"a","repeat":"many"})", "1"},
    {"repeat NaN", "key", R"({"text":"a","repeat":"$nan"})", "1"},
    {"repeat infinite", "key", R"({"text":"a","repeat":"$inf"})", "1"},
    {"repeat 1e309 (infinite as text)", "key", R"({"text":"a","repeat":"1e309"})", "1"},
    {"repeat as a list", "key", R"({"text":"a","repeat":[5]})", "1"},
    {"repeat as an object", "key", R"({"text":"a","repeat":{"n":5}})", "1"},
    {"repeat 1e18 (beyond int)", "key", R"({"text":"a","repeat":1e18})", "100"},
};

class ClaudeComputerKeyRepeat : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ClaudeComputerKeyRepeat, PressesABoundedNumberOfTimes) {
    const ActionCase& c = GetParam();
    const AgentCall call =
        ClaudeComputerSession::call(QStringLiteral("k"), QLatin1String(c.name), input(c.input));
    ASSERT_EQ(call.kind, AgentCall::Kind::Act);
    EXPECT_EQ(call.actions.size(), QByteArray(c.call).toInt());
    for (const QJsonObject& action : call.actions)
        EXPECT_EQ(action, (QJsonObject{{QStringLiteral("type"), QStringLiteral("keypress")},
                                       {QStringLiteral("keys"), QJsonArray{QStringLiteral("a")}}}));
}
INSTANTIATE_TEST_SUITE_P(Repeats, ClaudeComputerKeyRepeat, ::testing::ValuesIn(repeats));

// Values a model should not send: a pointer action at a coordinate that is not two finite
// numbers is refused (not carried out wherever the pointer is), a number that is not finite
// is absent, and what is bounded stays in bounds.
const ActionCase hostile[] = {
    {"a coordinate with NaN", "left_click", R"({"coordinate":["$nan",5]})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate with infinity", "left_click", R"({"coordinate":[5,"$-inf"]})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate of texts that are not numbers", "left_click", R"({"coordinate":["left","top"]})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate of numeric texts", "left_click", R"({"coordinate":["12.5","7"]})",
     R"({"kind":"act","actions":[{"type":"click","button":"left","x":12.5,"y":7}]})"},
    {"a coordinate with one number", "left_click", R"({"coordinate":[5]})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate with three numbers uses the first two", "left_click",
     R"({"coordinate":[5,6,7]})",
     R"({"kind":"act","actions":[{"type":"click","button":"left","x":5,"y":6}]})"},
    {"a coordinate as an object", "left_click", R"({"coordinate":{"x":5,"y":6}})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate as text", "left_click", R"({"coordinate":"5,6"})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate with null", "left_click", R"({"coordinate":[null,6]})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a coordinate with a nested list", "left_click", R"({"coordinate":[[5],6]})",
     R"({"kind":"unsupported","name":"left_click"})"},
    {"a null coordinate counts as none", "left_click", R"({"coordinate":null})",
     R"({"kind":"act","actions":[{"type":"click","button":"left"}]})"},
    {"a scroll at an unreadable place", "scroll", R"({"coordinate":["here",1],"scroll_amount":1})",
     R"({"kind":"unsupported","name":"scroll"})"},
    {"a mouse_down at an infinite place", "left_mouse_down", R"({"coordinate":["$inf",1]})",
     R"({"kind":"unsupported","name":"left_mouse_down"})"},
    {"a move to a NaN point is not guessed", "mouse_move", R"({"coordinate":["$nan","$nan"]})",
     R"({"kind":"unsupported","name":"mouse_move"})"},
    {"a drag from an infinite start", "left_click_drag",
     R"({"start_coordinate":["$inf",0],"coordinate":[1,1]})",
     R"({"kind":"unsupported","name":"left_click_drag"})"},
    {"modifiers that are not text", "left_click", R"({"text":["shift"]})",
     R"({"kind":"act","actions":[{"type":"click","button":"left"}]})"},
    {"a scroll amount of NaN scrolls the default", "scroll", R"({"scroll_amount":"$nan"})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":300}]})"},
    {"an infinite scroll amount scrolls the default", "scroll", R"({"scroll_amount":"$inf"})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":300}]})"},
    {"a huge scroll amount is held to 100 steps", "scroll", R"({"scroll_amount":1e300})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":10000}]})"},
    {"a negative scroll amount scrolls nothing", "scroll", R"({"scroll_amount":-4})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":0}]})"},
    {"a scroll amount as a word", "scroll", R"({"scroll_amount":"lots"})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":300}]})"},
    {"a scroll direction that is not text scrolls down", "scroll",
     R"({"scroll_direction":7,"scroll_amount":1})",
     R"({"kind":"act","actions":[{"type":"scroll","scroll_x":0,"scroll_y":100}]})"},
    {"a wait of NaN", "wait", R"({"duration":"$nan"})",
     R"({"kind":"act","actions":[{"type":"wait","ms":1000}]})"},
    {"an infinite wait", "wait", R"({"duration":"$inf"})",
     R"({"kind":"act","actions":[{"type":"wait","ms":1000}]})"},
    {"a negative wait waits nothing", "wait", R"({"duration":-3})",
     R"({"kind":"act","actions":[{"type":"wait","ms":0}]})"},
    {"a wait as a numeric text", "wait", R"({"duration":"0.5"})",
     R"({"kind":"act","actions":[{"type":"wait","ms":500}]})"},
    {"a hold of an hour is held to 10 s", "hold_key", R"({"text":"shift","duration":3600})",
     R"({"kind":"act","actions":[{"type":"hold_key","keys":["SHIFT"],"seconds":10}]})"},
    {"a negative hold", "hold_key", R"({"text":"shift","duration":-1})",
     R"({"kind":"act","actions":[{"type":"hold_key","keys":["SHIFT"],"seconds":0}]})"},
    {"an infinite hold holds the default", "hold_key", R"({"text":"shift","duration":"$inf"})",
     R"({"kind":"act","actions":[{"type":"hold_key","keys":["SHIFT"],"seconds":1}]})"},
    {"a hold of NaN as text", "hold_key", R"({"text":"shift","duration":"nan"})",
     R"({"kind":"act","actions":[{"type":"hold_key","keys":["SHIFT"],"seconds":1}]})"},
    {"a zoom region with NaN", "zoom", R"({"region":[0,0,"$nan",10]})", R"({"kind":"screenshot"})"},
    {"a zoom region with infinity", "zoom", R"({"region":[0,0,"$inf",10]})",
     R"({"kind":"screenshot"})"},
    {"a zoom region with a word", "zoom", R"({"region":[0,0,"wide",10]})",
     R"({"kind":"screenshot"})"},
    {"a zoom region as an object", "zoom", R"({"region":{"x":0,"y":0,"w":1,"h":1}})",
     R"({"kind":"screenshot"})"},
    {"key text that is not text", "key", R"({"text":17})",
     R"({"kind":"unsupported","name":"key"})"},
    {"type text that is not text", "type", R"({"text":{"a":1}})",
     R"({"kind":"act","actions":[{"type":"type","text":""}]})"},
};
INSTANTIATE_TEST_SUITE_P(HostileValues, ClaudeComputerActions, ::testing::ValuesIn(hostile));

// The model's key names in xdotool spelling become the controller's.
TEST(ClaudeComputerKeys, XdotoolNamesBecomeTheControllersNames) {
    const struct {
        const char* text;
        QStringList keys;
    } cases[] = {
        {"Return", {QStringLiteral("RETURN")}},
        {"super", {QStringLiteral("CMD")}},
        {"Delete", {QStringLiteral("FORWARDDELETE")}},
        {"BackSpace", {QStringLiteral("BACKSPACE")}},
        {"Page_Down", {QStringLiteral("PAGEDOWN")}},
        {"ctrl+shift+arrow_left",
         {QStringLiteral("CTRL"), QStringLiteral("SHIFT"), QStringLiteral("arrowleft")}},
        {"\t ctrl+s  ", {QStringLiteral("CTRL"), QStringLiteral("s")}},
        {"+", {QStringLiteral("PLUS")}},
        {" + ", {QStringLiteral("PLUS")}},
        {" ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaudeComputerSession::keys(QString::fromUtf8(c.text)), c.keys) << c.text;
}

} // namespace

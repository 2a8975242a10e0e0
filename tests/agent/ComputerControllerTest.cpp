// The computer controller on virtual time, posting into a recording poster: how action
// records become pointer and key events (where, with which modifiers, how far apart), which
// records are refused and with what text, how text is typed or pasted, and how long a burst
// needs to settle.
#include "agent/ComputerController.h"
#include "support/EventLoop.h"
#include "support/FakeDesktop.h"
#include "support/VirtualClock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

using namespace ixo;

namespace {

using ixo::test::PlainDesktop;
using ixo::test::Posted;
using ixo::test::RecordingPoster;
using ixo::test::VirtualClock;
using Modifier = InputPoster::Modifier;
using Modifiers = InputPoster::Modifiers;

QJsonObject record(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

struct Outcome {
    bool done = false;
    std::optional<QString> error;
    double finishedMs = 0;
};

QCoro::Task<void> performInto(ComputerController& controller, QJsonObject action,
                              CancellationToken token, Outcome& outcome) {
    try {
        QCoro::Task<void> performing = controller.perform(action, token);
        co_await std::move(performing);
    } catch (const ComputerError& error) {
        outcome.error = error.text();
    }
    outcome.finishedMs =
        std::chrono::duration<double, std::milli>(Clock::instance().monotonicNow()).count();
    outcome.done = true;
}

QCoro::Task<void> typeInto(ComputerController& controller, QString text, bool& done) {
    QCoro::Task<void> typing = controller.typeText(text);
    co_await std::move(typing);
    done = true;
}

constexpr std::uint32_t key(char c) {
    return std::uint32_t(c);
}

class ComputerControllerTest : public ::testing::Test {
protected:
    ComputerControllerTest() : controller(poster, QRectF(0, 0, 1512, 982)) {}

    // Performs one record to its end on virtual time; the outcome says how it ended.
    Outcome perform(const QJsonObject& action, CancellationToken token = {}) {
        Outcome outcome;
        performInto(controller, action, token, outcome);
        for (int i = 0; i < 1000 && !outcome.done; ++i)
            clock.advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(outcome.done) << "the action never finished";
        return outcome;
    }
    Outcome perform(const char* json) { return perform(record(json)); }

    const Posted* first(Posted::Kind kind) const {
        for (const Posted& e : poster->events)
            if (e.kind == kind) return &e;
        return nullptr;
    }

    VirtualClock clock;
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    ComputerController controller;
};

TEST_F(ComputerControllerTest, CoordinatesAreScreenshotPixelsMappedAndClampedIntoTheFrame) {
    struct Case {
        QRectF frame;
        double scale;
        const char* action;
        QPointF expected;
    } cases[] = {
        {QRectF(0, 0, 1512, 982), 2, R"({"type": "click", "x": 10, "y": 20})", {20, 40}},
        {QRectF(0, 0, 1512, 982), 1, R"({"type": "click", "x": 5000, "y": -3})", {1511, 0}},
        {QRectF(100, 50, 400, 300), 1.5, R"({"type": "click", "x": 10, "y": 10})", {115, 65}},
        {QRectF(100, 50, 400, 300), 1, R"({"type": "click", "x": -1e9, "y": 1e9})", {100, 349}},
        {QRectF(0, 0, 1512, 982), 1, R"({"type": "click", "x": "120.5", "y": true})", {120.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ScreenFrame frame;
        frame.displayBounds = c.frame;
        frame.scale = c.scale;
        controller.adoptFrame(frame);
        poster->events.clear();
        const Outcome outcome = perform(c.action);
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(first(Posted::Kind::buttonDown));
        EXPECT_EQ(first(Posted::Kind::buttonDown)->at, c.expected);
        EXPECT_EQ(poster->of(Posted::Kind::move).back().at, c.expected)
            << "the glide ends on the point";
    }
}

TEST_F(ComputerControllerTest, WithoutCoordinatesPointerActionsActWhereThePointerIs) {
    poster->location = QPointF(300, 400);
    EXPECT_FALSE(perform(R"({"type": "click"})").error);
    EXPECT_EQ(first(Posted::Kind::buttonDown)->at, QPointF(300, 400));

    // Letters are no number: the pointer's place again.
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "double_click", "x": "abc", "y": 5})").error);
    EXPECT_EQ(first(Posted::Kind::buttonDown)->at, QPointF(300, 400));

    // A move needs a place; so does any pointer action when the desktop cannot say.
    poster->events.clear();
    EXPECT_EQ(perform(R"({"type": "move"})").error, QStringLiteral("Bad arguments for move"));
    poster->location.reset();
    EXPECT_EQ(perform(R"({"type": "click"})").error, QStringLiteral("Bad arguments for click"));
    EXPECT_EQ(perform(R"({"type": "scroll", "scroll_y": 100})").error,
              QStringLiteral("Bad arguments for scroll"));
    EXPECT_TRUE(poster->events.empty());
}

TEST(ComputerControllerNumbers, NumbersAreNumbersBooleansAndWhollyNumericTexts) {
    struct Case {
        QJsonValue value;
        std::optional<double> expected;
    } cases[] = {
        {QJsonValue(3.5), 3.5},
        {QJsonValue(true), 1.0},
        {QJsonValue(false), 0.0},
        {QJsonValue(QStringLiteral("120.5")), 120.5},
        {QJsonValue(QStringLiteral("-7e2")), -700.0},
        {QJsonValue(QStringLiteral("abc")), std::nullopt},
        {QJsonValue(QStringLiteral("12px")), std::nullopt},
        {QJsonValue(QStringLiteral(" 12")), std::nullopt},
        {QJsonValue(QStringLiteral("")), std::nullopt},
        {QJsonValue(QStringLiteral("nan")), std::nullopt},
        // Values that are not finite are no numbers: a model's "inf" must not become a bound.
        {QJsonValue(QStringLiteral("inf")), std::nullopt},
        {QJsonValue(QStringLiteral("1e309")), std::nullopt},
        {QJsonValue(QStringLiteral("1,000")), std::nullopt},
        {QJsonValue(), std::nullopt},
        {QJsonValue(QJsonArray{1}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(ComputerController::number(c.value), c.expected);
    }
}

TEST_F(ComputerControllerTest, ClickButtonsModifiersAndCounts) {
    struct Case {
        const char* action;
        int button;
        int clicks;
        Modifiers modifiers;
    } cases[] = {
        {R"({"type": "click", "x": 1, "y": 1})", 1, 1, {}},
        {R"({"type": "click", "x": 1, "y": 1, "button": "RIGHT"})", 3, 1, {}},
        {R"({"type": "click", "x": 1, "y": 1, "button": "middle"})", 2, 1, {}},
        {R"({"type": "click", "x": 1, "y": 1, "button": "wheel"})", 2, 1, {}},
        {R"({"type": "click", "x": 1, "y": 1, "button": "sideways"})", 1, 1, {}},
        {R"({"type": "click", "x": 1, "y": 1, "keys": ["cmd"]})", 1, 1, Modifier::super},
        {R"({"type": "click", "x": 1, "y": 1, "keys": ["a"]})", 1, 1, {}},
        {R"({"type": "click", "x": 1, "y": 1, "keys": ["ctrl", 5]})", 1, 1, {}},
        {R"({"type": "double_click", "x": 1, "y": 1, "button": "right", "keys": ["shift"]})", 1, 2,
         Modifier::shift},
        {R"({"type": "triple_click", "x": 1, "y": 1})", 1, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        poster->events.clear();
        EXPECT_FALSE(perform(c.action).error);
        const auto downs = poster->of(Posted::Kind::buttonDown);
        const auto ups = poster->of(Posted::Kind::buttonUp);
        ASSERT_EQ(int(downs.size()), c.clicks);
        ASSERT_EQ(int(ups.size()), c.clicks);
        for (std::size_t i = 0; i < downs.size(); ++i) {
            EXPECT_EQ(downs[i].button, c.button);
            EXPECT_EQ(downs[i].modifiers, c.modifiers);
            EXPECT_EQ(ups[i].modifiers, c.modifiers);
        }
        // The glide before the click carries no modifiers.
        for (const Posted& move : poster->of(Posted::Kind::move))
            EXPECT_EQ(move.modifiers, Modifiers());
    }
}

TEST_F(ComputerControllerTest, BackAndForwardButtonsGoBackAndForwardWithoutMovingThePointer) {
    for (const auto& [button, arrow] :
         {std::pair{"Back", Keysym::left}, std::pair{"forward", Keysym::right}}) {
        poster->events.clear();
        const QByteArray json =
            QByteArray(R"({"type": "click", "x": 50, "y": 50, "button": ")") + button + "\"}";
        EXPECT_FALSE(perform(record(json.constData())).error);
        ASSERT_EQ(poster->events.size(), 4u) << button;
        EXPECT_EQ(poster->events[0].kind, Posted::Kind::keyDown);
        EXPECT_EQ(poster->events[0].keysym, Keysym::altL);
        EXPECT_EQ(poster->events[1].kind, Posted::Kind::keyDown);
        EXPECT_EQ(poster->events[1].keysym, arrow);
        EXPECT_EQ(poster->events[1].modifiers, Modifiers(Modifier::alt));
        EXPECT_EQ(poster->events[3].kind, Posted::Kind::keyUp);
        EXPECT_EQ(poster->events[3].keysym, Keysym::altL);
    }
}

TEST_F(ComputerControllerTest, ClicksHoldTheButtonAndRepeatAtDoubleClickSpeedWithOneNotice) {
    std::vector<QPointF> notices;
    QObject::connect(&controller.clicks(), &ClickNotice::ixoClicked, &controller,
                     [&](QPointF point) { notices.push_back(point); });
    const Outcome outcome = perform(R"({"type": "triple_click", "x": 30, "y": 40})");
    clock.runDue();
    EXPECT_EQ(notices, std::vector<QPointF>{QPointF(30, 40)});

    std::vector<double> times;
    for (const Posted& e : poster->events)
        if (e.kind == Posted::Kind::buttonDown || e.kind == Posted::Kind::buttonUp)
            times.push_back(e.ms);
    ASSERT_EQ(times.size(), 6u);
    const double start = times[0];
    // Down, 30 ms, up, 55 ms, down, 30 ms, up, 55 ms, down, 30 ms, up: applications count clicks
    // that follow this closely.
    const std::vector<double> expected{0, 30, 85, 115, 170, 200};
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_DOUBLE_EQ(times[i] - start, expected[i]) << i;
    EXPECT_DOUBLE_EQ(outcome.finishedMs, times.back());
}

TEST_F(ComputerControllerTest, TheGlideEasesOutInFiveStepsFiveMillisecondsApart) {
    poster->location = QPointF(0, 0);
    EXPECT_FALSE(perform(R"({"type": "move", "x": 100, "y": 200})").error);
    const auto moves = poster->of(Posted::Kind::move);
    ASSERT_EQ(moves.size(), 5u);
    const double eased[] = {0.488, 0.784, 0.936, 0.992, 1};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(moves[i].at.x(), 100 * eased[i], 1e-9) << i;
        EXPECT_NEAR(moves[i].at.y(), 200 * eased[i], 1e-9) << i;
        EXPECT_DOUBLE_EQ(moves[i].ms - moves[0].ms, 5.0 * double(i));
        EXPECT_FALSE(moves[i].dragging);
    }

    // Where the desktop does not say where the pointer is, every step is the target.
    poster->location.reset();
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "move", "x": 7, "y": 8})").error);
    for (const Posted& move : poster->of(Posted::Kind::move))
        EXPECT_EQ(move.at, QPointF(7, 8));
}

TEST_F(ComputerControllerTest, MouseDownMoveMouseUpDragsAcrossActions) {
    std::vector<QPointF> notices;
    QObject::connect(&controller.clicks(), &ClickNotice::ixoClicked, &controller,
                     [&](QPointF point) { notices.push_back(point); });
    EXPECT_FALSE(perform(R"({"type": "mouse_down", "x": 10, "y": 10})").error);
    EXPECT_TRUE(controller.leftHeld());
    const std::size_t afterDown = poster->events.size();
    EXPECT_FALSE(perform(R"({"type": "move", "x": 100, "y": 10})").error);
    EXPECT_FALSE(perform(R"({"type": "mouse_up", "x": 100, "y": 90, "keys": ["alt"]})").error);
    EXPECT_FALSE(controller.leftHeld());
    clock.runDue();
    EXPECT_EQ(notices, std::vector<QPointF>{QPointF(10, 10)})
        << "a press is announced, a release not";

    int drags = 0;
    for (std::size_t i = afterDown; i < poster->events.size(); ++i) {
        const Posted& e = poster->events[i];
        if (e.kind == Posted::Kind::move) {
            EXPECT_TRUE(e.dragging);
            ++drags;
        }
    }
    EXPECT_EQ(drags, 10);
    const Posted& up = poster->events.back();
    EXPECT_EQ(up.kind, Posted::Kind::buttonUp);
    EXPECT_EQ(up.at, QPointF(100, 90));
    EXPECT_EQ(up.modifiers, Modifiers(Modifier::alt));
}

TEST_F(ComputerControllerTest, WaitAndHoldDurationsAreBounded) {
    struct Case {
        const char* action;
        double ms;
    } cases[] = {
        {R"({"type": "wait"})", 1000},
        {R"({"type": "wait", "ms": 60000})", 5000},
        {R"({"type": "wait", "ms": "250"})", 250},
        {R"({"type": "wait", "ms": -40})", 0},
        {R"({"type": "wait", "ms": "inf"})", 1000},
        {R"({"type": "wait", "ms": "-inf"})", 1000},
        {R"({"type": "wait", "ms": "soon"})", 1000},
        {R"({"type": "screenshot"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const double start =
            std::chrono::duration<double, std::milli>(Clock::instance().monotonicNow()).count();
        const Outcome outcome = perform(c.action);
        EXPECT_FALSE(outcome.error);
        EXPECT_DOUBLE_EQ(outcome.finishedMs - start, c.ms);
    }

    // Held between the press (and its 12 ms) and the release.
    struct Hold {
        const char* action;
        double heldMs;
    } holds[] = {
        {R"({"type": "hold_key", "keys": ["SHIFT"], "seconds": 30})", 10012},
        {R"({"type": "hold_key", "keys": ["SHIFT"]})", 1012},
        {R"({"type": "hold_key", "keys": ["SHIFT"], "seconds": "0.5"})", 512},
        {R"({"type": "hold_key", "keys": ["SHIFT"], "seconds": -3})", 12},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.action);
        poster->events.clear();
        EXPECT_FALSE(perform(h.action).error);
        ASSERT_EQ(poster->events.size(), 2u);
        EXPECT_EQ(poster->events[0].kind, Posted::Kind::keyDown);
        EXPECT_EQ(poster->events[0].modifiers, Modifiers(Modifier::shift));
        EXPECT_EQ(poster->events[1].kind, Posted::Kind::keyUp);
        EXPECT_EQ(poster->events[1].modifiers, Modifiers());
        EXPECT_DOUBLE_EQ(poster->events[1].ms - poster->events[0].ms, h.heldMs);
        EXPECT_EQ(controller.heldFlags(), Modifiers());
    }
}

TEST_F(ComputerControllerTest, ACancelledTaskPostsNothingAndDoesNotThrow) {
    CancellationToken token;
    token.cancel();
    const double start =
        std::chrono::duration<double, std::milli>(Clock::instance().monotonicNow()).count();
    for (const char* action :
         {R"({"type": "wait", "ms": 4000})", R"({"type": "double_click", "x": 5, "y": 5})",
          R"({"type": "hold_key", "keys": ["ctrl"], "seconds": 5})",
          R"({"type": "type", "text": "hi\n"})"}) {
        SCOPED_TRACE(action);
        Outcome outcome;
        performInto(controller, record(action), token, outcome);
        EXPECT_TRUE(outcome.done) << "finished without time passing";
        EXPECT_FALSE(outcome.error);
        EXPECT_DOUBLE_EQ(outcome.finishedMs, start);
    }
    EXPECT_TRUE(poster->events.empty()) << "a stopped task posts no input";

    // Cancelled while a key is held: the key still comes back up, and nothing follows.
    CancellationToken holding;
    Outcome held;
    performInto(controller, record(R"({"type": "hold_key", "keys": ["ctrl"], "seconds": 5})"),
                holding, held);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(held.done);
    holding.cancel();
    EXPECT_TRUE(held.done);
    EXPECT_EQ(poster->of(Posted::Kind::keyDown).size(), 1u);
    EXPECT_EQ(poster->of(Posted::Kind::keyUp).size(), 1u) << "Control released";

    // Cancelled while typing: no further character.
    CancellationToken typing;
    Outcome typed;
    performInto(controller, record(R"({"type": "type", "text": "abcdefghijklmnopqrstuvwxyz"})"),
                typing, typed);
    clock.advance(std::chrono::milliseconds(10));
    const std::size_t sofar = poster->of(Posted::Kind::text).size();
    EXPECT_GE(sofar, 1u);
    EXPECT_LT(sofar, 26u);
    typing.cancel();
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(typed.done);
    EXPECT_EQ(poster->of(Posted::Kind::text).size(), sofar);

    // A token cancelled during a wait ends it there.
    CancellationToken later;
    Outcome outcome;
    performInto(controller, record(R"({"type": "wait", "ms": 5000})"), later, outcome);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(outcome.done);
    later.cancel();
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.error);
}

TEST_F(ComputerControllerTest, RefusedRecordsPostNothingAndSayWhy) {
    struct Case {
        const char* action;
        const char* error;
    } cases[] = {
        {R"({"type": "Click", "x": 1, "y": 1})", "Unsupported action: Click"},
        {R"({"x": 1, "y": 1})", "Unsupported action: "},
        {R"({"type": 5})", "Unsupported action: "},
        {R"({"type": "keypress", "keys": []})", "Bad arguments for keypress"},
        {R"({"type": "keypress", "keys": "ctrl+c"})", "Bad arguments for keypress"},
        {R"({"type": "key_up", "keys": []})", "Bad arguments for key_up"},
        {R"({"type": "key_down"})", "Bad arguments for key_down"},
        {R"({"type": "hold_key", "keys": []})", "Bad arguments for key_down"},
        {R"({"type": "drag", "path": [{"x": 1, "y": 1}, 7]})", "Bad arguments for drag"},
        {R"({"type": "drag", "path": {"x": 1, "y": 1}})", "Bad arguments for drag"},
        {R"({"type": "keypress", "keys": ["F13"]})", "Bad arguments for keypress F13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        poster->events.clear();
        EXPECT_EQ(perform(c.action).error, QString::fromUtf8(c.error));
        EXPECT_TRUE(poster->events.empty());
    }
}

TEST_F(ComputerControllerTest, AKeyCombinationPressesModifiersInOrderAndReleasesThemLastFirst) {
    EXPECT_FALSE(perform(R"({"type": "keypress", "keys": ["cmd", "shift", "t"]})").error);
    struct Expected {
        Posted::Kind kind;
        std::uint32_t keysym;
        Modifiers modifiers;
        double ms;
    } expected[] = {
        {Posted::Kind::keyDown, Keysym::superL, Modifier::super, 0},
        {Posted::Kind::keyDown, Keysym::shiftL, Modifier::super | Modifier::shift, 10},
        {Posted::Kind::keyDown, key('t'), Modifier::super | Modifier::shift, 20},
        {Posted::Kind::keyUp, key('t'), Modifier::super | Modifier::shift, 38},
        {Posted::Kind::keyUp, Keysym::shiftL, Modifier::super, 54},
        {Posted::Kind::keyUp, Keysym::superL, {}, 60},
    };
    ASSERT_EQ(poster->events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Posted& e = poster->events[i];
        EXPECT_EQ(e.kind, expected[i].kind) << i;
        EXPECT_EQ(e.keysym, expected[i].keysym) << i;
        EXPECT_EQ(e.modifiers, expected[i].modifiers) << i;
        EXPECT_DOUBLE_EQ(e.ms - poster->events[0].ms, expected[i].ms) << i;
    }
    EXPECT_EQ(controller.heldFlags(), Modifiers()) << "a combination holds nothing afterwards";
}

TEST_F(ComputerControllerTest, KeyNamesMapToKeysOrCharacters) {
    struct Case {
        const char* keys;
        std::uint32_t keysym; // 0: typed as text
        const char* text;
    } cases[] = {
        {R"([" Enter "])", Keysym::returnKey, nullptr},
        {R"(["a"])", key('a'), nullptr},
        {R"(["A"])", key('a'), nullptr},
        {R"(["PLUS"])", key('='), nullptr},
        {R"(["+"])", 0, "+"},
        {R"(["f5"])", Keysym::f1 + 4, nullptr},
        {R"(["F12"])", Keysym::f1 + 11, nullptr},
        {R"(["delete"])", Keysym::backSpace, nullptr},
        {R"(["Del"])", Keysym::deleteKey, nullptr},
        {R"(["arrowleft"])", Keysym::left, nullptr},
        {R"(["PageDown"])", Keysym::pageDown, nullptr},
        {R"(["space"])", key(' '), nullptr},
        {R"(["fn", "f5"])", Keysym::f1 + 4, nullptr},
        {R"(["é"])", 0, "é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        poster->events.clear();
        const QByteArray json = QByteArray(R"({"type": "keypress", "keys": )") + c.keys + "}";
        EXPECT_FALSE(perform(record(json.constData())).error);
        if (c.keysym) {
            ASSERT_EQ(poster->events.size(), 2u);
            EXPECT_EQ(poster->events[0].kind, Posted::Kind::keyDown);
            EXPECT_EQ(poster->events[0].keysym, c.keysym);
            EXPECT_EQ(poster->events[0].modifiers, Modifiers()) << "no Shift for capitals or PLUS";
            EXPECT_EQ(poster->events[1].kind, Posted::Kind::keyUp);
        } else {
            ASSERT_EQ(poster->events.size(), 1u);
            EXPECT_EQ(poster->events[0].text, QString::fromUtf8(c.text));
        }
    }
}

// The names the model sessions turn xdotool-style combinations into all press something.
TEST(ComputerControllerKeys, EveryNameTheModelTranslationGivesIsKnown) {
    for (const char* name :
         {"RETURN", "BACKSPACE", "FORWARDDELETE", "ESCAPE", "PAGEUP", "PAGEDOWN", "SPACE",
          "arrowleft", "arrowright", "arrowup", "arrowdown", "Tab", "Home", "End", "F5", "s"}) {
        EXPECT_TRUE(ComputerController::keyCode(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(ComputerController::modifier(QString::fromLatin1(name))) << name;
    }
    const std::pair<const char*, Modifiers> modifiers[] = {
        {"CMD", Modifier::super},    {"super", Modifier::super},     {"Win", Modifier::super},
        {"CTRL", Modifier::control}, {"control", Modifier::control}, {"ALT", Modifier::alt},
        {"option", Modifier::alt},   {"SHIFT", Modifier::shift},     {"fn", {}},
    };
    for (const auto& [name, flag] : modifiers) {
        const auto mod = ComputerController::modifier(QString::fromLatin1(name));
        ASSERT_TRUE(mod) << name;
        EXPECT_EQ(mod->flag, flag) << name;
    }
    EXPECT_EQ(ComputerController::modifierFlags(
                  {QStringLiteral(" cmd\t"), QStringLiteral("x"), QStringLiteral("Shift")}),
              Modifier::super | Modifier::shift);
    // Line breaks are not blanks to trim from a key name.
    EXPECT_FALSE(ComputerController::keyCode(QStringLiteral("TAB\n")));
}

TEST_F(ComputerControllerTest, ACombinationWithAnUnknownNameIsRefusedBeforeAnythingGoesDown) {
    const Outcome outcome = perform(R"({"type": "keypress", "keys": ["ctrl", "nosuchkey", "c"]})");
    EXPECT_EQ(outcome.error, QStringLiteral("Bad arguments for keypress nosuchkey"));
    EXPECT_TRUE(poster->events.empty());

    // A character without a key of its own is typed with the combination's modifiers.
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "keypress", "keys": ["ctrl", "é"]})").error);
    ASSERT_EQ(poster->events.size(), 3u);
    EXPECT_EQ(poster->events[1].kind, Posted::Kind::text);
    EXPECT_EQ(poster->events[1].text, QStringLiteral("é"));
    EXPECT_EQ(poster->events[1].modifiers, Modifiers(Modifier::control));
    EXPECT_EQ(poster->events[2].keysym, Keysym::controlL);
}

TEST_F(ComputerControllerTest, HeldKeysStayHeldAcrossActionsUntilReleased) {
    EXPECT_FALSE(perform(R"({"type": "key_down", "keys": ["shift"]})").error);
    EXPECT_EQ(controller.heldFlags(), Modifiers(Modifier::shift));
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "click", "x": 3, "y": 3})").error);
    EXPECT_EQ(first(Posted::Kind::buttonDown)->modifiers, Modifiers(Modifier::shift))
        << "a shift-click";

    // Typed letters carry no Shift even so.
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "type", "text": "ab"})").error);
    for (const Posted& e : poster->of(Posted::Kind::text))
        EXPECT_EQ(e.modifiers, Modifiers());

    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "key_up", "keys": ["shift"]})").error);
    EXPECT_EQ(controller.heldFlags(), Modifiers());
    ASSERT_EQ(poster->events.size(), 1u);
    EXPECT_EQ(poster->events[0].kind, Posted::Kind::keyUp);
    EXPECT_EQ(poster->events[0].modifiers, Modifiers());

    // Pressed in order, released in reverse.
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "key_down", "keys": ["cmd", "c"]})").error);
    EXPECT_FALSE(perform(R"({"type": "key_up", "keys": ["cmd", "c"]})").error);
    ASSERT_EQ(poster->events.size(), 4u);
    EXPECT_EQ(poster->events[0].keysym, Keysym::superL);
    EXPECT_EQ(poster->events[1].keysym, key('c'));
    EXPECT_EQ(poster->events[1].modifiers, Modifiers(Modifier::super));
    EXPECT_EQ(poster->events[2].keysym, key('c'));
    EXPECT_EQ(poster->events[2].kind, Posted::Kind::keyUp);
    EXPECT_EQ(poster->events[3].keysym, Keysym::superL);
    EXPECT_EQ(poster->events[3].kind, Posted::Kind::keyUp);

    // A character without a key: typed once when pressed, nothing when released.
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "key_up", "keys": ["é"]})").error);
    EXPECT_TRUE(poster->events.empty());
    EXPECT_FALSE(perform(R"({"type": "key_down", "keys": ["é"]})").error);
    ASSERT_EQ(poster->events.size(), 1u);
    EXPECT_EQ(poster->events[0].text, QStringLiteral("é"));
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "key_up", "keys": ["x"]})").error);
    ASSERT_EQ(poster->events.size(), 1u);
    EXPECT_EQ(poster->events[0].kind, Posted::Kind::keyUp);
    EXPECT_EQ(poster->events[0].keysym, key('x'));
}

// Keys and a button held across actions, then one action that fails: afterwards nothing is
// down, neither on the desktop nor in what the controller thinks it holds.
TEST_F(ComputerControllerTest, AFailedActionInTheMiddleOfAHeldCombinationLeavesNothingDown) {
    struct Case {
        const char* action;
        const char* error;
    } cases[] = {
        {R"({"type": "keypress", "keys": ["ctrl", "nosuchkey"]})",
         "Bad arguments for keypress nosuchkey"},
        {R"({"type": "key_down", "keys": ["alt", "a", "bogus"]})", "Bad arguments for key bogus"},
        {R"({"type": "hold_key", "keys": ["bogus"], "seconds": 1})", "Bad arguments for key bogus"},
        {R"({"type": "key_up", "keys": ["shift", "bogus", "ctrl"]})",
         "Bad arguments for key bogus"},
        {R"({"type": "move"})", "Bad arguments for move"},
        {R"({"type": "warp"})", "Unsupported action: warp"},
        {R"({"type": "drag", "path": [[1, 1]]})", "Bad arguments for drag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_FALSE(perform(R"({"type": "key_down", "keys": ["ctrl", "shift"]})").error);
        ASSERT_FALSE(perform(R"({"type": "mouse_down", "x": 50, "y": 60})").error);
        ASSERT_EQ(poster->keysDown.size(), 2u);
        ASSERT_EQ(poster->buttonsDown.size(), 1u);
        poster->events.clear();

        EXPECT_EQ(perform(c.action).error, QString::fromUtf8(c.error));
        EXPECT_TRUE(poster->allUp());
        EXPECT_EQ(controller.heldFlags(), Modifiers());
        EXPECT_FALSE(controller.leftHeld());
        EXPECT_FALSE(controller.holdsInput());
        EXPECT_TRUE(poster->of(Posted::Kind::keyDown).empty()) << "a refused press presses nothing";
        EXPECT_TRUE(poster->of(Posted::Kind::text).empty());
    }

    // A release with an unknown name lets the known ones go first, in reverse order.
    ASSERT_FALSE(perform(R"({"type": "key_down", "keys": ["ctrl", "shift", "alt"]})").error);
    poster->events.clear();
    EXPECT_EQ(perform(R"({"type": "key_up", "keys": ["shift", "bogus", "ctrl"]})").error,
              QStringLiteral("Bad arguments for key bogus"));
    const auto ups = poster->of(Posted::Kind::keyUp);
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[0].keysym, Keysym::controlL);
    EXPECT_EQ(ups[1].keysym, Keysym::shiftL);
    EXPECT_EQ(ups[2].keysym, Keysym::altL) << "and then the rest";
    EXPECT_EQ(ups[2].modifiers, Modifiers());

    // After a failure a click is a plain click again.
    poster->events.clear();
    EXPECT_FALSE(perform(R"({"type": "click", "x": 3, "y": 3})").error);
    EXPECT_EQ(first(Posted::Kind::buttonDown)->modifiers, Modifiers());
}

TEST_F(ComputerControllerTest, ReleasingLetsGoOfEveryKeyAndButtonHeldButtonsFirst) {
    ASSERT_FALSE(perform(R"({"type": "key_down", "keys": ["ctrl", "x"]})").error);
    ASSERT_FALSE(perform(R"({"type": "mouse_down", "x": 50, "y": 60})").error);
    ASSERT_FALSE(perform(R"({"type": "move", "x": 80, "y": 90})").error);
    poster->events.clear();
    controller.releaseAll();
    ASSERT_EQ(poster->events.size(), 3u);
    EXPECT_EQ(poster->events[0].kind, Posted::Kind::buttonUp);
    EXPECT_EQ(poster->events[0].at, QPointF(80, 90)) << "where the pointer is";
    EXPECT_EQ(poster->events[0].modifiers, Modifiers(Modifier::control));
    EXPECT_EQ(poster->events[1].keysym, key('x'));
    EXPECT_EQ(poster->events[1].modifiers, Modifiers(Modifier::control));
    EXPECT_EQ(poster->events[2].keysym, Keysym::controlL);
    EXPECT_EQ(poster->events[2].modifiers, Modifiers());
    EXPECT_TRUE(poster->allUp());
    EXPECT_EQ(controller.heldFlags(), Modifiers());
    EXPECT_FALSE(controller.leftHeld());

    // Nothing held: nothing posted.
    poster->events.clear();
    controller.releaseAll();
    EXPECT_TRUE(poster->events.empty());

    // A controller that goes away lets go of what it held.
    {
        ComputerController shortLived(poster);
        Outcome outcome;
        performInto(shortLived, record(R"({"type": "key_down", "keys": ["shift", "a"]})"), {},
                    outcome);
        clock.advance(std::chrono::milliseconds(100));
        performInto(shortLived, record(R"({"type": "mouse_down"})"), {}, outcome);
        clock.advance(std::chrono::milliseconds(100));
        ASSERT_EQ(poster->keysDown.size(), 2u);
        ASSERT_EQ(poster->buttonsDown.size(), 1u);
    }
    EXPECT_TRUE(poster->allUp());
}

TEST_F(ComputerControllerTest, AStopLetsGoOfWhatIsHeldAndEndsALongActionAtOnce) {
    ASSERT_FALSE(perform(R"({"type": "key_down", "keys": ["shift"]})").error);
    ASSERT_FALSE(perform(R"({"type": "mouse_down", "x": 10, "y": 10})").error);

    // A long drag across the screen and back, stopped a little way in.
    QJsonArray path;
    for (int i = 0; i < ComputerController::maxDragPoints; ++i)
        path.append(QJsonArray{i % 2 ? 1500 : 0, i % 2 ? 980 : 0});
    CancellationToken token;
    Outcome outcome;
    performInto(controller, QJsonObject{{"type", "drag"}, {"path", path}}, token, outcome);
    clock.advance(std::chrono::milliseconds(300));
    ASSERT_FALSE(outcome.done);
    const double stoppedAt =
        std::chrono::duration<double, std::milli>(Clock::instance().monotonicNow()).count();
    token.cancel();
    EXPECT_TRUE(outcome.done) << "ended inside the stop";
    EXPECT_FALSE(outcome.error);
    EXPECT_DOUBLE_EQ(outcome.finishedMs, stoppedAt);
    EXPECT_TRUE(poster->allUp()) << "the drag's button, the held button and Shift";
    EXPECT_EQ(controller.heldFlags(), Modifiers());
    EXPECT_FALSE(controller.leftHeld());
    const std::size_t posted = poster->events.size();
    clock.advance(seconds(60));
    EXPECT_EQ(poster->events.size(), posted);

    // Stopped while waiting: the keys held before go back up too.
    ASSERT_FALSE(perform(R"({"type": "key_down", "keys": ["ctrl"]})").error);
    CancellationToken waiting;
    Outcome waited;
    performInto(controller, record(R"({"type": "wait", "ms": 3000})"), waiting, waited);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(poster->allUp());
    waiting.cancel();
    EXPECT_TRUE(waited.done);
    EXPECT_TRUE(poster->allUp());
}

TEST_F(ComputerControllerTest, RunawayKeyListsAndPathsAreRefusedWholeAndBoundedOnesRun) {
    const auto keysOf = [](int count, const char* name) {
        QJsonArray keys;
        for (int i = 0; i < count; ++i)
            keys.append(QString::fromLatin1(name));
        return keys;
    };
    const auto pathOf = [](int count) {
        QJsonArray path;
        for (int i = 0; i < count; ++i)
            path.append(QJsonArray{i % 7, i % 5});
        return path;
    };
    struct Case {
        QJsonObject action;
        const char* error; // null: carried out
    } cases[] = {
        {{{"type", "keypress"}, {"keys", keysOf(20000, "a")}},
         "Bad arguments for keypress: 20000 keys, at most 16 at a time"},
        {{{"type", "keypress"}, {"keys", keysOf(17, "a")}},
         "Bad arguments for keypress: 17 keys, at most 16 at a time"},
        {{{"type", "keypress"}, {"keys", keysOf(16, "a")}}, nullptr},
        {{{"type", "key_down"}, {"keys", keysOf(17, "b")}},
         "Bad arguments for key_down: 17 keys, at most 16 at a time"},
        {{{"type", "key_up"}, {"keys", keysOf(17, "b")}},
         "Bad arguments for key_up: 17 keys, at most 16 at a time"},
        {{{"type", "hold_key"}, {"keys", keysOf(17, "b")}},
         "Bad arguments for key_down: 17 keys, at most 16 at a time"},
        {{{"type", "key_down"}, {"keys", keysOf(16, "b")}}, nullptr},
        {{{"type", "drag"}, {"path", pathOf(20000)}},
         "Bad arguments for drag: the path has 20000 points, at most 500 are allowed"},
        {{{"type", "drag"}, {"path", pathOf(501)}},
         "Bad arguments for drag: the path has 501 points, at most 500 are allowed"},
        {{{"type", "drag"}, {"path", pathOf(500)}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.action).toJson(QJsonDocument::Compact).left(80).constData());
        controller.releaseAll();
        poster->events.clear();
        const Outcome outcome = perform(c.action);
        if (c.error) {
            EXPECT_EQ(outcome.error, QString::fromUtf8(c.error));
            EXPECT_TRUE(poster->events.empty());
        } else {
            EXPECT_FALSE(outcome.error);
            EXPECT_FALSE(poster->events.empty());
        }
    }

    // A drag along the longest path across the whole screen and back still ends in a bounded
    // number of motions.
    QJsonArray wide;
    for (int i = 0; i < ComputerController::maxDragPoints; ++i)
        wide.append(QJsonArray{i % 2 ? 1500 : 0, i % 2 ? 980 : 0});
    poster->events.clear();
    EXPECT_FALSE(perform(QJsonObject{{"type", "drag"}, {"path", wide}}).error);
    const std::size_t motions = poster->of(Posted::Kind::move).size();
    EXPECT_GE(motions, std::size_t(ComputerController::maxDragPoints - 1));
    EXPECT_LE(motions, std::size_t(ComputerController::maxDragMotions +
                                   ComputerController::maxDragPoints + 5));
    EXPECT_EQ(poster->events.back().kind, Posted::Kind::buttonUp);
    EXPECT_EQ(poster->events.back().at, QPointF(1500, 980));
}

TEST_F(ComputerControllerTest, DragPathsAndTheMotionsOfADrag) {
    EXPECT_EQ(ComputerController::dragPath(
                  record(R"({"p": [[0, 0], {"x": 9, "y": 9}, [1], "x", {"x": 2}]})")
                      .value(QStringLiteral("p"))),
              (QList<QPointF>{{0, 0}, {9, 9}}));
    EXPECT_EQ(
        ComputerController::dragPath(record(R"({"p": [{"x": "3", "y": 4, "z": 1}, [5, "6", 7]]})")
                                         .value(QStringLiteral("p"))),
        (QList<QPointF>{{3, 4}, {5, 6}}));

    struct Case {
        const char* action;
        int motions;
    } cases[] = {
        {R"({"type": "drag", "path": [[0, 0], {"x": 10, "y": 0}]})", 4},
        {R"({"type": "drag", "path": [[0, 0], [250, 0]]})", 10},
        {R"({"type": "drag", "path": [[0, 0], [150, 0], [150, 200]]})", 6 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        poster->events.clear();
        EXPECT_FALSE(perform(c.action).error);
        const Posted* down = first(Posted::Kind::buttonDown);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->at, QPointF(0, 0));
        int motions = 0;
        double lastMs = down->ms;
        bool afterDown = false;
        for (const Posted& e : poster->events) {
            if (&e == down)
                afterDown = true;
            else if (afterDown && e.kind == Posted::Kind::move) {
                EXPECT_TRUE(e.dragging);
                EXPECT_DOUBLE_EQ(e.ms - lastMs, motions == 0 ? 50 : 7);
                lastMs = e.ms;
                ++motions;
            }
        }
        EXPECT_EQ(motions, c.motions);
        EXPECT_EQ(poster->events.back().kind, Posted::Kind::buttonUp);
        EXPECT_DOUBLE_EQ(poster->events.back().ms - lastMs, 7 + 35);
        EXPECT_FALSE(controller.leftHeld()) << "a drag does not touch the held button";
    }
}

TEST_F(ComputerControllerTest, ScrollsGoInStepsOfAtMost120Pixels) {
    struct Case {
        const char* action;
        std::vector<QPointF> steps; // (dx, dy) of each scroll event
    } cases[] = {
        {R"({"type": "scroll", "x": 1, "y": 1, "scroll_y": 300})", {{0, 120}, {0, 120}, {0, 60}}},
        {R"({"type": "scroll", "x": 1, "y": 1, "scroll_x": -130, "scroll_y": "10"})",
         {{-120, 10}, {-10, 0}}},
        {R"({"type": "scroll", "x": 1, "y": 1, "scroll_x": 0.4, "scroll_y": -0.4})", {}},
        {R"({"type": "scroll", "x": 1, "y": 1, "scroll_y": 0.9})", {{0, 0.9}}},
        {R"({"type": "scroll", "x": 1, "y": 1, "scroll_y": "inf"})", {}},
        {R"({"type": "scroll", "x": 1, "y": 1})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        poster->events.clear();
        EXPECT_FALSE(perform(c.action).error);
        const auto scrolls = poster->of(Posted::Kind::scroll);
        ASSERT_EQ(scrolls.size(), c.steps.size());
        for (std::size_t i = 0; i < scrolls.size(); ++i) {
            EXPECT_DOUBLE_EQ(scrolls[i].dx, c.steps[i].x()) << i;
            EXPECT_DOUBLE_EQ(scrolls[i].dy, c.steps[i].y()) << i;
            if (i > 0) {
                EXPECT_DOUBLE_EQ(scrolls[i].ms - scrolls[i - 1].ms, 14);
            }
        }
    }

    // A runaway distance is bounded, so the action ends.
    poster->events.clear();
    EXPECT_FALSE(
        perform(R"({"type": "scroll", "x": 1, "y": 1, "scroll_y": 1e12, "keys": ["shift"]})")
            .error);
    double total = 0;
    for (const Posted& e : poster->of(Posted::Kind::scroll)) {
        total += e.dy;
        EXPECT_EQ(e.modifiers, Modifiers(Modifier::shift));
    }
    EXPECT_DOUBLE_EQ(total, ComputerController::maxScrollDistance);
}

TEST(ComputerControllerSettle, ABurstSettlesForItsSlowestAction) {
    struct Case {
        const char* burst;
        double seconds;
    } cases[] = {
        {R"([{"type": "move"}, {"type": "type"}, {"type": "keypress", "keys": ["cmd", "l"]}])",
         0.4},
        {R"([{"type": "keypress", "keys": ["ctrl", "l"]}])", 0.4},
        {R"([{"type": "keypress", "keys": ["tab"]}])", 0.4},
        {R"([{"type": "keypress", "keys": ["down"]}])", 0.15},
        {R"([{"type": "keypress"}])", 0.15},
        {R"([{"type": "keypress", "keys": [" enter"]}])", 0.15},
        {R"([{"type": "mouse_down"}, {"type": "wait"}])", 0},
        {R"([])", 0},
        {R"([{"type": "click"}, {"type": "scroll"}])", 0.3},
        {R"([{"type": "drag"}, {"type": "key_up"}])", 0.25},
        {R"([{"type": "mouse_up"}])", 0.25},
        {R"([{"type": "hold_key"}])", 0.15},
        {R"([{"type": "type"}, {"type": "move"}])", 0.12},
        {R"([{"type": "move"}, {"type": "key_down"}, {"type": "screenshot"}])", 0.08},
        {R"([{"type": "Click"}, {}, {"type": 3}])", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burst);
        QList<QJsonObject> burst;
        for (const QJsonValue& v : QJsonDocument::fromJson(c.burst).array())
            burst.append(v.toObject());
        EXPECT_DOUBLE_EQ(ComputerController::settleDelay(burst), c.seconds);
    }
}

class ComputerControllerTyping : public ComputerControllerTest {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    void type(const QString& text) {
        bool done = false;
        typeInto(controller, text, done);
        for (int i = 0; i < 100 && !done; ++i)
            clock.advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(done);
    }
    bool pasted() const {
        for (const Posted& e : poster->events)
            if (e.kind == Posted::Kind::keyDown && e.keysym == key('v') &&
                e.modifiers == Modifier::control)
                return true;
        return false;
    }
};

TEST_F(ComputerControllerTyping, ShortTextsAreTypedCharacterByCharacterLongOnesPasted) {
    const QString forty = QString(40, QLatin1Char('x'));
    type(forty);
    const auto typed = poster->of(Posted::Kind::text);
    ASSERT_EQ(typed.size(), 40u);
    for (std::size_t i = 1; i < typed.size(); ++i)
        EXPECT_DOUBLE_EQ(typed[i].ms - typed[i - 1].ms, 3);
    EXPECT_FALSE(pasted());

    poster->events.clear();
    type(forty + QLatin1Char('y'));
    EXPECT_TRUE(poster->of(Posted::Kind::text).empty());
    EXPECT_TRUE(pasted());

    // Characters as the reader sees them, not code units: an emoji of several code points
    // (a family: man, ZWJ, woman, ZWJ, girl) is one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    poster->events.clear();
    QString fortyEmoji;
    for (int i = 0; i < 40; ++i)
        fortyEmoji += family;
    type(fortyEmoji);
    const auto emoji = poster->of(Posted::Kind::text);
    ASSERT_EQ(emoji.size(), 40u);
    EXPECT_EQ(emoji[0].text, family);
    poster->events.clear();
    type(fortyEmoji + family);
    EXPECT_TRUE(pasted());
}

TEST_F(ComputerControllerTyping, LineBreaksAndTabsArePressedAsKeys) {
    type(QStringLiteral("a\nb\tc\r\nd"));
    std::vector<std::uint32_t> keys;
    QString text;
    for (const Posted& e : poster->events) {
        if (e.kind == Posted::Kind::keyDown) keys.push_back(e.keysym);
        if (e.kind == Posted::Kind::text) text += e.text;
        EXPECT_EQ(e.modifiers, Modifiers());
    }
    EXPECT_EQ(keys,
              (std::vector<std::uint32_t>{Keysym::returnKey, Keysym::tab, Keysym::returnKey}));
    EXPECT_EQ(text, QStringLiteral("abcd"));
}

TEST_F(ComputerControllerTyping, APasteGivesTheUsersClipboardBackWithAllItsFormats) {
    auto* mine = new QMimeData;
    mine->setText(QStringLiteral("the user's words"));
    mine->setHtml(QStringLiteral("<b>the user's words</b>"));
    mine->setData(QStringLiteral("application/x-ixo-test"), QByteArray("\x01\x02", 2));
    QGuiApplication::clipboard()->setMimeData(mine);

    const QString first = QString(50, QLatin1Char('a'));
    const QString second = QString(50, QLatin1Char('b'));
    type(first);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
    clock.advance(seconds(0.5));
    type(second);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), second);
    // The first paste's restore no longer runs; the second's comes 0.8 s after it.
    clock.advance(seconds(0.79));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), second);
    clock.advance(seconds(0.02));
    const QMimeData* back = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), QStringLiteral("the user's words")) << "not the first pasted text";
    EXPECT_EQ(back->html(), QStringLiteral("<b>the user's words</b>"));
    EXPECT_EQ(back->data(QStringLiteral("application/x-ixo-test")), QByteArray("\x01\x02", 2));

    // The Ctrl+V comes 30 ms after the text is on the clipboard.
    std::vector<double> pastes;
    for (const Posted& e : poster->events)
        if (e.kind == Posted::Kind::keyDown && e.keysym == key('v')) pastes.push_back(e.ms);
    EXPECT_EQ(pastes.size(), 2u);
}

TEST_F(ComputerControllerTyping, APasteOntoAnEmptyClipboardLeavesItEmpty) {
    type(QString(45, QLatin1Char('z')));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(45, QLatin1Char('z')));
    clock.advance(seconds(1));
    const QMimeData* back = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!back || back->formats().isEmpty());
}

TEST_F(ComputerControllerTyping, TheUsersClipboardComesBackAlsoWhenItsControllerIsGone) {
    // The guard outlives the controller: the restore still comes when it is due.
    auto guard = std::make_shared<ClipboardGuard>();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    {
        ComputerController shortLived(poster, std::nullopt, nullptr, nullptr, guard);
        bool done = false;
        typeInto(shortLived, QString(60, QLatin1Char('q')), done);
        for (int i = 0; i < 100 && !done; ++i)
            clock.advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(done);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(60, QLatin1Char('q')));
    clock.advance(seconds(1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // A guard of its own goes with its controller and gives the clipboard back as it goes.
    QGuiApplication::clipboard()->setText(QStringLiteral("again"));
    {
        ComputerController alone(poster);
        bool done = false;
        typeInto(alone, QString(60, QLatin1Char('r')), done);
        for (int i = 0; i < 100 && !done; ++i)
            clock.advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(done);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(60, QLatin1Char('r')));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("again"));
}

TEST_F(ComputerControllerTyping, AVeryLongTextIsPastedWholeAndARunawayOneRefusedWhole) {
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    const QString longest(ComputerController::maxTypedText, QLatin1Char('w'));
    EXPECT_FALSE(perform(QJsonObject{{"type", "type"}, {"text", longest}}).error);
    EXPECT_TRUE(pasted());
    EXPECT_TRUE(poster->of(Posted::Kind::text).empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longest);
    clock.advance(seconds(1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));

    poster->events.clear();
    const Outcome refused =
        perform(QJsonObject{{"type", "type"}, {"text", longest + QLatin1Char('w')}});
    EXPECT_EQ(refused.error,
              QStringLiteral("Bad arguments for type: the text has 100001 characters, at most "
                             "100000 are typed at once; type it in parts"));
    EXPECT_TRUE(poster->events.empty()) << "not a part of it";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
}

// Two controllers (two agents side by side) paste through the program's one clipboard guard.
class ComputerControllerSharedClipboard : public ComputerControllerTyping {
protected:
    // Each poster writes down what the clipboard held when its paste keys went down: what the
    // application in front would paste.
    static void noteWhatIsPasted(RecordingPoster& into, QStringList& pastedTexts) {
        into.onPosted = [&pastedTexts](const Posted& e) {
            if (e.kind == Posted::Kind::keyDown && e.keysym == key('v'))
                pastedTexts.append(QGuiApplication::clipboard()->text());
        };
    }

    std::shared_ptr<ClipboardGuard> guard = std::make_shared<ClipboardGuard>();
    std::shared_ptr<RecordingPoster> otherPoster = std::make_shared<RecordingPoster>();
    ComputerController one{poster, std::nullopt, nullptr, nullptr, guard};
    ComputerController two{otherPoster, std::nullopt, nullptr, nullptr, guard};
};

TEST_F(ComputerControllerSharedClipboard,
       InterleavedPastesEachPasteTheirOwnTextAndGiveTheClipboardBack) {
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    QStringList pastedByOne, pastedByTwo;
    noteWhatIsPasted(*poster, pastedByOne);
    noteWhatIsPasted(*otherPoster, pastedByTwo);
    const QString first = QString(50, QLatin1Char('1'));
    const QString second = QString(50, QLatin1Char('2'));
    const QString third = QString(50, QLatin1Char('3'));

    // Both start at once, then one pastes again while the other's paste is under way.
    bool oneDone = false, twoDone = false, againDone = false;
    typeInto(one, first, oneDone);
    typeInto(two, second, twoDone);
    clock.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first) << "the second waits for its turn";
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(oneDone);
    typeInto(one, third, againDone);
    for (int i = 0; i < 100 && !(twoDone && againDone); ++i)
        clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(twoDone && againDone);

    EXPECT_EQ(pastedByOne, (QStringList{first, third}));
    EXPECT_EQ(pastedByTwo, (QStringList{second}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), third);
    clock.advance(seconds(0.79));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), third) << "put back once, after the last";
    clock.advance(seconds(0.02));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    EXPECT_FALSE(guard->restorePending());
    EXPECT_FALSE(guard->isBusy());
}

TEST_F(ComputerControllerSharedClipboard, APasteStoppedWhileWaitingForItsTurnPastesNothing) {
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QStringList pastedByOne, pastedByTwo;
    noteWhatIsPasted(*poster, pastedByOne);
    noteWhatIsPasted(*otherPoster, pastedByTwo);
    const QString first = QString(50, QLatin1Char('a'));

    bool oneDone = false;
    typeInto(one, first, oneDone);
    CancellationToken stop;
    Outcome waiting;
    performInto(two, QJsonObject{{"type", "type"}, {"text", QString(50, QLatin1Char('b'))}}, stop,
                waiting);
    clock.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(waiting.done);
    stop.cancel();
    EXPECT_TRUE(waiting.done) << "left the queue at once";
    for (int i = 0; i < 100 && !oneDone; ++i)
        clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(oneDone);
    clock.advance(seconds(1));
    EXPECT_EQ(pastedByOne, QStringList{first});
    EXPECT_TRUE(pastedByTwo.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

} // namespace

namespace {

QCoro::Task<void> captureInto(ComputerController& controller, double width,
                              std::optional<ScreenFrame>& frame) {
    ScreenFrame taken = co_await controller.capture(width);
    frame = taken;
}

} // namespace

TEST(ComputerControllerCapture, AScreenshotSetsTheFrameThatLaterActionsAreReadIn) {
    VirtualClock clock;
    auto poster = std::make_shared<RecordingPoster>();
    ComputerController controller(
        poster, std::nullopt, nullptr,
        std::make_unique<ScreenCapture>(std::nullopt, std::make_shared<PlainDesktop>()));
    std::optional<ScreenFrame> frame;
    captureInto(controller, 500, frame);
    ASSERT_TRUE(ixo::test::waitUntil([&] { return frame.has_value(); }));
    EXPECT_EQ(frame->pixelSize, QSizeF(500, 250));
    EXPECT_DOUBLE_EQ(controller.pointScale(), 2);
    EXPECT_EQ(controller.displayBounds(), QRectF(0, 0, 1000, 500));
    EXPECT_EQ(controller.globalPoint(10, 20), QPointF(20, 40));
    EXPECT_EQ(controller.cursorPosition(), QPoint(150, 50)) << "the pointer in screenshot pixels";
    EXPECT_EQ(controller.lookedAt(), Clock::now()) << "when the screenshot was started";
}

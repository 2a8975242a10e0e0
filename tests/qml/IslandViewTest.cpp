// The island rendered offscreen in each of its modes and compared with its reference
// picture; the checks are also the drawn frame the view reports back (the model's width,
// hanging from the panel's top centre), the black card where the island is, and the keys and
// clicks of the field and the question.
#include "agent/PressWitness.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Random.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandViewModel.h"
#include "qml/BirdItem.h"
#include "qml/VoiceItems.h"
#include "qml/island/IslandWindows.h"
#include "selftest/IslandPassThroughTest.h"
#include "support/EventLoop.h"
#include "support/Golden.h"
#include "support/LogFile.h"
#include "support/QmlScene.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"
#include "tour/Onboarding.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ixo {
namespace {

using Mode = IslandViewModel::Mode;

struct IslandScene {
    // The bird's idle gestures and the working wind's gusts are the same on every run, so the
    // same virtual time draws the same picture.
    IslandScene() {
        BirdItem::useRandom(birdRandom.get());
        VoiceItem::useRandom(voiceRandom.get());
    }
    ~IslandScene() {
        scene.reset();
        BirdItem::useRandom(nullptr);
        VoiceItem::useRandom(nullptr);
    }
    IslandScene(const IslandScene&) = delete;
    IslandScene& operator=(const IslandScene&) = delete;

    std::unique_ptr<Random> birdRandom = seededRandom(7);
    std::unique_ptr<Random> voiceRandom = seededRandom(11);
    test::VirtualClock clock;
    AppState state;
    UserTakeover takeover{nullptr};
    Onboarding tour;
    QStringList sent;
    // Judges the question's Allow when set; none: every press counts.
    std::shared_ptr<PressWitness> witness;
    std::unique_ptr<IslandViewModel> model;
    std::unique_ptr<test::QmlScene> scene;

    void load(QSizeF notch = {184, 28}, bool physicalNotch = false) {
        IslandViewModel::Parts parts;
        parts.state = &state;
        parts.takeover = &takeover;
        parts.tour = &tour;
        parts.notch = notch;
        parts.physicalNotch = physicalNotch;
        parts.actions.submitText = [this](const QString& text) { sent << text; };
        parts.witness = witness;
        model = std::make_unique<IslandViewModel>(parts);
        scene = std::make_unique<test::QmlScene>(QSize(640, 440));
        scene->setContextProperty(QStringLiteral("island"), model.get());
        ASSERT_TRUE(scene->load(R"(
            import QtQuick
            import Ixo
            Item {
                Rectangle { anchors.fill: parent; color: "#5b6b7a" }
                IslandView { model: island }
            })"))
            << scene->errors().toStdString();
        scene->show();
    }

    // Runs the frames of `s` seconds of virtual time, rendering as the screen would.
    void run(double s = 2.5) {
        for (int frame = 0; frame < int(s * 60); ++frame) {
            clock.advance(seconds(1.0 / 60));
            if (frame % 10 == 0) scene->grab();
        }
        scene->grab();
    }

    void key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene->window(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene->window(), &release);
    }

    QPointF centreOf(const QString& name) {
        auto* item = scene->find<QQuickItem>(name);
        if (!item) return {};
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }
};

// Darker than the backdrop: part of the black card.
bool black(const QImage& picture, QPointF at) {
    const QColor c = picture.pixelColor(at.toPoint());
    return c.red() < 30 && c.green() < 30 && c.blue() < 30;
}

struct ModeCase {
    const char* file;
    std::function<void(IslandScene&)> arrange;
    Mode mode;
    bool open;
    // What holds before the view is made, for a view that starts in the middle of something.
    std::function<void(IslandScene&)> before = {};
};

TEST(IslandViewTest, EveryModeDrawsItsCardWhereItReportsItAtTheTopCentre) {
    const ModeCase cases[] = {
        {"island-live", [](IslandScene&) {}, Mode::Live, true},
        {"island-listening", [](IslandScene& s) { s.state.setPhase(Phase::listening()); },
         Mode::Live, true},
        {"island-live-ribbon",
         [](IslandScene& s) {
             s.state.setPhase(Phase::listening());
             s.state.setUserSpeaking(true);
             s.state.setMicLevel(0.6f);
         },
         Mode::Live, true},
        // Made while Ixo speaks: Ixo's warm ribbon from the first frame, never the user's blue.
        {"island-ixo-speaking", [](IslandScene&) {}, Mode::Live, true,
         [](IslandScene& s) {
             s.state.setPhase(Phase::speaking());
             s.state.setOutputLevel(0.6f);
         }},
        {"island-working",
         [](IslandScene& s) {
             s.state.setTaskActive(true);
             s.state.setPhase(Phase::acting());
         },
         Mode::Live, true},
        {"island-message",
         [](IslandScene& s) {
             s.state.setPhase(Phase::error(QStringLiteral(
                 "Ixo couldn't reach the server. Check your connection and try again; if it keeps "
                 "happening, sign out and back in. This third sentence makes it wrap a third "
                 "time and a fourth line would be cut.")));
         },
         Mode::Message, true},
        {"island-automation",
         [](IslandScene& s) {
             s.state.setTaskActive(true);
             s.state.setAutomation(QStringLiteral("Tidy the downloads folder"));
         },
         Mode::Automation, true},
        {"island-confirm",
         [](IslandScene& s) {
             s.state.setConfirmation(ConfirmationRequest(
                 QStringLiteral(
                     "Send the message “See you at 6” to Dana Whitfield and the 14 other "
                     "people in the Weekend Hikes group?"),
                 [](bool) {}));
         },
         Mode::Confirm, true},
        {"island-typing", [](IslandScene& s) { s.state.setTyping(true); }, Mode::Typing, true},
        {"island-typing-text",
         [](IslandScene& s) {
             s.state.setTyping(true);
             s.model->setTyped(QStringLiteral("open my calendar for tomorrow"));
         },
         Mode::Typing, true},
        {"island-tour", [](IslandScene& s) { s.state.setTour(true); }, Mode::Tour, true},
        {"island-paused",
         [](IslandScene& s) {
             s.state.setTaskActive(true);
             s.takeover.simulate(true);
         },
         Mode::Paused, true},
        {"island-paused-nudge",
         [](IslandScene& s) {
             s.state.setTaskActive(true);
             s.takeover.simulate(false);
         },
         Mode::Paused, true},
        {"island-paused-held",
         [](IslandScene& s) {
             s.state.setTaskActive(true);
             s.takeover.simulate(true);
             s.takeover.hold();
         },
         Mode::Paused, true},
        {"island-recording",
         [](IslandScene& s) {
             s.state.setPhase(Phase::listening());
             s.state.setRecording(true);
         },
         Mode::Live, true},
        {"island-closed-pill", [](IslandScene& s) { s.state.setVisible(false); }, Mode::Live,
         false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.file);
        IslandScene s;
        s.state.setVisible(true);
        if (c.before) c.before(s);
        s.load();
        c.arrange(s);
        s.run();
        const QImage picture = s.scene->writePng(QString::fromLatin1(c.file) + ".png");
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(test::matchesGolden(picture, QString::fromLatin1(c.file)));
        EXPECT_EQ(s.model->mode(), c.mode);
        EXPECT_EQ(s.model->open(), c.open);

        // The frame the view reports: the model's size, hanging from the top centre.
        const QRectF frame = s.model->drawnFrame();
        EXPECT_NEAR(frame.width(), s.model->width(), 0.01);
        EXPECT_NEAR(frame.height(), s.model->targetHeight(), 0.01);
        EXPECT_NEAR(frame.center().x(), 320, 0.01);
        EXPECT_EQ(frame.top(), 0);
        // The content laid itself out (the tour's pages are not there yet).
        if (s.model->expanded() && c.mode != Mode::Tour) {
            EXPECT_GT(s.model->contentHeight(), 20);
        }

        // Black inside the card, where nothing else is drawn (the middle of the top row, over
        // the pill), and the backdrop just outside it.
        const QPointF top(320, 3);
        EXPECT_EQ(black(picture, top), c.open);
        EXPECT_FALSE(black(picture, QPointF(frame.right() + 4, 3)));
        EXPECT_FALSE(black(picture, QPointF(320, frame.bottom() + 30)));
    }
}

// The paused row's pills sit 11 apart, right-aligned 16 from the island's edge: where the
// island's pass-through check clicks Carry on, with and without Wait among them.
TEST(IslandViewTest, ThePausedRowsCarryOnIsWhereThePassThroughCheckClicks) {
    for (const bool mouseOnly : {false, true}) {
        SCOPED_TRACE(mouseOnly ? "nudged" : "took over");
        IslandScene s;
        s.state.setVisible(true);
        s.load();
        s.state.setTaskActive(true);
        s.takeover.simulate(!mouseOnly);
        s.run();
        ASSERT_EQ(s.model->mode(), Mode::Paused);
        const QPointF expected =
            IslandPassThroughTest::carryOn(s.model->drawnFrame(), IslandPassThroughTest::pillFont(),
                                           /*waitShown=*/!mouseOnly);
        const QPointF carry = s.centreOf(QStringLiteral("ixo.island.carryOn"));
        EXPECT_NEAR(carry.x(), expected.x(), 1.0);
        EXPECT_NEAR(carry.y(), expected.y(), 1.0);
    }
}

TEST(IslandViewTest, AClosedIslandOnANotchIsABlackNotch) {
    IslandScene s;
    s.load({200, 32}, true);
    s.run();
    const QImage picture = s.scene->writePng(QStringLiteral("island-closed-notch.png"));
    EXPECT_EQ(s.model->drawnFrame(), QRectF(220, 0, 200, 32));
    EXPECT_TRUE(black(picture, QPointF(320, 16)));
    EXPECT_TRUE(black(picture, QPointF(222, 2)));
    EXPECT_FALSE(black(picture, QPointF(216, 16)));
}

TEST(IslandViewTest, ReturnInTheFieldSendsWhatWasTypedAndTheSendButtonOnlyWithText) {
    IslandScene s;
    s.state.setVisible(true);
    s.state.setTyping(true);
    s.load();
    s.run(0.5);
    auto* field = s.scene->find<QQuickItem>(QStringLiteral("ixo.island.field"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(s.model->fieldFocused());
    EXPECT_TRUE(field->hasActiveFocus());

    // Return in the empty field: the empty text, once.
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.sent, QStringList{QString()});

    // Typing reaches the model; the send button sends and empties the field.
    for (const QChar ch : QStringLiteral("hi")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(&s.scene->window(), &press);
    }
    EXPECT_EQ(s.model->typed(), QStringLiteral("hi"));
    s.scene->click(s.centreOf(QStringLiteral("ixo.island.send")));
    EXPECT_EQ(s.sent, (QStringList{QString(), QStringLiteral("hi")}));
    EXPECT_EQ(field->property("text").toString(), QString());
    // Empty again, the button does nothing.
    s.scene->click(s.centreOf(QStringLiteral("ixo.island.send")));
    EXPECT_EQ(s.sent.size(), 2);
}

TEST(IslandViewTest, AQuestionTakesReturnForAllowAndEscapeForStop) {
    struct Case {
        int key;
        bool answer;
    };
    for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
        IslandScene s;
        s.state.setVisible(true);
        s.state.setTyping(true);
        s.load();
        s.run(0.5);
        QList<bool> answers;
        s.state.setConfirmation(ConfirmationRequest(QStringLiteral("Empty the bin?"),
                                                    [&](bool yes) { answers << yes; }));
        s.run(0.5);
        s.key(c.key);
        s.key(c.key);
        EXPECT_EQ(answers, QList<bool>{c.answer});
        EXPECT_TRUE(s.sent.isEmpty());
    }
}

TEST(IslandViewTest, TheQuestionsButtonsAnswer) {
    IslandScene s;
    s.state.setVisible(true);
    s.load();
    QList<bool> answers;
    s.state.setConfirmation(ConfirmationRequest(QStringLiteral("Empty the bin?"), [&](bool yes) {
        answers << yes;
        s.state.setConfirmation(std::nullopt);
    }));
    s.run();
    s.scene->click(s.centreOf(QStringLiteral("ixo.island.stop")));
    EXPECT_EQ(answers, QList<bool>{false});
}

// An Allow that doesn't count says why under the question, in words that fit the cause, where
// a screen reader reads it too; the question stays, and the user's own press then answers it.
TEST(IslandViewTest, ARefusedAllowSaysWhyAndTheUsersOwnPressThenCounts) {
    using Hand = test::ScriptedInputWatch::Hand;
    struct Case {
        const char* name;
        // The press that answers, with whatever Ixo does meanwhile.
        std::function<void(test::ScriptedInputWatch&, PostedEventLedger&)> press;
        QString said;
    };
    std::shared_ptr<void> script;
    const Case cases[] = {
        {"the agent's own click",
         [](test::ScriptedInputWatch& watch, PostedEventLedger& ledger) {
             watch.press(InputEvent::Kind::mouseDown, Hand::ours, &ledger);
         },
         IslandViewModel::ownHandsOnly},
        {"another program's click",
         [](test::ScriptedInputWatch& watch, PostedEventLedger&) {
             watch.press(InputEvent::Kind::mouseDown, Hand::scripted);
         },
         IslandViewModel::ownHandsOnly},
        {"the user's click while Ixo launches an app",
         [&](test::ScriptedInputWatch& watch, PostedEventLedger& ledger) {
             script = ledger.actionUnderWay();
             watch.press(InputEvent::Kind::mouseDown, Hand::user);
         },
         IslandViewModel::busyWhenAnswered},
        {"the user's click just after Ixo opened an address",
         [](test::ScriptedInputWatch& watch, PostedEventLedger& ledger) {
             ledger.noteAction();
             watch.press(InputEvent::Kind::mouseDown, Hand::user);
         },
         IslandViewModel::busyWhenAnswered},
    };
    // What a screen reader finds: the names of the static texts under the window.
    const auto staticTexts = [](QWindow& window) {
        QStringList found;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
            if (!at || !at->isValid()) return;
            if (at->role() == QAccessible::StaticText) found << at->text(QAccessible::Name);
            for (int i = 0; i < at->childCount(); ++i)
                walk(at->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&window));
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IslandScene s;
        const auto watch = std::make_shared<test::ScriptedInputWatch>();
        const auto ledger = std::make_shared<PostedEventLedger>();
        s.witness = std::make_shared<PressWitness>(watch, ledger);
        s.state.setVisible(true);
        s.load();
        QList<bool> answers;
        s.state.setConfirmation(
            ConfirmationRequest(QStringLiteral("Send the email?"), [&](bool yes) {
                answers << yes;
                s.state.setConfirmation(std::nullopt);
            }));
        s.run(0.5);
        auto* refusal = s.scene->find<QQuickItem>(QStringLiteral("ixo.island.confirm.refusal"));
        ASSERT_NE(refusal, nullptr);
        EXPECT_FALSE(refusal->isVisible());

        c.press(*watch, *ledger);
        s.scene->click(s.centreOf(QStringLiteral("ixo.island.allow")));
        // The launch is over a moment after the click.
        script.reset();
        s.run(0.5);
        EXPECT_TRUE(answers.isEmpty());
        ASSERT_TRUE(s.state.hasConfirmation());
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->property("text").toString(), c.said);
        EXPECT_TRUE(staticTexts(s.scene->window()).contains(c.said))
            << staticTexts(s.scene->window()).join(QLatin1Char('|')).toStdString();

        // A moment later the user answers with their own hand.
        s.run(1);
        watch->press(InputEvent::Kind::mouseDown, Hand::user);
        s.scene->click(s.centreOf(QStringLiteral("ixo.island.allow")));
        s.run(0.5);
        EXPECT_EQ(answers, QList<bool>{true});
    }
}

TEST(IslandViewTest, AButtonShrinksOnItsSpringWhilePressedAndComesBackWhenReleased) {
    IslandScene s;
    s.state.setVisible(true);
    s.load();
    QList<bool> answers;
    s.state.setConfirmation(
        ConfirmationRequest(QStringLiteral("Empty the bin?"), [&](bool yes) { answers << yes; }));
    s.run();
    auto* allow = s.scene->find<QQuickItem>(QStringLiteral("ixo.island.allow"));
    ASSERT_NE(allow, nullptr);
    const QPointF at = s.centreOf(QStringLiteral("ixo.island.allow"));
    s.scene->press(at);
    s.clock.advance(seconds(0.05));
    const double midway = allow->scale();
    EXPECT_LT(midway, 1);
    EXPECT_GT(midway, 0.95);
    s.run(1);
    EXPECT_DOUBLE_EQ(allow->scale(), 0.95);
    s.scene->release(at);
    s.run(1);
    EXPECT_DOUBLE_EQ(allow->scale(), 1);
    EXPECT_EQ(answers, QList<bool>{true});
}

// The island's windows share one engine whose asynchronous loaders (the tour's pages) are made
// between frames: the first window drives its incubation, and when that window goes, the next
// one made takes over. The views are compiled in the background from the island's start, and a
// window's content is made between frames after it: the window is there at once, its content
// when whole.
TEST(IslandWindows, TheirEngineMakesViewsBetweenFramesAndANewWindowTakesOverFromAGoneOne) {
    IslandScene s;
    IslandViewModel::Parts parts;
    parts.state = &s.state;
    parts.takeover = &s.takeover;
    parts.tour = &s.tour;
    IslandViewModel view(parts);
    EdgeGlowView glow;
    const IslandWindowFactory factory = islandWindowFactory();
    ASSERT_TRUE(factory.prepare);
    factory.prepare();
    std::unique_ptr<QWindow> panel = factory.panel(view);
    std::unique_ptr<QWindow> overlay = factory.edgeGlow(glow);
    const auto quick = [](const std::unique_ptr<QWindow>& window) {
        return qobject_cast<IslandQuickWindow*>(window.get());
    };
    ASSERT_TRUE(quick(panel) && quick(overlay));
    EXPECT_EQ(quick(panel)->content(), nullptr) << "made between frames, not at once";
    int ready = 0;
    QObject::connect(quick(panel), &IslandQuickWindow::contentReady, [&] { ++ready; });
    ASSERT_TRUE(test::waitUntil([&] {
        return quick(panel)->content() && quick(overlay)->content();
    })) << quick(panel)->errors().toStdString()
        << quick(overlay)->errors().toStdString();
    EXPECT_EQ(ready, 1);
    EXPECT_NE(quick(panel)->content()->findChild<QQuickItem*>(QStringLiteral("ixo.island")),
              nullptr)
        << "the island's view, whole";
    QQmlEngine* engine = qmlEngine(quick(panel)->content());
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(qmlEngine(quick(overlay)->content()), engine);
    EXPECT_NE(engine->incubationController(), nullptr);

    overlay.reset();
    panel.reset();
    panel = factory.panel(view);
    ASSERT_TRUE(test::waitUntil([&] { return quick(panel)->content() != nullptr; }));
    EXPECT_EQ(qmlEngine(quick(panel)->content()), engine);
    EXPECT_NE(engine->incubationController(), nullptr);
}

// A view that can't be loaded leaves the window empty, says why, and is logged.
TEST(IslandWindows, AViewThatFailsLeavesTheWindowEmptyAndSaysWhy) {
    IslandScene s;
    auto engine = std::make_shared<QQmlEngine>();
    const qsizetype from = test::logText().size();
    IslandQuickWindow window(
        engine, QStringLiteral("Ixo island"),
        QUrl(QStringLiteral("qrc:/qt-project.org/imports/Ixo/island/None.qml")), {},
        IslandQuickWindow::Clicks::taken);
    ASSERT_TRUE(test::waitUntil([&] { return !window.errors().isEmpty(); }));
    EXPECT_EQ(window.content(), nullptr);
    EXPECT_TRUE(
        test::logText().mid(from).contains(QStringLiteral("The island's window did not load")));
}

} // namespace
} // namespace ixo

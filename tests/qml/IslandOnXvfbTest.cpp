// The island's real windows on a real X server split into two monitors (LEFT, primary, and
// RIGHT): where the panel goes, which clicks reach it and which pass to another program's
// window below, where the keyboard goes, and what the screen shows with and without a
// compositor. Input is posted with XTEST by a second client; pixels are read from the root
// window as the capture reads them. Runs only inside tests/support/with-xvfb and
// with-two-monitors, with QT_QPA_PLATFORM=xcb (CTest: IslandOnXvfb, IslandCompositedOnXvfb
// under with-compositor, IslandManagedOnXvfb under with-window-manager).
#include "agent/PressWitness.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "overlay/DividerWindows.h"
#include "overlay/EdgeGlowView.h"
#include "overlay/IslandController.h"
#include "overlay/IslandViewModel.h"
#include "platform/PostedEventLedger.h"
#include "platform/WindowSystem.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "platform/X11OverlaySprites.h"
#include "platform/X11ScreenGrabber.h"
#include "qml/island/IslandWindows.h"
#include "support/EventLoop.h"
#include "support/QmlScene.h"
#include "support/TestOutput.h"
#include "support/VirtualClock.h"
#include "support/XWindows.h"
#include "tour/Onboarding.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>

namespace ixo {
namespace {

// The other program's window below everything: this colour all over the screen.
const QColor desktop(0x33, 0x66, 0x99);

// Counts the presses that reach one of our windows.
class PressCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        if (event->type() == QEvent::MouseButtonRelease) ++releases;
        return false;
    }
    int presses = 0;
    int releases = 0;
};

class IslandXFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = test::whyNoXvfbWindows(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "needs tests/support/with-two-monitors";
        windows = makeDesktopWindowSystem();
        ASSERT_TRUE(windows);
        below = std::make_unique<test::XRecordingWindow>(QRect(0, 0, 1280, 800), desktop, display);
        ASSERT_TRUE(below->isOpen());
        ASSERT_TRUE(test::waitUntil([&] { return below->viewable(); }));
    }
    void TearDown() override {
        island.reset();
        below.reset();
    }

    void make(std::shared_ptr<PressWitness> witness = nullptr) {
        IslandController::Parts parts;
        parts.witness = std::move(witness);
        parts.state = &state;
        parts.takeover = &takeover;
        parts.tour = &tour;
        parts.windows = windows;
        parts.factory = islandWindowFactory();
        parts.actions =
            IslandController::typedCommands(&state, [this](const QString& text) { sent << text; });
        island = std::make_unique<IslandController>(std::move(parts));
    }

    // Opens the island with the pointer at `pointer` and lets its springs settle.
    void openAt(QPointF pointer) {
        poster.move(pointer, {});
        ASSERT_TRUE(test::waitUntil([&] {
            const std::optional<QPointF> at = windows->pointer();
            return at && *at == pointer;
        }));
        state.setVisible(true);
        ASSERT_NE(island->panel(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return island->panel()->isExposed() && content(); }));
        settle();
    }
    // Steps the views' frames for a second and a half of their time.
    void settle() {
        for (int frame = 0; frame < 90; ++frame) {
            clock.advance(seconds(1.0 / 60));
            QCoreApplication::processEvents();
        }
    }
    void close() {
        state.setVisible(false);
        clock.advance(seconds(0.7));
        ASSERT_TRUE(test::waitUntil([&] { return !island->panel()->isVisible(); }));
    }

    QQuickItem* content() const {
        auto* window = qobject_cast<IslandQuickWindow*>(island->panel());
        return window ? window->content() : nullptr;
    }
    QQuickItem* field() const {
        return qobject_cast<QQuickItem*>(
            test::findInItems(content(), QStringLiteral("ixo.island.field")));
    }
    std::uint32_t panelId() const { return std::uint32_t(island->panel()->winId()); }
    // The drawn island on the root window.
    QRectF islandOnRoot() const {
        return island->view()->drawnFrame().translated(look.onRoot(panelId()));
    }
    // Waits until the server holds the input shape the controller asked for.
    bool inputShapeIs(const QRegion& region) {
        return test::waitUntil([&] { return look.inputShape(panelId()) == region; });
    }
    void click(QPointF at) {
        poster.button(InputPoster::leftButton, true, at, {});
        poster.button(InputPoster::leftButton, false, at, {});
    }
    QImage grab() {
        return X11ScreenGrabber(display, X11ScreenGrabber::Transfer::sharedMemory,
                                X11ScreenGrabber::View::contents)
            .grab(QRect(0, 0, 1280, 800));
    }

    // The keyboard goes to the field while typing is on and back to the window below after.
    void typeIntoTheFieldThenBelow() {
        make();
        openAt(QPointF(300, 400));
        if (HasFatalFailure()) return;
        state.setTyping(true);
        settle();
        ASSERT_NE(field(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return look.focus() == panelId(); }));
        ASSERT_TRUE(test::waitUntil([&] { return field()->hasActiveFocus(); }));
        poster.text(QStringLiteral("hi"), {});
        ASSERT_TRUE(test::waitUntil(
            [&] { return field()->property("text").toString() == QStringLiteral("hi"); }));
        below->poll();
        EXPECT_EQ(below->keyPresses, 0);

        state.setTyping(false);
        ASSERT_TRUE(test::waitUntil([&] { return look.focus() == below->id(); }))
            << "the keyboard went to " << look.focus();
        poster.text(QStringLiteral("x"), {});
        ASSERT_TRUE(test::waitUntil([&] {
            below->poll();
            return below->keyPresses > 0;
        }));
        EXPECT_EQ(island->view()->typed(), QStringLiteral("hi")) << "kept for the next time";
    }

    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    test::VirtualClock clock;
    AppState state;
    UserTakeover takeover{nullptr};
    Onboarding tour;
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    X11InputPoster poster{ledger, display};
    test::XLook look{display};
    std::unique_ptr<test::XRecordingWindow> below;
    std::unique_ptr<IslandController> island;
    QStringList sent;
};

class IslandOnXvfb : public IslandXFixture {};
class IslandCompositedOnXvfb : public IslandXFixture {};
class IslandManagedOnXvfb : public IslandXFixture {};

TEST_F(IslandOnXvfb, ThePanelHangsAtTheTopCentreOfTheMonitorUnderThePointer) {
    make();
    openAt(QPointF(1000, 400));
    if (HasFatalFailure()) return;
    EXPECT_EQ(island->panelScreen()->name, QStringLiteral("RIGHT"));
    EXPECT_EQ(look.onRoot(panelId()), QPoint(640, 0));
    EXPECT_EQ(island->panel()->size(), QSize(640, 440));
    EXPECT_FALSE(island->overlay()->isVisible()) << "no glow yet: its window isn't mapped";
    state.setTaskActive(true);
    settle();
    EXPECT_TRUE(island->overlay()->isVisible());
    EXPECT_EQ(look.onRoot(std::uint32_t(island->overlay()->winId())), QPoint(0, 0))
        << "the glow covers the primary monitor";
    EXPECT_EQ(island->overlay()->size(), QSize(640, 800));
    state.setTaskActive(false);
    const QRectF drawn = islandOnRoot();
    EXPECT_DOUBLE_EQ(drawn.center().x(), 960) << "centred on the monitor";
    EXPECT_DOUBLE_EQ(drawn.top(), 0) << "hanging from its top edge";

    close();
    if (HasFatalFailure()) return;
    openAt(QPointF(100, 700));
    if (HasFatalFailure()) return;
    EXPECT_EQ(island->panelScreen()->name, QStringLiteral("LEFT"));
    EXPECT_EQ(look.onRoot(panelId()), QPoint(0, 0));
    EXPECT_DOUBLE_EQ(islandOnRoot().center().x(), 320);
}

TEST_F(IslandOnXvfb, ClicksNearTheIslandReachItFartherOnesAndAllWhileTheAgentDrivesPassBelow) {
    make();
    openAt(QPointF(300, 400));
    if (HasFatalFailure()) return;
    PressCounter counter;
    island->panel()->installEventFilter(&counter);
    const QRectF drawn = islandOnRoot();
    ASSERT_FALSE(drawn.isEmpty());
    ASSERT_TRUE(inputShapeIs(IslandController::inputRegion(island->view()->drawnFrame(), false)));

    const double middle = drawn.center().y();
    click(QPointF(drawn.left() - 1, middle));
    ASSERT_TRUE(test::waitUntil([&] { return counter.presses == 1; })) << "1 point outside";
    click(QPointF(drawn.right() + 3, middle));
    ASSERT_TRUE(test::waitUntil([&] {
        below->poll();
        return below->presses.size() == 1;
    })) << "3 points outside";
    EXPECT_EQ(below->presses.first(), QPointF(drawn.right() + 3, middle).toPoint());
    EXPECT_EQ(counter.presses, 1);

    // The agent acts: even a click in the middle of the island passes.
    state.setPhase(Phase::acting());
    ASSERT_TRUE(inputShapeIs(QRegion()));
    click(drawn.center());
    ASSERT_TRUE(test::waitUntil([&] {
        below->poll();
        return below->presses.size() == 2;
    }));
    EXPECT_EQ(counter.presses, 1);

    // Put away and shown again, the same panel keeps taking the clicks near the island.
    state.setPhase(Phase::listening());
    QWindow* panel = island->panel();
    close();
    if (HasFatalFailure()) return;
    openAt(QPointF(320, 500));
    if (HasFatalFailure()) return;
    EXPECT_EQ(island->panel(), panel);
    ASSERT_TRUE(inputShapeIs(IslandController::inputRegion(island->view()->drawnFrame(), false)));
    click(QPointF(islandOnRoot().left() - 1, islandOnRoot().center().y()));
    EXPECT_TRUE(test::waitUntil([&] { return counter.presses == 2; }));
}

TEST_F(IslandOnXvfb, KeysReachTheFieldWhileTypingIsOnAndThePreviousWindowAfterwards) {
    below->focus();
    typeIntoTheFieldThenBelow();
}

TEST_F(IslandOnXvfb, WithoutACompositorAGrabOutsideTheDrawnShapesIsTheDesktop) {
    ASSERT_FALSE(windows->compositing());
    make();
    openAt(QPointF(300, 400));
    if (HasFatalFailure()) return;
    state.setTaskActive(true);
    state.setPhase(Phase::acting());
    settle();
    const QRect islandArea = islandOnRoot().adjusted(-2, -2, 2, 2).toAlignedRect();
    QImage picture;
    // The ring shows in colour once the glow's window has drawn it.
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        picture = grab();
        const QColor ring = picture.pixelColor(3, 700);
        return ring != desktop && std::max({ring.red(), ring.green(), ring.blue()}) > 80;
    }));
    picture.save(test::outputPath(QStringLiteral("island-no-compositor.png")));

    EXPECT_EQ(picture.pixelColor(islandArea.center()), QColor(Qt::black)) << "the island";
    // The ring keeps to the primary monitor's edges; within 60 pixels of them it may draw.
    const QRect inside = QRect(0, 0, 640, 800).adjusted(60, 60, -60, -60);
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QPoint at(x, y);
            const bool nearRing = x < 640 && !inside.contains(at) && y > 60;
            if (islandArea.contains(at) || nearRing) continue;
            if (picture.pixelColor(at) != desktop) {
                if (!differing) first = at;
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "first at " << first.x() << ", " << first.y();
}

TEST_F(IslandOnXvfb, TheSafetyCheckTakesNoYesFromPostedClicks) {
    QList<bool> answers;
    const auto ask = [&] {
        // As the conversation does: the answered question leaves the island.
        state.setConfirmation(
            ConfirmationRequest(QStringLiteral("Submit the form?"), [&](bool yes) {
                answers << yes;
                state.setConfirmation(std::nullopt);
            }));
        settle();
    };
    const auto itemNamed = [&](const char* name) {
        return qobject_cast<QQuickItem*>(test::findInItems(content(), QLatin1String(name)));
    };
    // A button's centre on the screen once it can be clicked there: the question's rows are
    // placed at the window's next polish (a sentence above the buttons moves them down), the
    // panel's springs have settled, and the server's input shape takes the point.
    const auto centreOf = [&](const char* name) -> QPointF {
        QQuickItem* button = itemNamed(name);
        EXPECT_NE(button, nullptr) << name;
        if (!button) return {};
        EXPECT_TRUE(test::waitUntil([&] {
            QQuickItem* said = itemNamed("ixo.island.confirm.refusal");
            return !said || !said->isVisible() ||
                   (said->height() > 0 && button->mapToItem(said, QPointF()).y() >= said->height());
        })) << name
            << " stays where the refusal is said";
        settle();
        const QPointF inWindow = button->mapToScene(button->boundingRect().center());
        EXPECT_TRUE(test::waitUntil([&] {
            return look.inputShape(panelId()).contains(inWindow.toPoint());
        })) << name
            << " is outside the panel's input shape";
        return button->mapToGlobal(button->boundingRect().center());
    };
    // Clicks the point with `poster`, waits until the island's button had the click, and lets
    // the witness judge it.
    PressCounter counter;
    const auto clickWith = [&](X11InputPoster& by, QPointF at) {
        island->panel()->installEventFilter(&counter);
        const int before = counter.releases;
        by.button(InputPoster::leftButton, true, at, {});
        by.button(InputPoster::leftButton, false, at, {});
        ASSERT_TRUE(test::waitUntil([&] { return counter.releases > before; }));
        QCoreApplication::processEvents();
        clock.advance(PressWitness::settle);
        QCoreApplication::processEvents();
    };
    const auto answerAfter = [&](QPointF at) { clickWith(poster, at); };

    // Without a witness a posted click on "Allow" does reach it: the clicks below are real.
    make();
    openAt(QPointF(300, 400));
    if (HasFatalFailure()) return;
    ask();
    answerAfter(centreOf("ixo.island.allow"));
    ASSERT_EQ(answers, QList<bool>{true});
    state.setVisible(false);
    island.reset();

    // With the program's witness, watching this desktop: neither the agent's own click nor
    // another program's scripted one says yes, and the question stays for the user.
    const auto witness =
        std::make_shared<PressWitness>(std::make_shared<X11InputWatch>(ledger, display), ledger);
    make(witness);
    openAt(QPointF(300, 400));
    if (HasFatalFailure()) return;
    ask();
    ASSERT_TRUE(witness->watching()) << "the island watches the presses while it asks";
    const QPointF allow = centreOf("ixo.island.allow");
    const auto refusal = [&] {
        auto* said = qobject_cast<QQuickItem*>(
            test::findInItems(content(), QStringLiteral("ixo.island.confirm.refusal")));
        return said && said->isVisible() ? said->property("text").toString() : QString();
    };
    EXPECT_EQ(refusal(), QString()) << "nothing said before an answer";
    answerAfter(allow);
    EXPECT_EQ(answers, QList<bool>{true}) << "the agent's click said yes";
    // The question says why the press did not count, and stays.
    EXPECT_EQ(refusal(), IslandViewModel::ownHandsOnly);
    X11InputPoster other{std::make_shared<PostedEventLedger>(), display};
    clickWith(other, centreOf("ixo.island.allow"));
    EXPECT_EQ(answers, QList<bool>{true}) << "another program's click said yes";
    EXPECT_TRUE(state.hasConfirmation());

    // Stopping is always the user's to take, whoever clicks it.
    answerAfter(centreOf("ixo.island.stop"));
    EXPECT_EQ(answers, (QList<bool>{true, false}));
    EXPECT_FALSE(state.hasConfirmation());
}

// The agents' dividers go above every window as they show; the island's panel, which lies
// across their columns, comes back above them, so its words are not cut by a line.
TEST_F(IslandOnXvfb, TheIslandStaysAboveTheAgentsDividers) {
    make();
    openAt(QPointF(300, 400));
    if (HasFatalFailure()) return;
    DividerWindows dividers(std::make_shared<X11OverlaySprites>(display));
    // As the application wires them.
    dividers.afterShow = [&] { island->raise(); };
    const QRectF drawn = islandOnRoot();
    const QRect across(int(drawn.center().x()), int(drawn.top()), 8, 300);
    dividers.show({QRectF(across)});
    ASSERT_EQ(dividers.shown().size(), 1u);

    // Bottom to top, as the server stacks the root's children.
    const auto stackedAt = [&](const std::function<bool(const test::XTopLevel&)>& which) {
        const QList<test::XTopLevel> all = test::xTopLevels(display);
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).viewable && which(all.at(i))) return i;
        return -1;
    };
    int divider = -1, panel = -1;
    EXPECT_TRUE(test::waitUntil([&] {
        divider = stackedAt([&](const test::XTopLevel& w) { return w.frame == across; });
        panel = stackedAt([&](const test::XTopLevel& w) { return w.id == panelId(); });
        return divider >= 0 && panel > divider;
    })) << "the divider at "
        << divider << ", the panel at " << panel;
    dividers.hide();
}

TEST_F(IslandCompositedOnXvfb, TheIslandsShadowBlendsWithTheDesktop) {
    ASSERT_TRUE(test::waitUntil([&] { return windows->compositing(); }))
        << "needs tests/support/with-compositor";
    make();
    state.setPhase(Phase::error(QStringLiteral("Something went wrong")));
    openAt(QPointF(300, 400));
    if (HasFatalFailure()) return;
    settle();
    const QRectF drawn = islandOnRoot();
    const QPoint underneath(int(drawn.center().x()), int(drawn.bottom()) + 4);
    const QPoint farInPanel(look.onRoot(panelId()) + QPoint(6, 430));
    QImage picture;
    ASSERT_TRUE(test::waitUntil([&] {
        picture = grab();
        const QColor shade = picture.pixelColor(underneath);
        return shade != desktop && shade.blue() > 30;
    })) << "the shadow under the island";
    picture.save(test::outputPath(QStringLiteral("island-compositor.png")));
    const QColor shade = picture.pixelColor(underneath);
    EXPECT_LT(shade.blue(), desktop.blue()) << "darker than the desktop";
    EXPECT_GT(shade.blue(), 30) << "not black: blended";
    EXPECT_EQ(picture.pixelColor(farInPanel), desktop) << "the panel is clear around the island";
    const QColor middle = picture.pixelColor(drawn.center().toPoint());
    EXPECT_LT(std::max({middle.red(), middle.green(), middle.blue()}), 8) << "the black island";
}

TEST_F(IslandManagedOnXvfb, KeysReachTheFieldWhileTypingIsOnAndThePreviousWindowAfterwards) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
        << "needs tests/support/with-window-manager";
    below->activate();
    ASSERT_TRUE(test::waitUntil([&] { return look.focus() == below->id(); }));
    typeIntoTheFieldThenBelow();
}

} // namespace
} // namespace ixo

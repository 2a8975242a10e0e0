// The pointer and glow self-tests run on virtual time over a desktop of fakes: two screens side
// by side, sprites that record where they are, a cursor whose hides and shows the test can see
// (or that cannot tell), the agent's and the user's hands posting into one scripted input watch,
// and a screen that shows the dart, fails, or shows nothing of it.
#include "selftest/PointerTests.h"

#include "base/Worker.h"
#include "overlay/CursorGlow.h"
#include "overlay/SystemCursor.h"
#include "platform/InputPoster.h"
#include "platform/ScreenGrabber.h"
#include "settings/Settings.h"

#include "support/FakeWindowSystem.h"
#include "support/RecordingCursorBackend.h"
#include "support/RecordingSprites.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ixo;
using namespace std::chrono_literals;

namespace {

// A cursor that is drawn unless hidden, or one whose desktop cannot tell.
class SeenCursor final : public test::RecordingCursorBackend {
public:
    bool hide() override {
        const bool done = RecordingCursorBackend::hide();
        hiddenNow = hiddenNow || done;
        return done;
    }
    void show() override {
        RecordingCursorBackend::show();
        hiddenNow = false;
    }
    std::optional<bool> isVisible() override {
        RecordingCursorBackend::isVisible();
        if (!tells) return std::nullopt;
        return !hiddenNow.load();
    }

    std::atomic<bool> hiddenNow{false};
    bool tells = true;
};

// The pointer as every part of the desktop sees it: the window system, the sprites' mover.
struct Mouse {
    test::FakeWindowSystem& windows;
    test::RecordingSprites& sprites;
    void put(QPointF at) {
        windows.pointerAt = at;
        sprites.setPointer(at);
    }
};

// A hand on the mouse: each move goes to the pointer, then to the watch, as the agent's
// (in the ledger) or as the user's (a plain XTEST connection: scripted, not ours).
class Hand final : public InputPoster {
public:
    Hand(Mouse& mouse, test::ScriptedInputWatch& watch, bool agent)
        : mouse(mouse), watch(watch), agent(agent) {}

    std::optional<QPointF> pointerLocation() override { return mouse.windows.pointerAt; }
    void move(QPointF to, Modifiers) override {
        moves.push_back(to);
        if (onMove) onMove();
        mouse.put(to);
        watch.send(
            test::ScriptedInputWatch::event(InputEvent::Kind::mouseMoved, to, agent, !agent));
    }
    void button(int, bool, QPointF, Modifiers) override {}
    void scroll(double, double, Modifiers) override {}
    void key(std::uint32_t, bool, Modifiers) override {}
    void text(const QString&, Modifiers) override {}

    std::vector<QPointF> moves;
    std::function<void()> onMove;

private:
    Mouse& mouse;
    test::ScriptedInputWatch& watch;
    const bool agent;
};

// The screen as a grab of it shows: `picture` wherever asked (scaled to the area), or an error.
class ShownScreen final : public ScreenGrabber {
public:
    std::optional<Screen> primaryScreen() override {
        return ScreenGrabber::Screen{QRectF(0, 0, 640, 800), 1};
    }
    QImage grab(const QRect& area) override {
        asked.push_back(area);
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        return picture.scaled(area.size());
    }
    std::optional<QPointF> pointerPosition() override { return std::nullopt; }

    QImage picture;
    QString failure;
    std::vector<QRect> asked;
};

// The crop the real screen gives with the dart's tip 20 points from its top and left: the own
// pointer over a grey desktop, one pixel per point.
QImage dartOnDesktop() {
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    QPainter painter(&image);
    painter.drawImage(QRectF(QPointF(20, 20) - CursorGlow::pointerTip, CursorGlow::pointerSize),
                      CursorGlow::pointerImage());
    painter.end();
    return image;
}

// A desktop of two screens side by side, the pointer on the second, the screen showing the
// dart wherever it is grabbed.
struct Rig {
    Rig() {
        windows->screenList = {
            test::FakeWindowSystem::screen(QStringLiteral("LEFT"), {0, 0, 640, 800}),
            test::FakeWindowSystem::screen(QStringLiteral("RIGHT"), {640, 0, 640, 800})};
        mouse.put({700, 300});
        screen->picture = dartOnDesktop();
    }
    Rig(const Rig&) = delete;

    Modes::Desktop desktop() {
        Modes::Desktop made;
        made.cursor = &cursor;
        made.sprites = sprites;
        if (!noWindows) made.windows = windows;
        made.poster = agent;
        made.userPoster = user;
        made.glowInput = watch;
        made.settings = &settings;
        made.grabber = screen;
        made.captureWorker = worker;
        return made;
    }

    PointerTests::Print print() {
        return [this](const QString& line) { lines << line; };
    }
    PointerTests::PointerOptions options() {
        PointerTests::PointerOptions made;
        made.print = print();
        // The main thread stuck: only the watchdog's queue (and the follow step's) go on.
        made.block = [this](Clock::Duration duration) { clock.stall(duration); };
        made.pictureFolder = folder.path();
        return made;
    }

    // Runs the test to its end on virtual time; a grab on the worker is real work, whose answer
    // the event loop brings back.
    std::optional<bool> finish(QCoro::Task<bool> task) {
        std::optional<bool> answer;
        QCoro::Task<void> keeper = into(std::move(task), answer);
        for (int step = 0; step < 100000 && !answer; ++step) {
            clock.advance(10ms);
            QCoreApplication::processEvents();
        }
        return answer;
    }
    static QCoro::Task<void> into(QCoro::Task<bool> task, std::optional<bool>& answer) {
        const bool passed = co_await std::move(task);
        answer = passed;
    }

    QTemporaryDir folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakeWindowSystem> windows = std::make_shared<test::FakeWindowSystem>();
    std::shared_ptr<test::RecordingSprites> sprites = std::make_shared<test::RecordingSprites>();
    Mouse mouse{*windows, *sprites};
    std::shared_ptr<test::ScriptedInputWatch> watch = std::make_shared<test::ScriptedInputWatch>();
    std::shared_ptr<Hand> agent = std::make_shared<Hand>(mouse, *watch, true);
    std::shared_ptr<Hand> user = std::make_shared<Hand>(mouse, *watch, false);
    std::shared_ptr<SeenCursor> backend = std::make_shared<SeenCursor>();
    SystemCursor cursor{backend};
    Settings settings{std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                                  QSettings::IniFormat)};
    std::shared_ptr<ShownScreen> screen = std::make_shared<ShownScreen>();
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("capture"));
    QStringList lines;
    bool noWindows = false;
};

QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(PointerTestsTest, OnADesktopThatTellsEveryStepOfTheHandOverPasses) {
    Rig rig;
    const std::optional<bool> passed =
        rig.finish(PointerTests::pointer(rig.desktop(), rig.options()));
    const QStringList& lines = rig.lines;
    ASSERT_TRUE(passed.has_value());
    const QString picture = rig.folder.filePath(QStringLiteral("pointer-test.png"));
    ASSERT_EQ(lines.size(), 9) << joined(lines).toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("Before: the desktop's cursor shown, Ixo's pointer hidden ok"));
    EXPECT_EQ(lines[1], QStringLiteral(
                            "Ixo takes over: the desktop's cursor hidden, Ixo's pointer shown ok"));
    EXPECT_EQ(lines[2], QStringLiteral("Ixo's pointer sits on the cursor: ok"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Ixo's pointer is on screen at the cursor (")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" pixels in its colours, ") + picture +
                                  QStringLiteral("): ok")))
        << lines[3].toStdString();
    EXPECT_EQ(lines[4],
              QStringLiteral(
                  "The user moves the mouse: the desktop's cursor shown, Ixo's pointer hidden ok"));
    EXPECT_EQ(
        lines[5],
        QStringLiteral("Ixo moves it again: the desktop's cursor hidden, Ixo's pointer shown ok"));
    EXPECT_EQ(
        lines[6],
        QStringLiteral(
            "Ixo's main thread stalls 3.8 s: the desktop's cursor shown, Ixo's pointer hidden ok"));
    EXPECT_EQ(
        lines[7],
        QStringLiteral(
            "Ixo moves it after the stall: the desktop's cursor hidden, Ixo's pointer shown ok"));
    EXPECT_EQ(lines[8],
              QStringLiteral("The task ends: the desktop's cursor shown, Ixo's pointer hidden ok"));
    EXPECT_TRUE(*passed);

    // The user's hand moved once and the agent's twice, a point right, left, right.
    EXPECT_EQ(rig.user->moves, (std::vector<QPointF>{{701, 300}}));
    EXPECT_EQ(rig.agent->moves, (std::vector<QPointF>{{700, 300}, {701, 300}}));
    // The crop: 60 points square, 20 up and left of the pointer.
    ASSERT_EQ(rig.screen->asked.size(), 1u);
    EXPECT_EQ(rig.screen->asked[0], QRect(680, 280, 60, 60));
    EXPECT_FALSE(QImage(picture).isNull());
    // The cursor is back after the test.
    EXPECT_FALSE(rig.backend->hiddenNow);
}

TEST(PointerTestsTest, EachFaultFailsItsOwnLinesAndTheRestStillRun) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        // Line number and text (or its start, for the on-screen line).
        std::vector<std::pair<int, QString>> lines;
        // How often the real cursor was hidden, where that matters.
        std::optional<int> hides = std::nullopt;
    };
    const Case cases[] = {
        {"the desktop cannot tell whether the cursor is drawn",
         [](Rig& t) { t.backend->tells = false; },
         {{0, "Before: the desktop's cursor unknown, Ixo's pointer hidden MISMATCH"},
          {1, "Ixo takes over: the desktop's cursor unknown, Ixo's pointer shown MISMATCH"},
          {2, "Ixo's pointer sits on the cursor: ok"},
          {6, "Ixo's main thread stalls 3.8 s: the desktop's cursor unknown, Ixo's pointer hidden "
              "MISMATCH"},
          {8, "The task ends: the desktop's cursor unknown, Ixo's pointer hidden MISMATCH"}}},
        {"the own pointer is turned off",
         [](Rig& t) { t.settings.setIxoPointer(false); },
         {{1, "Ixo takes over: the desktop's cursor shown, Ixo's pointer hidden MISMATCH"},
          // No own pointer, so no line on where it sits.
          {2, "Ixo's pointer is on screen at the cursor ("},
          {4, "Ixo moves it again: the desktop's cursor shown, Ixo's pointer hidden MISMATCH"}},
         0},
        {"the screen cannot be captured",
         [](Rig& t) { t.screen->failure = QStringLiteral("BadMatch"); },
         {{3, "Couldn't capture the screen to look for Ixo's pointer: BadMatch MISMATCH"},
          {4, "The user moves the mouse: the desktop's cursor shown, Ixo's pointer hidden ok"}}},
        {"the screen shows the glow but not the dart",
         [](Rig& t) {
             t.screen->picture = CursorGlow::image().convertToFormat(QImage::Format_RGB32);
         },
         {{3, "Ixo's pointer is on screen at the cursor (0 pixels in its colours, "}}},
        {"the cursor cannot be hidden",
         [](Rig& t) { t.backend->setHideAnswer(false); },
         {{1, "Ixo takes over: the desktop's cursor shown, Ixo's pointer hidden MISMATCH"},
          // No own pointer, so no line on where it sits.
          {2, "Ixo's pointer is on screen at the cursor ("},
          {6, "Ixo moves it after the stall: the desktop's cursor shown, Ixo's pointer hidden "
              "MISMATCH"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        c.arrange(t);
        const std::optional<bool> passed =
            t.finish(PointerTests::pointer(t.desktop(), t.options()));
        ASSERT_EQ(passed, std::optional<bool>(false)) << joined(t.lines).toStdString();
        for (const auto& [at, text] : c.lines) {
            ASSERT_LT(at, t.lines.size()) << joined(t.lines).toStdString();
            EXPECT_TRUE(t.lines[at].startsWith(text)) << t.lines[at].toStdString();
        }
        EXPECT_TRUE(t.lines.last().startsWith(QStringLiteral("The task ends: ")));
        EXPECT_FALSE(t.backend->hiddenNow);
        if (c.hides) {
            EXPECT_EQ(t.backend->calls().hide, *c.hides);
        }
    }
}

TEST(PointerTestsTest, HoldWaitsAMinuteWithTheCursorHiddenBeforeTheUserMoves) {
    Rig rig;
    PointerTests::PointerOptions options = rig.options();
    options.hold = true;
    double movedAt = -1;
    const Clock::Duration start = rig.clock.monotonicNow();
    rig.user->onMove = [&] {
        movedAt = std::chrono::duration<double>(rig.clock.monotonicNow() - start).count();
    };
    const std::optional<bool> passed = rig.finish(PointerTests::pointer(rig.desktop(), options));
    EXPECT_EQ(passed, std::optional<bool>(true)) << joined(rig.lines).toStdString();
    ASSERT_GE(rig.lines.size(), 5);
    EXPECT_EQ(rig.lines[4], QStringLiteral("Holding the cursor hidden for 60 s (kill Ixo to check "
                                           "it comes back)"));
    EXPECT_GE(movedAt, 60.6);
}

TEST(PointerTestsTest, TheGlowTestMapsEveryScreenAndFindsTheGlowOnThePointer) {
    Rig rig;
    const std::optional<bool> passed = rig.finish(PointerTests::glow(rig.desktop(), rig.print()));
    EXPECT_EQ(passed, std::optional<bool>(true));
    EXPECT_EQ(rig.lines,
              (QStringList{QString::fromUtf8("Screen 1, 640×800 at (0, 0): ok"),
                           QString::fromUtf8("Screen 2, 640×800 at (640, 0): ok"),
                           QStringLiteral("Pointer at (700, 300): the glow followed it, ok")}));
}

TEST(PointerTestsTest, AGlowThatNeverLandsFailsAfterFiveTries) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        QStringList lines;
    };
    const Case cases[] = {
        {"the follow step cannot read the pointer",
         [](Rig& t) { t.sprites->setPointer(std::nullopt); },
         {QString::fromUtf8("Screen 1, 640×800 at (0, 0): ok"),
          QString::fromUtf8("Screen 2, 640×800 at (640, 0): ok"),
          QStringLiteral("Pointer: the glow didn't land on it, MISMATCH")}},
        {"no screens",
         [](Rig& t) { t.windows->screenList.clear(); },
         {QStringLiteral("Pointer: the glow didn't land on it, MISMATCH")}},
        {"no window system",
         [](Rig& t) { t.noWindows = true; },
         {QStringLiteral("Pointer: the glow didn't land on it, MISMATCH")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        c.arrange(t);
        const Clock::Duration start = t.clock.monotonicNow();
        const std::optional<bool> passed = t.finish(PointerTests::glow(t.desktop(), t.print()));
        EXPECT_EQ(passed, std::optional<bool>(false));
        EXPECT_EQ(t.lines, c.lines);
        // Five tries 0.12 s apart.
        EXPECT_GE(t.clock.monotonicNow() - start, seconds(0.6));
        EXPECT_LT(t.clock.monotonicNow() - start, seconds(0.7));
    }
}

TEST(PointerTestsTest, EachScreensCentreMapsToThatScreenAloneAndBack) {
    struct Case {
        const char* name;
        QList<QRectF> screens;
        QStringList lines;
    };
    const Case cases[] = {
        {"side by side",
         {{0, 0, 640, 800}, {640, 0, 640, 800}},
         {QString::fromUtf8("Screen 1, 640×800 at (0, 0): ok"),
          QString::fromUtf8("Screen 2, 640×800 at (640, 0): ok")}},
        // y up: the screen below the first one lies at negative y.
        {"one below a taller one, odd sizes",
         {{0, 0, 1512, 982}, {200, 982, 1001, 601}},
         {QString::fromUtf8("Screen 1, 1512×982 at (0, 0): ok"),
          QString::fromUtf8("Screen 2, 1001×601 at (200, -601): ok")}},
        {"mirrored: both centres on both screens",
         {{0, 0, 800, 600}, {0, 0, 800, 600}},
         {QString::fromUtf8("Screen 1, 800×600 at (0, 0): MISMATCH"),
          QString::fromUtf8("Screen 2, 800×600 at (0, 0): MISMATCH")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        for (const PointerChecks::Verdict& verdict : PointerTests::screenMapping(c.screens))
            lines << verdict.line;
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_TRUE(PointerTests::screenMapping({}).empty());
}

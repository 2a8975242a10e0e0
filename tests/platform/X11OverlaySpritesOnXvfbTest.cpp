// Sprites as real windows of an X server: what a grab of the root shows of them without a
// compositor, clicks passing through to another client's window, a mover on a thread of its own
// showing, moving and hiding them and reading the pointer, and with xcompmgr the windows that
// blend. Runs inside tests/support/with-xvfb, and for OverlaySpritesCompositedOnXvfb also
// with-compositor, with QT_QPA_PLATFORM=xcb (CTest: OverlaySpritesOnXvfb and
// OverlaySpritesCompositedOnXvfb).
#include "base/AppPaths.h"
#include "overlay/CursorGlow.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "platform/X11OverlaySprites.h"
#include "platform/X11ScreenGrabber.h"
#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/TestOutput.h"
#include "support/XWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

// After every Qt and GoogleTest header.
#include <xcb/xcb.h>

namespace ixo {
namespace {

const QColor desktop(0x33, 0x66, 0x99);

// A picture at two pixels per logical pixel, 40 x 30 logical, in four bands from left to right,
// each 10 wide: opaque red; green at alpha 200 (drawn at full colour without a compositor);
// blue at alpha 60 (under half of the most opaque pixel: not drawn); nothing.
QImage bands() {
    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, 20, 60), QColor(255, 0, 0, 255));
    painter.fillRect(QRect(20, 0, 20, 60), QColor(0, 255, 0, 200));
    painter.fillRect(QRect(40, 0, 20, 60), QColor(0, 0, 255, 60));
    return image;
}
const QSizeF bandsSize(40, 30);
// The middle of each band, from the sprite's top left.
const QPoint redBand(5, 15), greenBand(15, 15), blueBand(25, 15), clearBand(35, 15);

// One property of a window as another client reads it: its bytes, empty when unset.
QByteArray property(xcb_connection_t* x, std::uint32_t window, const char* name) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, std::uint16_t(qstrlen(name)), name), nullptr);
    if (!atom) return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, atom->atom, XCB_ATOM_ANY, 0, 256), nullptr);
    std::free(atom);
    if (!reply) return {};
    const int length = xcb_get_property_value_length(reply);
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)), length);
    std::free(reply);
    return value;
}

// The dart's body at one pixel per point covers about 90 pixels.
constexpr int dartBody = 60;

// The pixels of `picture` in the dart's body colour.
int dartPixels(const QImage& picture) {
    const QColor body = qColor(CursorGlow::dartGreen);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            count += std::abs(seen.red() - body.red()) <= 8 &&
                     std::abs(seen.green() - body.green()) <= 8 &&
                     std::abs(seen.blue() - body.blue()) <= 8;
        }
    return count;
}

class OverlaySpritesOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = test::whyNoXvfbWindows(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        below = std::make_unique<test::XRecordingWindow>(QRect(0, 0, 1280, 800), desktop, display);
        ASSERT_TRUE(test::waitUntil([&] { return below->viewable(); }));
        ASSERT_FALSE(sprites.compositing()) << "no compositor runs here";
        poster.move(QPointF(1200, 780), {});
    }

    QColor pixel(QPoint at) {
        return X11ScreenGrabber(display, X11ScreenGrabber::Transfer::sharedMemory,
                                X11ScreenGrabber::View::contents)
            .grab(QRect(at, QSize(1, 1)))
            .pixelColor(0, 0);
    }
    // The glow and the own pointer as the cursor glow shows them, with the pointer's tip at
    // `tip`; the root's pixels around them are saved as `name` to look at.
    QImage glowAndPointer(QPoint tip, const QString& name) {
        const OverlaySprites::Id glow = sprites.create(QSizeF(52, 52));
        const OverlaySprites::Id pointer = sprites.create(CursorGlow::pointerSize);
        if (!glow || !pointer) return {};
        sprites.paint(glow, CursorGlow::image(), 1);
        sprites.paint(pointer, CursorGlow::pointerImage(), 1);
        sprites.place(glow, QPointF(tip) + QPointF(4, 7) - QPointF(26, 26), true);
        sprites.place(pointer, QPointF(tip) - CursorGlow::pointerTip, true);
        const QRect around(tip - QPoint(40, 40), QSize(80, 80));
        QImage seen;
        test::waitUntil([&] {
            seen = X11ScreenGrabber(display, X11ScreenGrabber::Transfer::sharedMemory,
                                    X11ScreenGrabber::View::contents)
                       .grab(around);
            return dartPixels(seen) > dartBody;
        });
        seen.scaled(seen.size() * 4).save(test::outputPath(name));
        return seen;
    }
    // A sprite of the four bands, painted at `opacity` and shown at `at`.
    OverlaySprites::Id shownBands(QPointF at, double opacity = 1) {
        const OverlaySprites::Id id = sprites.create(bandsSize);
        if (!id) return 0;
        sprites.paint(id, bands(), opacity);
        sprites.place(id, at, true);
        return id;
    }
    // Runs `step` with the mover on a thread of its own, as the glow's follow step does.
    void onItsThread(const std::function<void()>& step) { std::thread(step).join(); }

    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    X11OverlaySprites sprites{display};
    X11InputPoster poster{std::make_shared<PostedEventLedger>(), display};
    test::XLook look{display};
    std::unique_ptr<test::XRecordingWindow> below;
};

TEST_F(OverlaySpritesOnXvfb, ShowsTheHalfOpaquePixelsAtFullColourWhereItIsPlaced) {
    struct Case {
        const char* name;
        double opacity;
        QColor red, green, blue, clear;
    };
    const Case cases[] = {
        {"fully visible", 1.0, Qt::red, Qt::green, desktop, desktop},
        {"half visible: still drawn at full colour", 0.5, Qt::red, Qt::green, desktop, desktop},
        {"under half: nothing", 0.4, desktop, desktop, desktop, desktop},
    };
    const QPoint at(200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverlaySprites::Id id = shownBands(at, c.opacity);
        ASSERT_NE(id, 0u);
        const std::optional<OverlaySprites::State> state = sprites.state(id);
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->shown);
        EXPECT_EQ(state->geometry, QRectF(at, bandsSize));
        EXPECT_TRUE(test::waitUntil([&] { return pixel(at + redBand) == c.red; }))
            << qPrintable(pixel(at + redBand).name());
        EXPECT_EQ(pixel(at + greenBand), c.green) << qPrintable(pixel(at + greenBand).name());
        EXPECT_EQ(pixel(at + blueBand), c.blue);
        EXPECT_EQ(pixel(at + clearBand), c.clear);
        sprites.destroy(id);
        EXPECT_EQ(sprites.state(id), std::nullopt);
        EXPECT_TRUE(test::waitUntil([&] { return pixel(at + redBand) == desktop; }));
    }
}

TEST_F(OverlaySpritesOnXvfb, RepaintingReshapesAndHidingRemoves) {
    const QPoint at(300, 300);
    const OverlaySprites::Id id = shownBands(at);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(test::waitUntil([&] { return pixel(at + greenBand) == Qt::green; }));
    EXPECT_EQ(look.boundingShape(id), QRegion(0, 0, 20, 30)) << "red and green bands";

    QImage blue(bands().size(), QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    sprites.paint(id, blue, 1);
    EXPECT_TRUE(test::waitUntil([&] { return pixel(at + clearBand) == Qt::blue; }));
    EXPECT_EQ(pixel(at + redBand), Qt::blue);

    sprites.place(id, at, false);
    EXPECT_FALSE(sprites.state(id)->shown);
    EXPECT_TRUE(test::waitUntil([&] { return pixel(at + redBand) == desktop; }));
    sprites.place(id, at + QPoint(100, 0), true);
    EXPECT_TRUE(test::waitUntil([&] { return pixel(at + QPoint(100, 0) + redBand) == Qt::blue; }))
        << "shown again, with its picture, without being painted again";
}

TEST_F(OverlaySpritesOnXvfb, TheDartAndTheGlowShowAtFullColour) {
    const QImage seen = glowAndPointer(QPoint(600, 400), QStringLiteral("sprites-shaped.png"));
    EXPECT_GT(dartPixels(seen), dartBody);
}

TEST_F(OverlaySpritesOnXvfb, ClicksPassThroughToTheWindowBelow) {
    const QPoint at(400, 200);
    const OverlaySprites::Id id = shownBands(at);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(test::waitUntil([&] { return pixel(at + redBand) == Qt::red; }));
    EXPECT_TRUE(look.inputShape(id).isEmpty());

    poster.button(InputPoster::leftButton, true, at + redBand, {});
    poster.button(InputPoster::leftButton, false, at + redBand, {});
    EXPECT_TRUE(test::waitUntil([&] {
        below->poll();
        return !below->presses.isEmpty();
    }));
    ASSERT_EQ(below->presses.size(), 1);
    EXPECT_EQ(below->presses.first(), at + redBand);
}

TEST_F(OverlaySpritesOnXvfb, CarriesTheMarksOfTheProgramsOwnWindows) {
    const OverlaySprites::Id id = sprites.create(bandsSize);
    ASSERT_NE(id, 0u);
    xcb_connection_t* x = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const QByteArray pid = property(x, id, "_NET_WM_PID");
    ASSERT_EQ(pid.size(), 4);
    std::uint32_t value = 0;
    std::memcpy(&value, pid.constData(), 4);
    EXPECT_EQ(value, std::uint32_t(QCoreApplication::applicationPid()));
    EXPECT_EQ(property(x, id, "WM_CLASS"), QByteArray("ixo\0Ixo\0", 8));
    EXPECT_FALSE(property(x, id, "WM_CLIENT_MACHINE").isEmpty());

    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, id), nullptr);
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->override_redirect);
    std::free(attributes);
    xcb_disconnect(x);
}

TEST_F(OverlaySpritesOnXvfb, TheMoverShowsMovesAndHidesFromItsOwnThread) {
    const OverlaySprites::Id id = sprites.create(bandsSize);
    ASSERT_NE(id, 0u);
    sprites.paint(id, bands(), 1);
    const std::unique_ptr<OverlaySprites::Mover> mover = sprites.mover();
    ASSERT_TRUE(mover);

    struct Step {
        const char* name;
        // Placed by the main thread first, as the glow does when it switches off.
        std::optional<bool> mainShows;
        QPoint at;
        bool shown;
    };
    const Step steps[] = {
        {"shown", {}, {100, 500}, true},
        {"moved", {}, {160, 520}, true},
        {"moved back", {}, {100, 500}, true},
        {"hidden", {}, {100, 500}, false},
        {"shown again elsewhere", {}, {700, 90}, true},
        {"hidden by the main thread, shown by the mover where it was", false, {700, 90}, true},
        {"hidden", {}, {700, 90}, false},
        {"shown by the main thread, hidden by the mover", true, {700, 90}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.mainShows) sprites.place(id, step.at, *step.mainShows);
        onItsThread([&] {
            mover->place(id, step.at, step.shown);
            mover->flush();
        });
        EXPECT_TRUE(test::waitUntil([&] {
            const std::optional<OverlaySprites::State> state = sprites.state(id);
            return state && state->shown == step.shown &&
                   (!step.shown || state->geometry == QRectF(step.at, bandsSize));
        }));
        if (step.shown) {
            EXPECT_TRUE(test::waitUntil([&] { return pixel(step.at + redBand) == Qt::red; }));
        }
    }

    // A sprite that ended meanwhile: the mover's request fails on the server, nothing else.
    sprites.destroy(id);
    onItsThread([&] {
        mover->place(id, QPointF(10, 10), true);
        mover->flush();
        EXPECT_TRUE(mover->pointer());
    });
}

TEST_F(OverlaySpritesOnXvfb, TheMoversPointerFollowsTheMouse) {
    const std::unique_ptr<OverlaySprites::Mover> mover = sprites.mover();
    ASSERT_TRUE(mover);
    for (const QPointF to : {QPointF(321, 123), QPointF(1000, 700), QPointF(0, 0)}) {
        poster.move(to, {});
        std::optional<QPointF> read;
        EXPECT_TRUE(test::waitUntil([&] {
            onItsThread([&] { read = mover->pointer(); });
            return read == to;
        })) << to.x()
            << ", " << to.y();
    }
}

TEST_F(OverlaySpritesOnXvfb, MadeForTheDesktopOnX11) {
    const std::shared_ptr<OverlaySprites> desktopSprites = makeDesktopOverlaySprites();
    ASSERT_TRUE(desktopSprites);
    const OverlaySprites::Id id = desktopSprites->create(QSizeF(52, 52));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(desktopSprites->state(id)->geometry.size(), QSizeF(52, 52));
}

// A display that does not answer: no sprite, nothing else happens.
TEST(OverlaySpritesWithoutDisplay, MakesNoSpriteAndSaysSoOnce) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    AppPaths::overrideSupport(folder.path());
    X11OverlaySprites sprites(QByteArrayLiteral(":65001"));
    EXPECT_EQ(sprites.create(QSizeF(52, 52)), 0u);
    EXPECT_EQ(sprites.create(QSizeF(34, 37)), 0u);
    EXPECT_FALSE(sprites.compositing());
    sprites.paint(1, bands(), 1);
    sprites.place(1, QPointF(10, 10), true);
    sprites.destroy(1);
    EXPECT_EQ(sprites.state(1), std::nullopt);
    EXPECT_EQ(sprites.mover(), nullptr);
    EXPECT_EQ(test::logText().count(QStringLiteral("no X server answers at \":65001\"")), 1);
}

class OverlaySpritesCompositedOnXvfb : public OverlaySpritesOnXvfb {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_COMPOSITOR"))
            GTEST_SKIP() << "needs tests/support/with-compositor";
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs QT_QPA_PLATFORM=xcb";
        // The compositor takes its selection once it is up.
        ASSERT_TRUE(test::waitUntil([&] { return sprites.compositing(); }));
    }
};

TEST_F(OverlaySpritesCompositedOnXvfb, SpritesAreTranslucentWindows) {
    const QPoint at(200, 100);
    const OverlaySprites::Id id = shownBands(at, 0.5);
    ASSERT_NE(id, 0u);
    xcb_connection_t* x = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->depth, 32) << "a visual with alpha";
    std::free(geometry);
    xcb_disconnect(x);
    EXPECT_EQ(look.boundingShape(id), QRegion(0, 0, 40, 30)) << "the whole window, unshaped";
    EXPECT_TRUE(look.inputShape(id).isEmpty());
    const std::optional<OverlaySprites::State> state = sprites.state(id);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->shown);
    EXPECT_EQ(state->geometry, QRectF(at, bandsSize));
}

TEST_F(OverlaySpritesCompositedOnXvfb, TheDartAndTheGlowBlendWithTheDesktop) {
    below = std::make_unique<test::XRecordingWindow>(QRect(0, 0, 1280, 800), desktop, display);
    ASSERT_TRUE(test::waitUntil([&] { return below->viewable(); }));
    const QImage seen = glowAndPointer(QPoint(600, 400), QStringLiteral("sprites-composited.png"));
    EXPECT_GT(dartPixels(seen), dartBody);
}

} // namespace
} // namespace ixo

// What the pointer and glow self-tests print and how they judge what they see: the lines of
// each check, the colours the on-screen check counts (the dart's, not the glow's) and the part
// of the desktop it reads.
#include "selftest/PointerChecks.h"

#include "overlay/CursorGlow.h"

#include "support/TestOutput.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ixo;
using namespace ixo::PointerChecks;

namespace {

// `image` drawn the size it shows at one pixel per point over a mid-grey desktop, as a screen
// without scaling shows it.
QImage onDesktop(const QImage& image, QSize points) {
    QImage desktop(points + QSize(20, 20), QImage::Format_RGB32);
    desktop.fill(QColor(128, 128, 128));
    QPainter painter(&desktop);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(10, 10), QSizeF(points)), image);
    painter.end();
    return desktop;
}

} // namespace

TEST(PointerChecksTest, VisibilityLinesNameBothStatesAndPassOnlyOnAKnownMatch) {
    struct Case {
        std::optional<bool> cursor;
        bool pointer;
        bool expectCursor;
        bool expectPointer;
        const char* line;
        bool pass;
    };
    const Case cases[] = {
        {true, false, true, false, "Before: the desktop's cursor shown, Ixo's pointer hidden ok",
         true},
        {false, true, false, true, "Before: the desktop's cursor hidden, Ixo's pointer shown ok",
         true},
        {true, true, false, true,
         "Before: the desktop's cursor shown, Ixo's pointer shown MISMATCH", false},
        {false, false, false, true,
         "Before: the desktop's cursor hidden, Ixo's pointer hidden MISMATCH", false},
        // A desktop that cannot tell never passes, whatever the pointer does.
        {std::nullopt, false, true, false,
         "Before: the desktop's cursor unknown, Ixo's pointer hidden MISMATCH", false},
        {std::nullopt, true, false, true,
         "Before: the desktop's cursor unknown, Ixo's pointer shown MISMATCH", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Verdict verdict = visibility(QStringLiteral("Before"), c.cursor, c.pointer,
                                           c.expectCursor, c.expectPointer);
        EXPECT_EQ(verdict.line, QString::fromUtf8(c.line));
        EXPECT_EQ(verdict.pass, c.pass);
    }
}

TEST(PointerChecksTest, ThePointerSitsOnTheCursorWithinOnePointOnBothAxes) {
    EXPECT_EQ(placement({100, 200}, {100, 200}).line,
              QStringLiteral("Ixo's pointer sits on the cursor: ok"));
    EXPECT_TRUE(placement({101, 199}, {100, 200}).pass);
    const Verdict off = placement({101.5, 200}, {100, 200});
    EXPECT_FALSE(off.pass);
    EXPECT_EQ(
        off.line,
        QStringLiteral("Ixo's pointer sits on the cursor: MISMATCH ((101.5, 200) vs (100, 200))"));
    EXPECT_FALSE(placement({100, 198.9}, {100, 200}).pass);
}

TEST(PointerChecksTest, PointsPrintInTheirShortestGeneralForm) {
    EXPECT_EQ(pointText({640, 400}), QStringLiteral("(640, 400)"));
    EXPECT_EQ(pointText({12.5, -3}), QStringLiteral("(12.5, -3)"));
    EXPECT_EQ(pointText({0.1, 1e7}), QStringLiteral("(0.1, 1e+07)"));
}

TEST(PointerChecksTest, TheGlowTestsLinesCutTheirNumbersToWholeOnes) {
    EXPECT_EQ(screen(1, {0, 0, 640, 800}, true).line,
              QString::fromUtf8("Screen 1, 640×800 at (0, 0): ok"));
    const Verdict second = screen(2, {640.75, -0.5, 639.9, 800.2}, false);
    EXPECT_EQ(second.line, QString::fromUtf8("Screen 2, 639×800 at (640, 0): MISMATCH"));
    EXPECT_FALSE(second.pass);

    const Verdict followed = glowFollowed({640.9, 399.99});
    EXPECT_EQ(followed.line, QStringLiteral("Pointer at (640, 399): the glow followed it, ok"));
    EXPECT_TRUE(followed.pass);
    EXPECT_EQ(glowMissed().line, QStringLiteral("Pointer: the glow didn't land on it, MISMATCH"));
    EXPECT_FALSE(glowMissed().pass);
}

TEST(PointerChecksTest, TheOnScreenLinePassesAbove150PixelsAndACaptureErrorNever) {
    EXPECT_EQ(onScreen(151, QStringLiteral("/tmp/pointer-test.png")).line,
              QStringLiteral("Ixo's pointer is on screen at the cursor (151 pixels in its colours, "
                             "/tmp/pointer-test.png): ok"));
    EXPECT_TRUE(onScreen(151, {}).pass);
    const Verdict few = onScreen(150, QStringLiteral("/tmp/pointer-test.png"));
    EXPECT_FALSE(few.pass);
    EXPECT_TRUE(few.line.endsWith(QStringLiteral("): MISMATCH")));

    const Verdict failed = captureFailed(QStringLiteral("the display refused the request"));
    EXPECT_EQ(failed.line, QStringLiteral("Couldn't capture the screen to look for Ixo's pointer: "
                                          "the display refused the request MISMATCH"));
    EXPECT_FALSE(failed.pass);
}

TEST(PointerChecksTest, OnlyPixelsNearTheDartsColoursCount) {
    struct Case {
        QRgb pixel;
        bool counts;
    };
    const Case cases[] = {
        {qRgb(43, 125, 90), true},                // the body
        {qRgb(114, 198, 154), true},              // the face's dark squares
        {qRgb(246, 238, 225), true},              // and its light ones
        {qRgb(43 + 24, 125 - 24, 90 + 24), true}, // the edge of the tolerance
        {qRgb(43 + 25, 125, 90), false},
        {qRgb(114, 198, 154 - 30), false},
        {qRgb(0x1e, 0xe3, 0xa6), false}, // the glow's colour
        {qRgb(128, 128, 128), false},
        {qRgb(255, 255, 255), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QColor(c.pixel).name().toStdString());
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(QColor(0, 0, 0));
        image.setPixel(1, 1, c.pixel);
        EXPECT_EQ(dartPixels(image), c.counts ? 1 : 0);
    }
    EXPECT_EQ(dartPixels(QImage()), 0);
}

TEST(PointerChecksTest, TheDartAtOnePixelPerPointClearsTheThresholdAndTheGlowAloneDoesNot) {
    const QImage pointer = onDesktop(CursorGlow::pointerImage(), CursorGlow::pointerSize.toSize());
    const QImage glow =
        onDesktop(CursorGlow::image(), QSize(int(CursorGlow::glowSize), int(CursorGlow::glowSize)));
    pointer.save(test::outputPath(QStringLiteral("pointer-check-dart.png")));
    glow.save(test::outputPath(QStringLiteral("pointer-check-glow.png")));
    EXPECT_GT(dartPixels(pointer), onScreenThreshold);
    EXPECT_LT(dartPixels(glow), onScreenThreshold / 10);
}

TEST(PointerChecksTest, TheCropIsASixtyPointSquareAroundTheMouseCutToTheDesktop) {
    const QRect desktop(0, 0, 1280, 800);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QPointF mouse;
        double scale;
        QRect desktop;
        QRect crop;
    };
    const Case cases[] = {
        {{640, 400}, 1, desktop, {620, 380, 60, 60}},
        {{640.5, 400.5}, 1, desktop, {620, 380, 60, 60}},
        {{640, 400}, 2, {0, 0, 2560, 1600}, {1240, 760, 120, 120}},
        {{5, 790}, 1, desktop, {0, 770, 45, 30}},
        {{-100, -100}, 1, desktop, {}},
        {{nan, 400}, 1, desktop, {}},
        {{1e300, 400}, 1, desktop, {}},
        {{640, 400}, 0, desktop, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x() << ", " << c.mouse.y() << " at " << c.scale);
        EXPECT_EQ(cropArea(c.mouse, c.scale, c.desktop), c.crop);
    }
}

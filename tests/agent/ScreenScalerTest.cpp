// Resizing grabbed pixels: colours stay where they were and keep their channels, edges blend
// in proportion, and the same scaler serves one size after another; grey thumbnails are
// block means.
#include "agent/ScreenScaler.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace ixo;

namespace {

ScreenGrabber::Pixels pixelsOf(const QImage& image) {
    return {image.constBits(), image.width(), image.height(), image.bytesPerLine()};
}

// Left part one colour, the rest another, split at `split` (a fraction of the width).
QImage split(QSize size, double split, QRgb left, QRgb right) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, int(size.width() * split), size.height()), QColor(left));
    return image;
}

QRgb at(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
    const std::uint8_t* p = pixels.data() + (std::size_t(y) * std::size_t(width) + x) * 4;
    return qRgb(p[2], p[1], p[0]);
}

bool near(QRgb a, QRgb b, int tolerance = 1) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(ScreenScalerTest, ColoursKeepTheirPlaceAndChannelsAtEverySize) {
    constexpr QRgb orange = 0xe07020, teal = 0x2090a0;
    struct Case {
        QSize from, to;
    };
    ScreenScaler scaler; // one scaler for all: each size is planned anew
    for (const Case& c : {Case{{1512, 982}, {1280, 831}}, Case{{1000, 500}, {500, 250}},
                          Case{{3840, 2160}, {1163, 654}}, Case{{101, 37}, {101, 37}},
                          Case{{200, 100}, {333, 167}}, Case{{6, 3}, {5, 2}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 to %3x%4")
                         .arg(c.from.width())
                         .arg(c.from.height())
                         .arg(c.to.width())
                         .arg(c.to.height())
                         .toStdString());
        const QImage image = split(c.from, 0.5, orange, teal);
        std::vector<std::uint8_t> out(std::size_t(c.to.width()) * c.to.height() * 4, 0);
        scaler.scale(pixelsOf(image), out.data(), c.to.width(), c.to.height());
        const int w = c.to.width(), h = c.to.height();
        // Away from the seam, the colours as they were (both ends of rows: the vector code's
        // groups of four and the rest).
        for (const int y : {0, h / 2, h - 1}) {
            EXPECT_TRUE(near(at(out, w, 0, y), orange));
            EXPECT_TRUE(near(at(out, w, w / 2 - 2, y), orange))
                << std::hex << at(out, w, w / 2 - 2, y);
            EXPECT_TRUE(near(at(out, w, w / 2 + 2, y), teal));
            EXPECT_TRUE(near(at(out, w, w - 1, y), teal));
        }
    }
}

TEST(ScreenScalerTest, AReductionAveragesWhatEachPixelCovers) {
    // One white column in four across black: reduced by four, each pixel covers exactly one
    // white column, so every pixel is a quarter grey; reduced by two, half grey or black.
    QImage image(64, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int x = 0; x < 64; x += 4)
        for (int y = 0; y < 8; ++y)
            image.setPixel(x, y, qRgb(255, 255, 255));
    ScreenScaler scaler;
    std::vector<std::uint8_t> quarter(16 * 2 * 4);
    scaler.scale(pixelsOf(image), quarter.data(), 16, 2);
    for (int x = 0; x < 16; ++x)
        EXPECT_TRUE(near(at(quarter, 16, x, 1), qRgb(64, 64, 64), 2)) << x;
    std::vector<std::uint8_t> half(32 * 4 * 4);
    scaler.scale(pixelsOf(image), half.data(), 32, 4);
    for (int x = 0; x < 32; ++x)
        EXPECT_TRUE(near(at(half, 32, x, 2), x % 2 ? qRgb(0, 0, 0) : qRgb(128, 128, 128), 2)) << x;
}

TEST(ScreenScalerTest, GreyThumbnailsAreBlockMeans) {
    constexpr QRgb red = 0xd02020, blue = 0x2040d0;
    const QImage image = split({1280, 800}, 0.5, red, blue);
    ScreenScaler scaler;
    std::vector<std::uint8_t> grey(256 * 160, 0);
    scaler.grey(pixelsOf(image), grey.data(), 256, 160);
    // qGray's weights, rounded to the nearest rather than down.
    EXPECT_NEAR(grey[0], qGray(red), 1);
    EXPECT_NEAR(grey[127], qGray(red), 1);
    EXPECT_NEAR(grey[128], qGray(blue), 1);
    EXPECT_NEAR(grey[160 * 256 - 1], qGray(blue), 1);

    // A block half one colour, half another: their mean.
    const QImage halves = split({10, 10}, 0.5, 0xffffff, 0x000000);
    std::vector<std::uint8_t> one(1, 0);
    scaler.grey(pixelsOf(halves), one.data(), 1, 1);
    EXPECT_NEAR(one[0], 128, 1);
    // Taller blocks than 16-bit sums hold: 300 rows of white in one block.
    const QImage tall = split({2, 600}, 1.0, 0xffffff, 0xffffff);
    std::vector<std::uint8_t> two(2, 0);
    scaler.grey(pixelsOf(tall), two.data(), 1, 2);
    EXPECT_EQ(two[0], 255);
    EXPECT_EQ(two[1], 255);
}

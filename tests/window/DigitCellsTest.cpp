// Digits in equal cells: a count or a time keeps its width whatever its digits, each digit
// centred in a cell as wide as the widest digit.
#include "window/DigitCells.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace ixo {
namespace {

// A font whose digits are proportional, as Inter's are at 13 px: '1' narrow, '0' widest.
qreal proportional(QChar c) {
    static const qreal digits[10] = {8.3, 6.0, 7.5, 7.6, 7.9, 7.4, 7.8, 7.0, 7.7, 7.8};
    if (c.isDigit()) return digits[c.digitValue()];
    if (c == QLatin1Char(':')) return 3.0;
    return 5.0;
}

TEST(DigitCellsTest, DigitsSitCentredInCellsOfTheWidestDigit) {
    struct Case {
        const char* text;
        QList<qreal> x;
        qreal width;
    };
    const Case cases[] = {
        {"", {}, 0},
        {"1", {(8.3 - 6.0) / 2}, 8.3},
        {"0", {0}, 8.3},
        {"10", {(8.3 - 6.0) / 2, 8.3}, 16.6},
        // Other characters keep their own advance between the cells.
        {"1:05", {(8.3 - 6.0) / 2, 8.3, 11.3, 19.6 + (8.3 - 7.4) / 2}, 27.9},
        {"a1", {0, 5.0 + (8.3 - 6.0) / 2}, 13.3},
    };
    for (const Case& c : cases) {
        const DigitCells cells = DigitCells::layOut(QString::fromLatin1(c.text), proportional);
        EXPECT_DOUBLE_EQ(cells.cell, 8.3) << c.text;
        ASSERT_EQ(cells.x.size(), c.x.size()) << c.text;
        for (qsizetype i = 0; i < c.x.size(); ++i)
            EXPECT_NEAR(cells.x[i], c.x[i], 1e-9) << c.text << " at " << i;
        EXPECT_NEAR(cells.width, c.width, 1e-9) << c.text;
    }
}

TEST(DigitCellsTest, TextsOfEqualLengthTakeEqualWidthInAnyFont) {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    const qreal one = DigitCells::layOut(QStringLiteral("11:11"), font).width;
    for (const char* text : {"00:00", "12:34", "99:59", "47:08"})
        EXPECT_DOUBLE_EQ(DigitCells::layOut(QString::fromLatin1(text), font).width, one) << text;
}

} // namespace
} // namespace ixo

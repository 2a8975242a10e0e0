// The palette: every named colour's light and dark value, read through the properties QML
// binds to, switching in place with the appearance; and the two type families.
#include "window/Theme.h"
#include "support/FakeAppearance.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QMetaProperty>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;

struct Entry {
    const char* name;
    QRgb light;
    QRgb dark;
};

// The palette as the design gives it.
const Entry designPalette[] = {
    {"canvas", 0xF4F1EA, 0x161514},
    {"panel", 0xFFFDF9, 0x1F1E1C},
    {"panelBorder", 0xE6E2D9, 0x2E2C29},
    {"card", 0xFFFDF9, 0x232220},
    {"selection", 0xE7E2D8, 0x302E2B},
    {"hover", 0xEEEAE2, 0x282624},
    {"buttonFill", 0xF3F0EA, 0x2C2A28},
    {"buttonHover", 0xEAE6DE, 0x363431},
    {"ink", 0x1A1A1A, 0xF2EFEA},
    {"inkHover", 0x343331, 0xFFFFFF},
    {"onInk", 0xFFFDF9, 0x1A1A1A},
    {"secondaryText", 0x6B6862, 0xA7A29A},
    {"tertiaryText", 0x9C978E, 0x77736C},
    {"divider", 0xEDE9E1, 0x2B2927},
    {"field", 0xFFFFFF, 0x1A1918},
    {"fieldBorder", 0xDDD8CF, 0x403D39},
    {"fieldBorderHover", 0xC9C3B8, 0x57534E},
    {"focus", 0x2B7D5A, 0x5DBB8E},
    {"switchOff", 0xDDD8CF, 0x45423E},
    {"switchOn", 0x2B7D5A, 0x46A578},
    {"accent", 0x2B7D5A, 0x5DBB8E},
    {"success", 0x2B7D5A, 0x5DBB8E},
    {"warning", 0xC4741C, 0xF0A04B},
    {"danger", 0xBF3B2E, 0xFF6B60},
    {"forest", 0x1E4535, 0x1C3E31},
    {"onForest", 0xF4EBDD, 0xF4EBDD},
    {"lavender", 0xEAD3FB, 0xD9B8F2},
    {"onLavender", 0x1A1A1A, 0x1A1A1A},
    {"windowCanvas", 0xF4F1EA, 0x161514},
};

QColor opaque(QRgb rgb) {
    return QColor::fromRgb(0xFF000000u | rgb);
}

QStringList colourProperties(const QObject& object) {
    QStringList names;
    const QMetaObject* meta = object.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        if (meta->property(i).metaType() == QMetaType::fromType<QColor>())
            names.append(QString::fromLatin1(meta->property(i).name()));
    return names;
}

TEST(ThemeTest, EveryColourHasItsLightAndDarkValueAndSwitchesInPlace) {
    test::FakeAppearance appearance(Scheme::Light);
    Theme theme(appearance);
    QStringList names;
    for (const Entry& e : designPalette)
        names.append(QString::fromLatin1(e.name));
    ASSERT_EQ(colourProperties(theme), names) << "the table covers every colour, in order";

    int changed = 0;
    QObject::connect(&theme, &Theme::paletteChanged, [&changed] { ++changed; });
    for (const Entry& e : designPalette) {
        EXPECT_EQ(theme.property(e.name).value<QColor>(), opaque(e.light)) << e.name;
        EXPECT_EQ(theme.property(e.name).value<QColor>().alpha(), 255) << e.name;
    }
    EXPECT_FALSE(theme.dark());

    appearance.setScheme(Scheme::Dark);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(theme.dark());
    for (const Entry& e : designPalette)
        EXPECT_EQ(theme.property(e.name).value<QColor>(), opaque(e.dark)) << e.name;

    appearance.setScheme(Scheme::Light);
    EXPECT_EQ(changed, 2);
    for (const Entry& e : designPalette)
        EXPECT_EQ(theme.property(e.name).value<QColor>(), opaque(e.light)) << e.name;
}

TEST(ThemeTest, StartsInTheAppearanceItIsGiven) {
    test::FakeAppearance appearance(Scheme::Dark);
    const Theme theme(appearance);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.ink(), opaque(0xF2EFEA));
    EXPECT_EQ(theme.colour(Theme::Colour::Panel), opaque(0x1F1E1C));
}

TEST(ThemeTest, TheTopByteOfAValueIsIgnored) {
    struct Case {
        std::uint32_t light, dark;
        Scheme scheme;
        QRgb expected;
    };
    const Case cases[] = {
        {0xFF1A1A1A, 0x00F2EFEA, Scheme::Light, 0x1A1A1A},
        {0x001A1A1A, 0x80F2EFEA, Scheme::Dark, 0xF2EFEA},
        {0x12000000, 0xFFFFFFFF, Scheme::Light, 0x000000},
        {0x12000000, 0x01FFFFFF, Scheme::Dark, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        const QColor colour = Theme::dynamic(c.light, c.dark, c.scheme);
        EXPECT_EQ(colour, opaque(c.expected)) << std::hex << c.light << " " << c.dark;
        // Plain RGB: QColor's equality also compares how the colour is held.
        EXPECT_EQ(colour, colour.toRgb());
    }
}

bool installed(const QString& family) {
    return QFontDatabase::families().contains(family);
}

// Requires the fonts scripts/setup installs; without them the text falls back to the system
// font, which is not a fault of the program.
TEST(ThemeTest, DisplayTitlesUseTheTwelvePointCutOfEBGaramond) {
    if (!installed(QStringLiteral("EB Garamond 12")) && !installed(QStringLiteral("EB Garamond")))
        GTEST_SKIP() << "fonts-ebgaramond is not installed";
    const QFontInfo info(Theme::serif(34));
    EXPECT_EQ(info.family(), QStringLiteral("EB Garamond 12"));
    EXPECT_EQ(info.style(), QFont::StyleNormal);
    EXPECT_EQ(info.weight(), QFont::Normal);
    // The design's 34 points are 34 pixels of the view: Qt's points at 96 dpi.
    EXPECT_DOUBLE_EQ(Theme::serif(34).pointSizeF() * 96 / 72, 34);
}

TEST(ThemeTest, InterfaceTextFallsBackToInterWithItsMediumAndSemiboldFaces) {
    if (!installed(QStringLiteral("Inter"))) GTEST_SKIP() << "fonts-inter is not installed";
    const QString expected =
        installed(QStringLiteral("Figtree")) ? QStringLiteral("Figtree") : QStringLiteral("Inter");
    for (const int weight : {int(QFont::Normal), int(QFont::Medium), int(QFont::DemiBold)}) {
        const QFontInfo info(Theme::sans(13.5, weight));
        EXPECT_EQ(info.family(), expected) << weight;
        EXPECT_EQ(info.weight(), weight) << "a face of its own, not a synthesised one";
        EXPECT_DOUBLE_EQ(Theme::sans(13.5, weight).pointSizeF() * 96 / 72, 13.5);
    }
}

} // namespace
} // namespace ixo

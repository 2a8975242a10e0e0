#include "window/Theme.h"

namespace ixo {

namespace {

struct Values {
    std::uint32_t light;
    std::uint32_t dark;
};

// Light and dark value of each colour, in the order of Theme::Colour.
const Values palette[Theme::colourCount] = {
    {0xF4F1EA, 0x161514}, // canvas
    {0xFFFDF9, 0x1F1E1C}, // panel
    {0xE6E2D9, 0x2E2C29}, // panelBorder
    {0xFFFDF9, 0x232220}, // card
    {0xE7E2D8, 0x302E2B}, // selection
    {0xEEEAE2, 0x282624}, // hover
    {0xF3F0EA, 0x2C2A28}, // buttonFill
    {0xEAE6DE, 0x363431}, // buttonHover
    {0x1A1A1A, 0xF2EFEA}, // ink
    {0x343331, 0xFFFFFF}, // inkHover
    {0xFFFDF9, 0x1A1A1A}, // onInk
    {0x6B6862, 0xA7A29A}, // secondaryText
    {0x9C978E, 0x77736C}, // tertiaryText
    {0xEDE9E1, 0x2B2927}, // divider
    {0xFFFFFF, 0x1A1918}, // field
    {0xDDD8CF, 0x403D39}, // fieldBorder
    {0xC9C3B8, 0x57534E}, // fieldBorderHover
    {0x2B7D5A, 0x5DBB8E}, // focus
    {0xDDD8CF, 0x45423E}, // switchOff
    {0x2B7D5A, 0x46A578}, // switchOn
    {0x2B7D5A, 0x5DBB8E}, // accent
    {0x2B7D5A, 0x5DBB8E}, // success
    {0xC4741C, 0xF0A04B}, // warning
    {0xBF3B2E, 0xFF6B60}, // danger
    {0x1E4535, 0x1C3E31}, // forest
    {0xF4EBDD, 0xF4EBDD}, // onForest
    {0xEAD3FB, 0xD9B8F2}, // lavender
    {0x1A1A1A, 0x1A1A1A}, // onLavender
    {0xF4F1EA, 0x161514}, // windowCanvas
};

// The design's sizes are the view's pixels (a 13.5 title is 13.5 pixels high at scale 1); Qt
// turns a font's point size into pixels at the desktop's logical 96 dots per inch.
constexpr qreal pointsPerPixel = 72.0 / 96.0;

} // namespace

Theme::Theme(Appearance& appearance, QObject* parent)
    : QObject(parent), scheme(appearance.scheme()) {
    connect(&appearance, &Appearance::schemeChanged, this, [this, &appearance] {
        if (appearance.scheme() == scheme) return;
        scheme = appearance.scheme();
        Q_EMIT paletteChanged();
    });
}

QColor Theme::colour(Colour name, Appearance::Scheme scheme) {
    const Values& values = palette[int(name)];
    return dynamic(values.light, values.dark, scheme);
}

QColor Theme::dynamic(std::uint32_t light, std::uint32_t dark, Appearance::Scheme scheme) {
    const std::uint32_t value = scheme == Appearance::Scheme::Dark ? dark : light;
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

QFont Theme::serif(qreal pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("EB Garamond 12")});
    font.setPointSizeF(pointSize * pointsPerPixel);
    font.setWeight(QFont::Normal);
    return font;
}

QFont Theme::sans(qreal pointSize, int weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Figtree"), QStringLiteral("Inter")});
    font.setPointSizeF(pointSize * pointsPerPixel);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont Theme::mono(qreal pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSize * pointsPerPixel);
    return font;
}

} // namespace ixo

#pragma once

#include "platform/Appearance.h"

#include <QColor>
#include <QFont>
#include <QObject>

#include <cstdint>

namespace ixo {

// The one palette of the main window and its controls: 29 named colours, each with a light
// and a dark value, and the two type families. The colours follow the desktop's appearance:
// when it switches, every colour property changes in place (one notification), so bound items
// redraw without being rebuilt. Translucent variants are not kept here: a user applies an
// opacity to a palette colour where it draws. Main thread only.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY paletteChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY paletteChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY paletteChanged)
    Q_PROPERTY(QColor panelBorder READ panelBorder NOTIFY paletteChanged)
    Q_PROPERTY(QColor card READ card NOTIFY paletteChanged)
    Q_PROPERTY(QColor selection READ selection NOTIFY paletteChanged)
    Q_PROPERTY(QColor hover READ hover NOTIFY paletteChanged)
    Q_PROPERTY(QColor buttonFill READ buttonFill NOTIFY paletteChanged)
    Q_PROPERTY(QColor buttonHover READ buttonHover NOTIFY paletteChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY paletteChanged)
    Q_PROPERTY(QColor inkHover READ inkHover NOTIFY paletteChanged)
    Q_PROPERTY(QColor onInk READ onInk NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY paletteChanged)
    Q_PROPERTY(QColor field READ field NOTIFY paletteChanged)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY paletteChanged)
    Q_PROPERTY(QColor fieldBorderHover READ fieldBorderHover NOTIFY paletteChanged)
    Q_PROPERTY(QColor focus READ focus NOTIFY paletteChanged)
    Q_PROPERTY(QColor switchOff READ switchOff NOTIFY paletteChanged)
    Q_PROPERTY(QColor switchOn READ switchOn NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success NOTIFY paletteChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY paletteChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY paletteChanged)
    Q_PROPERTY(QColor forest READ forest NOTIFY paletteChanged)
    Q_PROPERTY(QColor onForest READ onForest NOTIFY paletteChanged)
    Q_PROPERTY(QColor lavender READ lavender NOTIFY paletteChanged)
    Q_PROPERTY(QColor onLavender READ onLavender NOTIFY paletteChanged)
    Q_PROPERTY(QColor windowCanvas READ windowCanvas NOTIFY paletteChanged)

public:
    // The palette's names, in the order of the table in Theme.cpp.
    enum class Colour {
        Canvas,
        Panel,
        PanelBorder,
        Card,
        Selection,
        Hover,
        ButtonFill,
        ButtonHover,
        Ink,
        InkHover,
        OnInk,
        SecondaryText,
        TertiaryText,
        Divider,
        Field,
        FieldBorder,
        FieldBorderHover,
        Focus,
        SwitchOff,
        SwitchOn,
        Accent,
        Success,
        Warning,
        Danger,
        Forest,
        OnForest,
        Lavender,
        OnLavender,
        WindowCanvas
    };
    Q_ENUM(Colour)
    static constexpr int colourCount = int(Colour::WindowCanvas) + 1;

    // Follows `appearance`, which must outlive the theme.
    explicit Theme(Appearance& appearance, QObject* parent = nullptr);

    bool dark() const { return scheme == Appearance::Scheme::Dark; }
    QColor colour(Colour name) const { return colour(name, scheme); }
    static QColor colour(Colour name, Appearance::Scheme scheme);
    // The light or the dark value, each 0xRRGGBB (the top byte is ignored), as an opaque sRGB
    // colour.
    static QColor dynamic(std::uint32_t light, std::uint32_t dark, Appearance::Scheme scheme);

    // Display titles: "EB Garamond 12" (that cut alone; the bare family mixes the 08 and 12
    // cuts) at its regular weight. Sizes are the design's points, which the views draw as
    // pixels: serif(34) is 34 pixels high at scale 1 (a Qt point size of 25.5 at 96 dpi).
    Q_INVOKABLE static QFont serif(qreal pointSize);
    // Interface text: "Figtree", or "Inter" where Figtree is not installed (it has the medium
    // and semibold weights the controls use); the system font when neither is.
    Q_INVOKABLE static QFont sans(qreal pointSize, int weight = QFont::Normal);
    // Addresses and other machine text: the desktop's monospaced family, same sizes as sans().
    Q_INVOKABLE static QFont mono(qreal pointSize);

    QColor canvas() const { return colour(Colour::Canvas); }
    QColor panel() const { return colour(Colour::Panel); }
    QColor panelBorder() const { return colour(Colour::PanelBorder); }
    QColor card() const { return colour(Colour::Card); }
    QColor selection() const { return colour(Colour::Selection); }
    QColor hover() const { return colour(Colour::Hover); }
    QColor buttonFill() const { return colour(Colour::ButtonFill); }
    QColor buttonHover() const { return colour(Colour::ButtonHover); }
    QColor ink() const { return colour(Colour::Ink); }
    QColor inkHover() const { return colour(Colour::InkHover); }
    QColor onInk() const { return colour(Colour::OnInk); }
    QColor secondaryText() const { return colour(Colour::SecondaryText); }
    QColor tertiaryText() const { return colour(Colour::TertiaryText); }
    QColor divider() const { return colour(Colour::Divider); }
    QColor field() const { return colour(Colour::Field); }
    QColor fieldBorder() const { return colour(Colour::FieldBorder); }
    QColor fieldBorderHover() const { return colour(Colour::FieldBorderHover); }
    QColor focus() const { return colour(Colour::Focus); }
    QColor switchOff() const { return colour(Colour::SwitchOff); }
    QColor switchOn() const { return colour(Colour::SwitchOn); }
    QColor accent() const { return colour(Colour::Accent); }
    QColor success() const { return colour(Colour::Success); }
    QColor warning() const { return colour(Colour::Warning); }
    QColor danger() const { return colour(Colour::Danger); }
    QColor forest() const { return colour(Colour::Forest); }
    QColor onForest() const { return colour(Colour::OnForest); }
    QColor lavender() const { return colour(Colour::Lavender); }
    QColor onLavender() const { return colour(Colour::OnLavender); }
    QColor windowCanvas() const { return colour(Colour::WindowCanvas); }

Q_SIGNALS:
    // The appearance switched: every colour property has its other value.
    void paletteChanged();

private:
    Appearance::Scheme scheme;
};

} // namespace ixo

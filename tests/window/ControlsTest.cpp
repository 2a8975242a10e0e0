// The shared controls' looks by kind and state, and the dropdown's title and menu.
#include "window/Controls.h"
#include "window/Theme.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;
using EntryKind = MenuEntry::Kind;

QColor palette(Theme::Colour name, Scheme scheme = Scheme::Light) {
    return Theme::colour(name, scheme);
}

QColor alpha(QColor colour, qreal a) {
    colour.setAlphaF(float(a));
    return colour;
}

TEST(ControlsTest, ButtonColoursByKindAndHover) {
    using C = Theme::Colour;
    struct Case {
        ButtonKind kind;
        QColor label, rest, hover, border, shadow;
    };
    const QColor none = alpha(Qt::black, 0);
    const Case cases[] = {
        {ButtonKind::Primary, palette(C::OnInk), palette(C::Ink), palette(C::InkHover),
         Qt::transparent, none},
        {ButtonKind::Secondary, palette(C::Ink), palette(C::Card), palette(C::ButtonHover),
         palette(C::FieldBorder), alpha(Qt::black, 0.04)},
        {ButtonKind::Destructive, palette(C::Danger), palette(C::Card), palette(C::ButtonHover),
         palette(C::FieldBorder), alpha(Qt::black, 0.04)},
        {ButtonKind::Upgrade, palette(C::OnLavender), palette(C::Lavender),
         alpha(palette(C::Lavender), 0.85), alpha(palette(C::Ink), 0.85), none},
        {ButtonKind::OnForest, palette(C::OnForest), alpha(palette(C::OnForest), 0.08),
         alpha(palette(C::OnForest), 0.16), alpha(palette(C::OnForest), 0.3), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        for (bool compact : {false, true}) {
            const ButtonLook rest = buttonLook(c.kind, compact, false, false, true, Scheme::Light);
            const ButtonLook hover = buttonLook(c.kind, compact, true, false, true, Scheme::Light);
            EXPECT_EQ(rest.label, c.label);
            EXPECT_EQ(rest.fill, c.rest);
            EXPECT_EQ(hover.fill, c.hover);
            EXPECT_EQ(hover.label, c.label);
            EXPECT_EQ(rest.border.alpha(), c.border.alpha());
            if (c.border.alpha() > 0) {
                EXPECT_EQ(rest.border, c.border);
            }
            EXPECT_EQ(rest.shadow.alpha(), c.shadow.alpha());
        }
    }
}

TEST(ControlsTest, ButtonSizesAndStates) {
    struct Case {
        bool compact, hovering, pressed, enabled;
        qreal height, radius, inset, fontSize, opacity, scale;
        bool restingFill;
    };
    const Case cases[] = {
        {false, false, false, true, 36, 10, 16, 13.5, 1, 1, true},
        {true, false, false, true, 30, 8, 12, 12.5, 1, 1, true},
        {false, true, false, true, 36, 10, 16, 13.5, 1, 1, false},
        {false, false, true, true, 36, 10, 16, 13.5, 1, 0.97, true},
        {true, true, true, true, 30, 8, 12, 12.5, 1, 0.97, false},
        // Disabled: dimmed, and the pointer over it changes nothing.
        {false, true, false, false, 36, 10, 16, 13.5, 0.45, 1, true},
        {true, true, true, false, 30, 8, 12, 12.5, 0.45, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compact << c.hovering << c.pressed << c.enabled);
        const ButtonLook look = buttonLook(ButtonKind::Primary, c.compact, c.hovering, c.pressed,
                                           c.enabled, Scheme::Light);
        EXPECT_EQ(look.height, c.height);
        EXPECT_EQ(look.radius, c.radius);
        EXPECT_EQ(look.inset, c.inset);
        EXPECT_EQ(look.fontSize, c.fontSize);
        EXPECT_EQ(look.fontWeight, int(QFont::DemiBold));
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        EXPECT_EQ(look.fill,
                  c.restingFill ? palette(Theme::Colour::Ink) : palette(Theme::Colour::InkHover));
    }
}

TEST(ControlsTest, LooksTakeTheDarkPalette) {
    const ButtonLook look =
        buttonLook(ButtonKind::Secondary, false, true, false, true, Scheme::Dark);
    EXPECT_EQ(look.fill, palette(Theme::Colour::ButtonHover, Scheme::Dark));
    EXPECT_EQ(look.border, palette(Theme::Colour::FieldBorder, Scheme::Dark));
    EXPECT_EQ(fieldLook(true, false, Scheme::Dark).stroke,
              palette(Theme::Colour::Focus, Scheme::Dark));
    EXPECT_EQ(switchTrack(true, Scheme::Dark), palette(Theme::Colour::SwitchOn, Scheme::Dark));
    EXPECT_EQ(switchTrack(false, Scheme::Light), palette(Theme::Colour::SwitchOff));
    // QML passes the palette's dark flag and the kind by name; an unknown name is secondary.
    ControlLooks looks;
    EXPECT_EQ(looks.button(QStringLiteral("destructive"), false, false, false, true, true).label,
              palette(Theme::Colour::Danger, Scheme::Dark));
    EXPECT_EQ(looks.button(QStringLiteral("bogus"), false, false, false, true, false).label,
              palette(Theme::Colour::Ink));
}

TEST(ControlsTest, FieldFocusOutranksHover) {
    using C = Theme::Colour;
    struct Case {
        bool focused, hovering;
        C stroke;
        qreal width;
    };
    const Case cases[] = {
        {false, false, C::FieldBorder, 1},
        {false, true, C::FieldBorderHover, 1},
        {true, false, C::Focus, 1.5},
        {true, true, C::Focus, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.focused << c.hovering);
        const FieldLook look = fieldLook(c.focused, c.hovering, Scheme::Light);
        EXPECT_EQ(look.stroke, palette(c.stroke));
        EXPECT_EQ(look.strokeWidth, c.width);
        EXPECT_EQ(look.fill, palette(C::Field));
    }
}

TEST(ControlsTest, CaptionUpperCasesTheSameInEveryLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(captionText(QStringLiteral("kind")), QStringLiteral("KIND"));
    EXPECT_EQ(captionText(QStringLiteral("Straße 1")), QStringLiteral("STRASSE 1"));
    EXPECT_EQ(captionText(QStringLiteral("ALREADY")), QStringLiteral("ALREADY"));
    QLocale::setDefault(before);
}

ChoiceOption option(QVariant value, QString title, QString section = {}, bool enabled = true,
                    QString subtitle = {}) {
    return {.value = std::move(value),
            .title = std::move(title),
            .subtitle = std::move(subtitle),
            .section = std::move(section),
            .enabled = enabled};
}

MenuEntry header(QString title) {
    return {.kind = EntryKind::Header, .title = std::move(title), .enabled = false};
}

MenuEntry item(QString title, int index, bool checked = false, bool enabled = true,
               QString subtitle = {}) {
    return {.kind = EntryKind::Item,
            .title = std::move(title),
            .subtitle = std::move(subtitle),
            .checked = checked,
            .enabled = enabled,
            .index = index};
}

MenuEntry separator() {
    return {.kind = EntryKind::Separator};
}

TEST(ControlsTest, MenuGroupsOptionsUnderSectionHeaders) {
    const QList<ChoiceOption> options = {
        option(1, QStringLiteral("One"), QStringLiteral("A")),
        option(2, QStringLiteral("Two"), QStringLiteral("A"), true, QStringLiteral("second")),
        option(3, QStringLiteral("Three")),
        option(4, QStringLiteral("Four"), QStringLiteral("A")),
        option(5, QStringLiteral("Five"), QStringLiteral("B")),
    };
    const QList<MenuEntry> expected = {
        header(QStringLiteral("A")),
        item(QStringLiteral("One"), 0),
        item(QStringLiteral("Two"), 1, true, true, QStringLiteral("second")),
        item(QStringLiteral("Three"), 2),
        item(QStringLiteral("Four"), 3),
        separator(),
        header(QStringLiteral("B")),
        item(QStringLiteral("Five"), 4),
    };
    EXPECT_EQ(dropdownMenu(options, 2, {}), expected);
}

TEST(ControlsTest, MenuEdgeCases) {
    struct Case {
        const char* name;
        QList<ChoiceOption> options;
        QVariant selection;
        QStringList extras;
        QList<MenuEntry> expected;
    };
    const QString a = QStringLiteral("A");
    const Case cases[] = {
        {"unsectioned options first: no separator before the first header",
         {option(1, QStringLiteral("One")), option(2, QStringLiteral("Two"), a)},
         1,
         {},
         {item(QStringLiteral("One"), 0, true), header(a), item(QStringLiteral("Two"), 1)}},
        {"duplicate values: both checked",
         {option(QStringLiteral("x"), QStringLiteral("First")),
          option(QStringLiteral("x"), QStringLiteral("Second")),
          option(QStringLiteral("y"), QStringLiteral("Other"))},
         QStringLiteral("x"),
         {},
         {item(QStringLiteral("First"), 0, true), item(QStringLiteral("Second"), 1, true),
          item(QStringLiteral("Other"), 2)}},
        {"a disabled selected option is checked and not choosable",
         {option(1, QStringLiteral("One"), {}, false), option(2, QStringLiteral("Two"))},
         1,
         {},
         {item(QStringLiteral("One"), 0, true, false), item(QStringLiteral("Two"), 1)}},
        {"extra items after a separator, enabled and never checked",
         {option(1, QStringLiteral("One"))},
         1,
         {QStringLiteral("Add…"), QStringLiteral("One")},
         {item(QStringLiteral("One"), 0, true),
          separator(),
          {.kind = EntryKind::Extra, .title = QStringLiteral("Add…"), .index = 0},
          {.kind = EntryKind::Extra, .title = QStringLiteral("One"), .index = 1}}},
        {"no options, no extras: an empty menu", {}, 1, {}, {}},
        {"a value of another type matches nothing",
         {option(1, QStringLiteral("One"))},
         QStringLiteral("1x"),
         {},
         {item(QStringLiteral("One"), 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dropdownMenu(c.options, c.selection, c.extras), c.expected);
    }
}

TEST(ControlsTest, DropdownTitle) {
    const QList<ChoiceOption> options = {
        option(QStringLiteral("fn"), QStringLiteral("Fn key")),
        option(QStringLiteral("fn"), QStringLiteral("Shadowed")),
        option(QStringLiteral("ctrl"), QStringLiteral("Right Ctrl")),
    };
    struct Case {
        QVariant selection;
        QString placeholder;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("fn"), QStringLiteral("Choose"), QStringLiteral("Fn key")},
        {QStringLiteral("ctrl"), {}, QStringLiteral("Right Ctrl")},
        {QStringLiteral("alt"), QStringLiteral("Choose"), QStringLiteral("Choose")},
        {QStringLiteral("alt"), {}, QStringLiteral("alt")},
        {42, {}, QStringLiteral("42")},
        {QVariant(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.toString().toStdString());
        EXPECT_EQ(dropdownTitle(options, c.selection, c.placeholder), c.expected);
    }
}

TEST(ControlsTest, OptionsFromQmlObjectsAndGadgets) {
    const QVariantList values = {
        QVariantMap{{QStringLiteral("value"), 1.0},
                    {QStringLiteral("title"), QStringLiteral("One")}},
        QVariantMap{{QStringLiteral("value"), 2},
                    {QStringLiteral("title"), QStringLiteral("Two")},
                    {QStringLiteral("subtitle"), QStringLiteral("sub")},
                    {QStringLiteral("section"), QStringLiteral("S")},
                    {QStringLiteral("enabled"), false}},
        QVariant::fromValue(option(3, QStringLiteral("Three"))),
        QStringLiteral("not an option"),
    };
    const QList<ChoiceOption> expected = {
        option(1.0, QStringLiteral("One")),
        option(2, QStringLiteral("Two"), QStringLiteral("S"), false, QStringLiteral("sub")),
        option(3, QStringLiteral("Three")),
        ChoiceOption{},
    };
    EXPECT_EQ(choiceOptions(values), expected);
    // A number from QML (a double) selects an option whose value is an integer.
    ControlLooks looks;
    EXPECT_EQ(looks.dropdownTitle(values, 2.0, {}), QStringLiteral("Two"));
    const QVariantList menu = looks.dropdownMenu(values, 1, {QStringLiteral("More")});
    ASSERT_EQ(menu.size(), 7);
    EXPECT_EQ(menu[0].toMap().value(QStringLiteral("kind")), QStringLiteral("item"));
    EXPECT_EQ(menu[0].toMap().value(QStringLiteral("checked")), true);
    EXPECT_EQ(menu[1].toMap().value(QStringLiteral("kind")), QStringLiteral("header"));
    EXPECT_EQ(menu[5].toMap().value(QStringLiteral("kind")), QStringLiteral("separator"));
    EXPECT_EQ(menu[6].toMap().value(QStringLiteral("kind")), QStringLiteral("extra"));
    EXPECT_EQ(looks.optionValue(values, 2), QVariant(3));
    EXPECT_FALSE(looks.optionValue(values, 9).isValid());
}

} // namespace
} // namespace ixo

#include "window/Controls.h"

#include "window/Theme.h"

namespace ixo {

namespace {

using Colour = Theme::Colour;

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

QColor black(qreal alpha) {
    return withAlpha(QColor(Qt::black), alpha);
}

Appearance::Scheme schemeOf(bool dark) {
    return dark ? Appearance::Scheme::Dark : Appearance::Scheme::Light;
}

} // namespace

std::optional<ButtonKind> buttonKindNamed(const QString& name) {
    if (name == QLatin1String("primary")) return ButtonKind::Primary;
    if (name == QLatin1String("secondary")) return ButtonKind::Secondary;
    if (name == QLatin1String("destructive")) return ButtonKind::Destructive;
    if (name == QLatin1String("upgrade")) return ButtonKind::Upgrade;
    if (name == QLatin1String("onForest")) return ButtonKind::OnForest;
    return std::nullopt;
}

ButtonLook buttonLook(ButtonKind kind, bool compact, bool hovering, bool pressed, bool enabled,
                      Appearance::Scheme scheme) {
    const auto c = [scheme](Colour name) { return Theme::colour(name, scheme); };
    const bool hover = hovering && enabled;
    ButtonLook look;
    switch (kind) {
    case ButtonKind::Primary:
        look.label = c(Colour::OnInk);
        look.fill = hover ? c(Colour::InkHover) : c(Colour::Ink);
        look.border = Qt::transparent;
        look.shadow = black(0);
        break;
    case ButtonKind::Secondary:
    case ButtonKind::Destructive:
        look.label = kind == ButtonKind::Secondary ? c(Colour::Ink) : c(Colour::Danger);
        look.fill = hover ? c(Colour::ButtonHover) : c(Colour::Card);
        look.border = c(Colour::FieldBorder);
        look.shadow = black(0.04);
        break;
    case ButtonKind::Upgrade:
        look.label = c(Colour::OnLavender);
        look.fill = hover ? withAlpha(c(Colour::Lavender), 0.85) : c(Colour::Lavender);
        look.border = withAlpha(c(Colour::Ink), 0.85);
        look.shadow = black(0);
        break;
    case ButtonKind::OnForest:
        look.label = c(Colour::OnForest);
        look.fill = withAlpha(c(Colour::OnForest), hover ? 0.16 : 0.08);
        look.border = withAlpha(c(Colour::OnForest), 0.3);
        look.shadow = black(0);
        break;
    }
    look.fontSize = compact ? 12.5 : 13.5;
    look.fontWeight = QFont::DemiBold;
    look.inset = compact ? 12 : 16;
    look.height = compact ? 30 : 36;
    look.radius = compact ? 8 : 10;
    look.opacity = enabled ? 1 : 0.45;
    look.scale = pressed && enabled ? 0.97 : 1;
    return look;
}

FieldLook fieldLook(bool focused, bool hovering, Appearance::Scheme scheme) {
    FieldLook look;
    look.fill = Theme::colour(Colour::Field, scheme);
    if (focused) {
        look.stroke = Theme::colour(Colour::Focus, scheme);
        look.strokeWidth = 1.5;
    } else {
        look.stroke =
            Theme::colour(hovering ? Colour::FieldBorderHover : Colour::FieldBorder, scheme);
        look.strokeWidth = 1;
    }
    return look;
}

QColor switchTrack(bool on, Appearance::Scheme scheme) {
    return Theme::colour(on ? Colour::SwitchOn : Colour::SwitchOff, scheme);
}

QString captionText(const QString& text) {
    return text.toUpper();
}

ChoiceOption ChoiceOption::from(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<ChoiceOption>()) return value.value<ChoiceOption>();
    ChoiceOption option;
    if (value.metaType() != QMetaType::fromType<QVariantMap>()) return option;
    const QVariantMap map = value.toMap();
    option.value = map.value(QStringLiteral("value"));
    option.title = map.value(QStringLiteral("title")).toString();
    option.subtitle = map.value(QStringLiteral("subtitle")).toString();
    option.section = map.value(QStringLiteral("section")).toString();
    const QVariant enabled = map.value(QStringLiteral("enabled"));
    option.enabled = !enabled.isValid() || enabled.isNull() || enabled.toBool();
    return option;
}

QList<ChoiceOption> choiceOptions(const QVariantList& values) {
    QList<ChoiceOption> options;
    options.reserve(values.size());
    for (const QVariant& value : values)
        options.append(ChoiceOption::from(value));
    return options;
}

QString dropdownTitle(const QList<ChoiceOption>& options, const QVariant& selection,
                      const QString& placeholder) {
    for (const ChoiceOption& option : options)
        if (option.value == selection) return option.title;
    if (!placeholder.isEmpty()) return placeholder;
    return selection.toString();
}

QList<MenuEntry> dropdownMenu(const QList<ChoiceOption>& options, const QVariant& selection,
                              const QStringList& extraItems) {
    QList<MenuEntry> menu;
    std::optional<QString> lastHeader;
    for (int i = 0; i < options.size(); ++i) {
        const ChoiceOption& option = options[i];
        if (!option.section.isEmpty() && option.section != lastHeader) {
            if (lastHeader) menu.append({.kind = MenuEntry::Kind::Separator});
            menu.append(
                {.kind = MenuEntry::Kind::Header, .title = option.section, .enabled = false});
            lastHeader = option.section;
        }
        menu.append({.kind = MenuEntry::Kind::Item,
                     .title = option.title,
                     .subtitle = option.subtitle,
                     .checked = option.value == selection,
                     .enabled = option.enabled,
                     .index = i});
    }
    if (!extraItems.isEmpty()) {
        menu.append({.kind = MenuEntry::Kind::Separator});
        for (int i = 0; i < extraItems.size(); ++i)
            menu.append({.kind = MenuEntry::Kind::Extra, .title = extraItems[i], .index = i});
    }
    return menu;
}

ButtonLook ControlLooks::button(const QString& kind, bool compact, bool hovering, bool pressed,
                                bool enabled, bool dark) const {
    return buttonLook(buttonKindNamed(kind).value_or(ButtonKind::Secondary), compact, hovering,
                      pressed, enabled, schemeOf(dark));
}

FieldLook ControlLooks::field(bool focused, bool hovering, bool dark) const {
    return fieldLook(focused, hovering, schemeOf(dark));
}

QColor ControlLooks::switchTrack(bool on, bool dark) const {
    return ixo::switchTrack(on, schemeOf(dark));
}

QString ControlLooks::caption(const QString& text) const {
    return captionText(text);
}

QFont ControlLooks::captionFont() const {
    QFont font = Theme::sans(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    return font;
}

QFont ControlLooks::tracked(qreal pointSize, int weight, qreal tracking) const {
    QFont font = Theme::sans(pointSize, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QString ControlLooks::dropdownTitle(const QVariantList& options, const QVariant& selection,
                                    const QString& placeholder) const {
    return ixo::dropdownTitle(choiceOptions(options), selection, placeholder);
}

QVariantList ControlLooks::dropdownMenu(const QVariantList& options, const QVariant& selection,
                                        const QStringList& extraItems) const {
    static const char* const kinds[] = {"header", "item", "separator", "extra"};
    QVariantList entries;
    for (const MenuEntry& entry :
         ixo::dropdownMenu(choiceOptions(options), selection, extraItems)) {
        entries.append(QVariantMap{
            {QStringLiteral("kind"), QString::fromLatin1(kinds[int(entry.kind)])},
            {QStringLiteral("title"), entry.title},
            {QStringLiteral("subtitle"), entry.subtitle},
            {QStringLiteral("checked"), entry.checked},
            {QStringLiteral("enabled"), entry.enabled},
            {QStringLiteral("index"), entry.index},
        });
    }
    return entries;
}

QVariant ControlLooks::optionValue(const QVariantList& options, int index) const {
    if (index < 0 || index >= options.size()) return {};
    return ChoiceOption::from(options[index]).value;
}

QString ControlLooks::optionTitle(const QVariantList& options, int index) const {
    if (index < 0 || index >= options.size()) return {};
    return ChoiceOption::from(options[index]).title;
}

bool ControlLooks::sameValue(const QVariant& a, const QVariant& b) const {
    return a == b;
}

} // namespace ixo

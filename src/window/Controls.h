#pragma once

#include "platform/Appearance.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace ixo {

// The looks of the window's shared controls: what colour, size and shape a button, field or
// switch has in each state, for the light or the dark palette. Pure functions of their inputs;
// the QML controls bind to them through `Looks` (below) with `Theme.dark` as one input, so an
// appearance switch recolours the controls already shown.

// What a button means: `primary` moves the user forward, `secondary` is neutral,
// `destructive` signs out, deletes or erases; `upgrade` and `onForest` are for the plan offer
// and the dark green card.
enum class ButtonKind { Primary, Secondary, Destructive, Upgrade, OnForest };

// "primary", "secondary", "destructive", "upgrade", "onForest"; any other name is nothing.
std::optional<ButtonKind> buttonKindNamed(const QString& name);

struct ButtonLook {
    Q_GADGET
    Q_PROPERTY(QColor label MEMBER label)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(QColor shadow MEMBER shadow)
    Q_PROPERTY(qreal fontSize MEMBER fontSize)
    Q_PROPERTY(int fontWeight MEMBER fontWeight)
    Q_PROPERTY(qreal inset MEMBER inset)
    Q_PROPERTY(qreal height MEMBER height)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(qreal opacity MEMBER opacity)
    Q_PROPERTY(qreal scale MEMBER scale)

public:
    QColor label;
    QColor fill;
    // Stroked inside the shape, 1 wide; transparent for the kinds without an outline.
    QColor border;
    // Below the shape: radius 1, 1 down.
    QColor shadow;
    qreal fontSize = 13.5;
    int fontWeight = 600;
    // Left and right of the label.
    qreal inset = 16;
    qreal height = 36;
    qreal radius = 10;
    qreal opacity = 1;
    qreal scale = 1;
};

// Hovering shows only on an enabled button; a disabled one keeps its resting fill at 0.45.
ButtonLook buttonLook(ButtonKind kind, bool compact, bool hovering, bool pressed, bool enabled,
                      Appearance::Scheme scheme);

struct FieldLook {
    Q_GADGET
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor stroke MEMBER stroke)
    Q_PROPERTY(qreal strokeWidth MEMBER strokeWidth)

public:
    QColor fill;
    QColor stroke;
    qreal strokeWidth = 1;
};

// The frame of a text field or a dropdown: keyboard focus outranks the pointer.
FieldLook fieldLook(bool focused, bool hovering, Appearance::Scheme scheme);

QColor switchTrack(bool on, Appearance::Scheme scheme);

// A caption's text: upper case by Unicode's own mapping, the same in every locale.
QString captionText(const QString& text);

// One choice of a dropdown or a segmented control. Empty subtitle or section means none.
struct ChoiceOption {
    Q_GADGET
    Q_PROPERTY(QVariant value MEMBER value)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString section MEMBER section)
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    QVariant value{};
    QString title{};
    QString subtitle{};
    QString section{};
    bool enabled = true;

    // A ChoiceOption as it is, or a map {value, title, subtitle, section, enabled} as QML's
    // objects arrive (a missing `enabled` is true); anything else is an empty option.
    static ChoiceOption from(const QVariant& value);
    bool operator==(const ChoiceOption&) const = default;
};

QList<ChoiceOption> choiceOptions(const QVariantList& values);

// What the dropdown shows: the first option carrying the selected value, else the
// placeholder, else the value's own text.
QString dropdownTitle(const QList<ChoiceOption>& options, const QVariant& selection,
                      const QString& placeholder);

// One line of the dropdown's menu.
struct MenuEntry {
    enum class Kind { Header, Item, Separator, Extra };
    Kind kind = Kind::Item;
    QString title{};
    QString subtitle{};
    bool checked = false;
    bool enabled = true;
    // The option's place in the options (Item) or the extra item's (Extra); -1 otherwise.
    int index = -1;

    bool operator==(const MenuEntry&) const = default;
};

// The menu, top to bottom: options in order under a header each time their section changes
// (a separator between sections, never before the first header; an option without a section
// stays under the header before it), checked where the value is the selection, greyed out
// where the option is disabled; then, when there are extra items, a separator and those, always
// enabled and never checked.
QList<MenuEntry> dropdownMenu(const QList<ChoiceOption>& options, const QVariant& selection,
                              const QStringList& extraItems);

// QML's way to the functions above, as the singleton `Looks`. Colours take the palette's
// `dark` flag so a binding that passes Theme.dark follows the appearance.
class ControlLooks : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // An unknown kind looks like a secondary button.
    Q_INVOKABLE ixo::ButtonLook button(const QString& kind, bool compact, bool hovering,
                                       bool pressed, bool enabled, bool dark) const;
    Q_INVOKABLE ixo::FieldLook field(bool focused, bool hovering, bool dark) const;
    Q_INVOKABLE QColor switchTrack(bool on, bool dark) const;
    Q_INVOKABLE QString caption(const QString& text) const;
    // "Figtree" 11 semibold, tracked 0.9.
    Q_INVOKABLE QFont captionFont() const;
    // Figtree at a size and weight, letters spaced `tracking` points further apart.
    Q_INVOKABLE QFont tracked(qreal pointSize, int weight, qreal tracking) const;
    Q_INVOKABLE QString dropdownTitle(const QVariantList& options, const QVariant& selection,
                                      const QString& placeholder) const;
    // The menu as a list of {kind: "header"|"item"|"separator"|"extra", title, subtitle,
    // checked, enabled, index}.
    Q_INVOKABLE QVariantList dropdownMenu(const QVariantList& options, const QVariant& selection,
                                          const QStringList& extraItems) const;
    // The value of options[index], for the menu's items and the segments.
    Q_INVOKABLE QVariant optionValue(const QVariantList& options, int index) const;
    Q_INVOKABLE QString optionTitle(const QVariantList& options, int index) const;
    Q_INVOKABLE bool sameValue(const QVariant& a, const QVariant& b) const;
};

} // namespace ixo

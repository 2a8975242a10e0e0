// The shared controls in offscreen scenes: what they draw, how they answer the pointer and
// the keyboard, and that an appearance switch recolours the ones already shown.
#include "qml/WindowTypes.h"
#include "support/FakeAppearance.h"
#include "support/QmlScene.h"
#include "support/TestOutput.h"
#include "window/Controls.h"

#include <QColor>
#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Scheme = Appearance::Scheme;

class ControlViewsTest : public ::testing::Test {
protected:
    ControlViewsTest() { qml::ThemeForeign::setInstance(&theme); }
    ~ControlViewsTest() override { qml::ThemeForeign::setInstance(nullptr); }

    // Loads `body` inside a canvas-coloured root and shows it.
    void load(const char* body, QSize size = QSize(400, 200)) {
        scene = std::make_unique<test::QmlScene>(size);
        const QByteArray qml = QByteArray("import QtQuick\nimport Ixo\nRectangle {\n id: root\n"
                                          " color: Theme.canvas\n") +
                               body + "\n}\n";
        const bool loaded = scene->load(qml);
        ASSERT_TRUE(loaded) << scene->errors().toStdString();
        scene->show();
    }

    QQuickItem* item(const char* name) const {
        QQuickItem* found = scene->find<QQuickItem>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static QPointF centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

    QColor pixel(QQuickItem* item, QPointF local) {
        const QPointF at = item->mapToScene(local);
        return scene->grab().pixelColor(at.toPoint());
    }

    test::FakeAppearance appearance{Scheme::Light};
    Theme theme{appearance};
    std::unique_ptr<test::QmlScene> scene;
};

TEST_F(ControlViewsTest, AButtonAlreadyShownRecoloursWhenTheDesktopTurnsDark) {
    load(R"(
        FlowButton { objectName: "primary"; x: 10; y: 10; text: "Continue"; kind: "primary" }
        FlowButton { objectName: "secondary"; x: 10; y: 60; text: "Cancel"; kind: "secondary" }
    )");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* primary = item("primary");
    QQuickItem* secondary = item("secondary");
    EXPECT_EQ(pixel(primary, {5, 18}), theme.ink());
    EXPECT_EQ(pixel(secondary, {5, 18}), theme.card());

    appearance.setScheme(Scheme::Dark);
    EXPECT_EQ(item("primary"), primary) << "not rebuilt";
    EXPECT_EQ(pixel(primary, {5, 18}), Theme::colour(Theme::Colour::Ink, Scheme::Dark));
    EXPECT_EQ(pixel(secondary, {5, 18}), Theme::colour(Theme::Colour::Card, Scheme::Dark));
}

TEST_F(ControlViewsTest, ButtonSizes) {
    load(R"(
        FlowButton { objectName: "regular"; text: "Save" }
        FlowButton { objectName: "compact"; y: 40; text: "Save"; compact: true; kind: "secondary" }
        Item {
            y: 80; width: 300; height: 36
            FlowButton { objectName: "full"; text: "Sign in"; fullWidth: true }
        }
        Item {
            y: 120; width: 120; height: 36
            FlowButton {
                objectName: "long"; fullWidth: true
                text: "A label far longer than the room the button has"
            }
        }
    )");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* regular = item("regular");
    QQuickItem* compact = item("compact");
    EXPECT_EQ(regular->height(), 36);
    EXPECT_EQ(compact->height(), 30);
    EXPECT_EQ(compact->property("look").value<ButtonLook>().radius, 8);
    EXPECT_EQ(compact->property("look").value<ButtonLook>().border, theme.fieldBorder());
    // Natural width: the label and 16 on each side (12 when compact).
    const qreal label = regular->implicitWidth() - 32;
    EXPECT_GT(label, 20);
    EXPECT_NEAR(compact->implicitWidth() - 24, label * 12.5 / 13.5, 3);

    QQuickItem* full = item("full");
    EXPECT_EQ(full->width(), 300);
    // The label sits in the middle.
    const QImage picture = scene->grab();
    int left = 300, right = 0;
    for (int x = 0; x < 300; ++x)
        if (picture.pixelColor(x, 80 + 18).lightness() > 200) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    EXPECT_NEAR((left + right) / 2.0, 150, 3);

    // A label too long for its room stays on one line, cut short.
    QQuickItem* longOne = item("long");
    EXPECT_EQ(longOne->width(), 120);
    EXPECT_EQ(longOne->height(), 36);
    bool truncated = false;
    for (QQuickItem* child : longOne->findChildren<QQuickItem*>())
        if (child->property("truncated").toBool()) truncated = true;
    EXPECT_TRUE(truncated);
}

TEST_F(ControlViewsTest, ButtonClicksHoverAndPress) {
    load(R"(
        property int clicks: 0
        FlowButton { objectName: "on"; x: 10; y: 10; text: "Go"; onClicked: root.clicks++ }
        FlowButton {
            objectName: "off"; x: 10; y: 60; text: "Go"; enabled: false
            onClicked: root.clicks += 100
        }
    )");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* on = item("on");
    QQuickItem* off = item("off");

    scene->moveMouse(centre(on));
    EXPECT_TRUE(on->property("hovering").toBool());
    scene->press(centre(on));
    EXPECT_DOUBLE_EQ(on->property("look").value<ButtonLook>().scale, 0.97);
    scene->release(centre(on));
    EXPECT_DOUBLE_EQ(on->property("look").value<ButtonLook>().scale, 1);
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 1);

    // Disabled: dimmed, no hover, no clicks, the resting fill under the pointer.
    scene->moveMouse(centre(off));
    EXPECT_FALSE(off->property("hovering").toBool());
    EXPECT_DOUBLE_EQ(off->opacity(), 0.45);
    scene->click(centre(off));
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 1);
    EXPECT_EQ(off->property("look").value<ButtonLook>().fill, theme.ink());
}

TEST_F(ControlViewsTest, ABusyButtonShowsItsSpinnerAndTakesNoClicks) {
    load(R"(
        property int clicks: 0
        FlowButton { objectName: "busy"; x: 10; y: 10; text: "Sign in"; busy: true; onClicked: root.clicks++ }
    )");
    QQuickItem* busy = item("busy");
    EXPECT_TRUE(item("spinner")->isVisible());
    EXPECT_FALSE(item("label")->isVisible());
    scene->click(centre(busy));
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 0);
    busy->setProperty("busy", false);
    EXPECT_FALSE(item("spinner")->isVisible());
    scene->click(centre(busy));
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 1);
}

TEST_F(ControlViewsTest, LinkDimsWhilePressedAndSymbolsFollowTheTheme) {
    load(R"(
        property int clicks: 0
        LinkButton { objectName: "link"; x: 10; y: 10; text: "Forgot password?"; onClicked: root.clicks++ }
        Symbol { objectName: "symbol"; x: 10; y: 50; name: "house"; pointSize: 30; color: Theme.ink }
    )");
    QQuickItem* link = item("link");
    QQuickItem* label = nullptr;
    for (QQuickItem* child : link->childItems())
        if (child->property("text").toString() == QStringLiteral("Forgot password?")) label = child;
    ASSERT_NE(label, nullptr);
    scene->press(centre(link));
    EXPECT_DOUBLE_EQ(label->opacity(), 0.6);
    scene->release(centre(link));
    EXPECT_DOUBLE_EQ(label->opacity(), 1);
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 1);

    // The symbol is drawn in its colour, and redrawn when the palette turns dark.
    QQuickItem* symbol = item("symbol");
    EXPECT_EQ(symbol->width(), 36);
    const auto darkest = [&] {
        const QImage picture = scene->grab();
        QColor found = theme.canvas();
        for (int y = 50; y < 86; ++y)
            for (int x = 10; x < 46; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (std::abs(pixel.lightness() - theme.canvas().lightness()) >
                    std::abs(found.lightness() - theme.canvas().lightness()))
                    found = pixel;
            }
        return found;
    };
    EXPECT_EQ(darkest(), theme.ink());
    appearance.setScheme(Scheme::Dark);
    EXPECT_EQ(darkest(), theme.ink());
    EXPECT_EQ(theme.ink(), Theme::colour(Theme::Colour::Ink, Scheme::Dark));
}

TEST_F(ControlViewsTest, SwitchFlipsAndKeepsItsBinding) {
    load(R"(
        property bool value: false
        property var heard: []
        FlowSwitch {
            objectName: "bound"; x: 10; y: 10
            checked: root.value
            onToggled: (checked) => { root.heard.push(checked); root.value = checked }
        }
        FlowSwitch { objectName: "free"; x: 10; y: 50 }
    )");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* bound = item("bound");
    EXPECT_EQ(bound->width(), 40);
    EXPECT_EQ(bound->height(), 24);
    // Anywhere on the capsule, even its rounded end.
    scene->click(bound->mapToScene(QPointF(38, 12)));
    EXPECT_TRUE(scene->root()->property("value").toBool());
    EXPECT_TRUE(bound->property("checked").toBool());
    scene->click(centre(bound));
    EXPECT_FALSE(bound->property("checked").toBool());
    EXPECT_EQ(scene->root()->property("heard").toList(), (QVariantList{true, false}));
    // The binding survived the clicks: the switch follows the value.
    scene->root()->setProperty("value", true);
    EXPECT_TRUE(bound->property("checked").toBool());

    // Nobody listening: it keeps the new value itself.
    QQuickItem* free = item("free");
    scene->click(centre(free));
    EXPECT_TRUE(free->property("checked").toBool());
}

// The ring of the keyboard's focus: Tab brings it up on the control it lands on and on no other;
// a click, which gives these controls no focus, leaves none.
TEST_F(ControlViewsTest, TheFocusRingMarksTheControlTabLandsOnAndNoClickedOne) {
    static const char* const body = R"(
        FlowButton { objectName: "button"; x: 20; y: 20; text: "Save" }
        FlowSwitch { objectName: "switch"; x: 20; y: 70 }
        FlowDropdown { objectName: "dropdown"; x: 20; y: 110; width: 200
                       options: [{value: 1, title: "One"}]; selection: 1 }
        LinkButton { objectName: "link"; x: 20; y: 170; text: "Learn more" }
    )";
    static const char* const names[] = {"button", "switch", "dropdown", "link"};
    // The ring is 2 wide, 3 outside the control's edge: its left side, half-way down.
    const auto ringShown = [&](QQuickItem* control) {
        return pixel(control, QPointF(-2, control->height() / 2)) == theme.accent();
    };

    load(body, QSize(400, 220));
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ringShown(item(name))) << "before any key";
    }
    for (const char* expected : names) {
        SCOPED_TRACE(expected);
        scene->key(Qt::Key_Tab);
        ASSERT_TRUE(item(expected)->hasActiveFocus());
        for (const char* name : names)
            EXPECT_EQ(ringShown(item(name)), name == expected) << name;
    }

    for (const char* name : names) {
        SCOPED_TRACE(name);
        load(body, QSize(400, 220));
        ASSERT_FALSE(HasFatalFailure());
        QQuickItem* control = item(name);
        scene->click(centre(control));
        EXPECT_FALSE(control->hasActiveFocus());
        EXPECT_FALSE(ringShown(control));
    }
}

TEST_F(ControlViewsTest, FieldOutlineFollowsFocusThenHover) {
    load(R"(
        FlowField { objectName: "field"; x: 10; y: 10; width: 200; placeholder: "Email" }
        FlowField { objectName: "other"; x: 10; y: 60; width: 200; password: true }
    )");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* field = item("field");
    QQuickItem* other = item("other");
    EXPECT_EQ(field->height(), 38);
    const auto look = [&] { return field->property("look").value<FieldLook>(); };
    EXPECT_EQ(look().stroke, theme.fieldBorder());

    scene->moveMouse(centre(field));
    EXPECT_EQ(look().stroke, theme.fieldBorderHover());
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    EXPECT_EQ(look().stroke, theme.focus());
    EXPECT_EQ(look().strokeWidth, 1.5);
    QMetaObject::invokeMethod(other, "forceActiveFocus");
    EXPECT_EQ(look().stroke, theme.fieldBorderHover());
    EXPECT_EQ(look().strokeWidth, 1);
}

TEST_F(ControlViewsTest, DropdownShowsTheChoiceAndOpensItsMenuBelow) {
    load(R"(
        property var choice: "b"
        property var extras: []
        FlowDropdown {
            objectName: "dropdown"; x: 20; y: 20; width: 180
            options: [
                {value: "a", title: "Alpha", section: "Letters"},
                {value: "b", title: "Bravo", subtitle: "the second", section: "Letters"},
                {value: "c", title: "Charlie", enabled: false},
                {value: 1, title: "One", section: "Numbers"}
            ]
            selection: root.choice
            placeholder: "Pick one"
            extraItems: ["More…"]
            onChosen: (value) => root.choice = value
            onExtraChosen: (index) => root.extras.push(index)
        }
    )",
         QSize(400, 400));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* dropdown = item("dropdown");
    EXPECT_EQ(dropdown->height(), 36);
    EXPECT_EQ(dropdown->property("title").toString(), QStringLiteral("Bravo"));
    scene->root()->setProperty("choice", QStringLiteral("z"));
    EXPECT_EQ(dropdown->property("title").toString(), QStringLiteral("Pick one"));
    scene->root()->setProperty("choice", QStringLiteral("b"));

    scene->click(centre(dropdown));
    scene->writePng(QStringLiteral("dropdown-menu.png")); // lays the menu out
    QObject* menu = dropdown->findChild<QObject*>(QStringLiteral("menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    EXPECT_EQ(menu->property("x").toReal(), 0);
    EXPECT_EQ(menu->property("y").toReal(), 41);
    EXPECT_GE(menu->property("width").toReal(), 180);

    // header, Alpha, Bravo, Charlie, separator, header, One, separator, More…
    EXPECT_EQ(menu->property("count").toInt(), 9);
    QList<QQuickItem*> items;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        items.append(entry);
    }
    EXPECT_EQ(items[0]->property("text").toString(), QStringLiteral("Letters"));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[2]->property("marked").toBool());
    EXPECT_EQ(items[2]->property("subtitle").toString(), QStringLiteral("the second"));
    EXPECT_FALSE(items[3]->isEnabled());
    EXPECT_EQ(items[5]->property("text").toString(), QStringLiteral("Numbers"));

    // The lines outlive a garbage collection, and the menu built again has them all: lines
    // collected under an open menu left null entries that the next opening never cleared.
    qmlEngine(scene->root())->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 9; ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        EXPECT_EQ(entry, items[i]) << i;
    }
    QMetaObject::invokeMethod(dropdown, "openMenu");
    EXPECT_EQ(menu->property("count").toInt(), 9);
    items.clear();
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        ASSERT_NE(entry, nullptr) << i;
        items.append(entry);
    }
    scene->grab();

    scene->click(centre(items[6]));
    EXPECT_EQ(scene->root()->property("choice"), QVariant(1));
    EXPECT_EQ(dropdown->property("title").toString(), QStringLiteral("One"));

    // An extra command leaves the selection alone.
    scene->click(centre(dropdown));
    scene->grab();
    QQuickItem* more = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, more), Q_ARG(int, 8));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->property("text").toString(), QStringLiteral("More…"));
    scene->click(centre(more));
    EXPECT_EQ(scene->root()->property("extras").toList(), QVariantList{0});
    EXPECT_EQ(scene->root()->property("choice"), QVariant(1));
}

TEST_F(ControlViewsTest, SegmentedMovesItsMarkerToTheChosenSegment) {
    load(R"(
        property var kind: "daily"
        property int writes: 0
        FlowSegmented {
            objectName: "segmented"; x: 10; y: 10
            options: [{value: "once", title: "Once"}, {value: "daily", title: "Daily"},
                      {value: "weekly", title: "Weekly"}]
            selection: root.kind
            onChosen: (value) => { root.kind = value; root.writes++ }
        }
    )");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* segmented = item("segmented");
    EXPECT_EQ(segmented->height(), 34);
    EXPECT_EQ(segmented->property("selectedIndex").toInt(), 1);
    scene->click(centre(item("segment2")));
    EXPECT_EQ(scene->root()->property("kind").toString(), QStringLiteral("weekly"));
    EXPECT_EQ(segmented->property("selectedIndex").toInt(), 2);
    EXPECT_EQ(item("marker")->property("target").value<QQuickItem*>(), item("segment2"));
    // The same segment again writes the same value.
    scene->click(centre(item("segment2")));
    EXPECT_EQ(scene->root()->property("writes").toInt(), 2);
    EXPECT_EQ(scene->root()->property("kind").toString(), QStringLiteral("weekly"));
}

TEST_F(ControlViewsTest, CardsRowsAndLabels) {
    load(R"(
        Column {
            width: 360
            SettingsCard {
                objectName: "bare"
                Item { objectName: "content"; width: 100; height: 57 }
            }
            SettingsCard {
                objectName: "full"; title: "Voice"
                footer: "A footer long enough that it has to wrap onto a second line in a card this narrow."
                SettingsRow { objectName: "row"; title: "Chime"; Item { width: 40; height: 24 } }
                RowDivider {}
                SettingsRow {
                    objectName: "iconRow"; title: "Microphone"; icon: "waveform"
                    subtitle: "A subtitle that also runs long enough to take two lines in this row."
                }
            }
        }
        Caption { objectName: "caption"; y: 300; text: "kind of day" }
        IxoMark { objectName: "mark"; x: 360; y: 150; size: 40 }
    )",
         QSize(400, 360));
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* bare = item("bare");
    // No title, no footer: the card alone, as tall as what it holds.
    EXPECT_EQ(bare->height(), 57);
    EXPECT_EQ(bare->width(), 360);

    QQuickItem* row = item("row");
    QQuickItem* iconRow = item("iconRow");
    // 15 above and below the 24-high accessory; the card's rows span its width less 40.
    EXPECT_EQ(row->height(), 54);
    EXPECT_EQ(row->width(), 320);
    EXPECT_GT(iconRow->height(), 15 + 15 + 40) << "the subtitle wraps";
    QQuickItem* full = item("full");
    EXPECT_GT(full->height(), row->height() + 1 + iconRow->height() + 2 * 10 + 2 * 16)
        << "title and a footer of two lines";

    QQuickItem* caption = item("caption");
    QQuickItem* label = caption->findChild<QQuickItem*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("KIND OF DAY"));

    QQuickItem* mark = item("mark");
    EXPECT_DOUBLE_EQ(mark->property("radius").toReal(), 10.8);
    EXPECT_EQ(mark->width(), 40);
    // The corner is clipped away; the middle is the logo.
    EXPECT_EQ(pixel(mark, {0.5, 0.5}), theme.canvas());
    EXPECT_NE(pixel(mark, {5, 20}), theme.canvas());
}

// A rule between a card's rows stays drawn when the card behind it repaints (here it grows by a
// row below the rule), wherever the card lies on the pixel grid. The software renderer counts an
// opaque node as hiding only the whole pixels inside it and never draws one again for what
// changed behind it: a one-point rule at a fractional height hid nothing, the card repainted
// over it, and the rule, unchanged itself, was gone.
TEST_F(ControlViewsTest, ARowDividerStaysDrawnWhenTheCardBehindItRepaints) {
    const char* const body = R"(
        property bool grown: %1
        SettingsCard {
            x: 20; y: %2; width: 360
            SettingsRow { title: "Chime" }
            RowDivider {}
            SettingsRow { title: "Microphone" }
            SettingsRow { visible: root.grown; title: "Speaker" }
        }
    )";
    const auto make = [&](bool grown, double y) {
        const QByteArray text = QString::fromLatin1(body)
                                    .arg(grown ? QLatin1String("true") : QLatin1String("false"))
                                    .arg(y)
                                    .toLatin1();
        load(text.constData(), QSize(400, 240));
    };
    for (const double y : {10.0, 10.25, 10.5, 10.75}) {
        SCOPED_TRACE(y);
        // Drawn once, then grown.
        make(false, y);
        if (HasFatalFailure()) return;
        scene->grab();
        scene->root()->setProperty("grown", true);
        const QImage picture = scene->grab();
        // Drawn grown from the start.
        make(true, y);
        if (HasFatalFailure()) return;
        const QImage reference = scene->grab();
        if (picture != reference) {
            ADD_FAILURE() << "the picture differs from one drawn grown from the start";
            picture.save(test::outputPath(QStringLiteral("divider-%1-grown.png").arg(y)));
            reference.save(test::outputPath(QStringLiteral("divider-%1-reference.png").arg(y)));
        }
    }
}

} // namespace
} // namespace ixo

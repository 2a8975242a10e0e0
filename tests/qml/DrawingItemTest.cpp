#include "qml/DrawingItem.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"

#include <QPainter>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <vector>

namespace ixo {
namespace {

const QColor discColour(0x1e, 0xe3, 0xa6);
const QColor background(0x20, 0x30, 0x40);

// Paints a disc that fills its bounds, and keeps what the item told it.
class DiscDrawing : public Drawing {
public:
    struct Calls {
        std::vector<QSizeF> sizes;
        std::vector<qreal> scales;
        std::vector<bool> inWindow;
        std::vector<qreal> renderRatios;
    };

    void setSize(QSizeF size) override {
        calls.sizes.push_back(size);
        bounds = size;
    }
    void moveToWindow(bool inWindow) override { calls.inWindow.push_back(inWindow); }
    void setScale(qreal devicePixelRatio) override { calls.scales.push_back(devicePixelRatio); }

    QImage render(double, qreal devicePixelRatio) const override {
        calls.renderRatios.push_back(devicePixelRatio);
        if (bounds.isEmpty()) return {};
        QImage image((bounds * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(discColour);
        painter.drawEllipse(QRectF(QPointF(), bounds));
        return image;
    }

    mutable Calls calls;

private:
    QSizeF bounds;
};

// The smallest concrete item, made the way the overlay's items are.
class DiscItem : public DrawingItem {
    Q_OBJECT
public:
    explicit DiscItem(QQuickItem* parent = nullptr)
        : DrawingItem([](AppState&) { return std::make_unique<DiscDrawing>(); }, parent) {}

    const DiscDrawing::Calls& calls() const { return static_cast<DiscDrawing&>(drawing()).calls; }
};

class DrawingItemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const int registered = qmlRegisterType<DiscItem>("IxoTest", 1, 0, "DiscItem");
        (void)registered;
    }

    // A 200×100 disc at (50, 50) in a 300×200 scene.
    bool load(const QByteArray& itemProperties = {}) {
        const bool loaded = scene.load(R"(
            import QtQuick
            import IxoTest
            Rectangle {
                color: "#203040"
                DiscItem {
                    objectName: "disc"
                    x: 50; y: 50; width: 200; height: 100
                    )" + itemProperties +
                                       R"(
                }
            })");
        item = scene.find<DiscItem>(QStringLiteral("disc"));
        return loaded && item;
    }
    const DiscDrawing::Calls& calls() const { return item->calls(); }

    test::VirtualClock clock;
    test::QmlScene scene{QSize(300, 200)};
    DiscItem* item = nullptr;
};

TEST_F(DrawingItemTest, ShowsTheDrawingsPictureInItsBounds) {
    ASSERT_TRUE(load()) << scene.errors().toStdString();
    scene.show();
    const QImage picture = scene.writePng(QStringLiteral("DrawingItemTest.png"));
    ASSERT_FALSE(picture.isNull());

    const qreal ratio = picture.devicePixelRatio();
    const auto at = [&](qreal x, qreal y) {
        return picture.pixelColor(QPointF(x * ratio, y * ratio).toPoint());
    };
    EXPECT_EQ(at(150, 100), discColour) << "the disc's centre";
    EXPECT_EQ(at(5, 5), background) << "the scene's corner";
    EXPECT_EQ(at(52, 52), background) << "the item's corner, outside the disc";
    EXPECT_EQ(at(245, 100), discColour) << "the disc reaches the item's right edge";

    EXPECT_EQ(calls().sizes.back(), QSizeF(200, 100));
    ASSERT_FALSE(calls().scales.empty());
    EXPECT_GT(calls().scales.back(), 0);
    EXPECT_EQ(calls().scales.back(), scene.window().effectiveDevicePixelRatio());
    ASSERT_FALSE(calls().renderRatios.empty());
    EXPECT_EQ(calls().renderRatios.back(), calls().scales.back());
}

TEST_F(DrawingItemTest, FollowsItsSize) {
    ASSERT_TRUE(load());
    ASSERT_FALSE(calls().sizes.empty());
    EXPECT_EQ(calls().sizes.back(), QSizeF(200, 100));
    const std::size_t loaded = calls().sizes.size();

    item->setSize(QSizeF(80, 40));
    item->setWidth(120);
    item->setX(10);
    item->setWidth(120);
    EXPECT_EQ(std::vector<QSizeF>(calls().sizes.begin() + loaded, calls().sizes.end()),
              (std::vector<QSizeF>{{80, 40}, {120, 40}}))
        << "a move or an unchanged size tells the drawing nothing";
}

TEST_F(DrawingItemTest, IsInTheWindowOnlyWhileBothAreVisible) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(calls().inWindow.empty()) << "the window is not shown yet";

    scene.show();
    EXPECT_EQ(calls().inWindow, (std::vector<bool>{true}));

    item->setVisible(false);
    EXPECT_EQ(calls().inWindow, (std::vector<bool>{true, false}));
    item->setVisible(true);
    EXPECT_EQ(calls().inWindow, (std::vector<bool>{true, false, true}));

    // Hidden through its parent: the item's own flag stays set.
    scene.root()->setVisible(false);
    scene.root()->setVisible(true);
    EXPECT_EQ(calls().inWindow, (std::vector<bool>{true, false, true, false, true}));

    scene.close();
    EXPECT_EQ(calls().inWindow, (std::vector<bool>{true, false, true, false, true, false}));

    // Taken out of the window while both are visible.
    scene.show();
    item->setParentItem(nullptr);
    EXPECT_EQ(calls().inWindow,
              (std::vector<bool>{true, false, true, false, true, false, true, false}));
    item->setParentItem(scene.root());
}

TEST_F(DrawingItemTest, HiddenFromTheStartItStaysOut) {
    ASSERT_TRUE(load("visible: false"));
    scene.show();
    EXPECT_TRUE(calls().inWindow.empty());
}

// The display link repaints 60 times a second on Clock while the item is on screen, and not
// at all otherwise.
TEST_F(DrawingItemTest, RepaintsEachFrameOnlyWhileShown) {
    ASSERT_TRUE(load());
    scene.show();
    scene.grab();
    const auto rendered = [&] { return calls().renderRatios.size(); };

    std::size_t before = rendered();
    scene.grab();
    EXPECT_EQ(rendered(), before) << "no frame passed, nothing to repaint";

    clock.advance(seconds(1.0 / 60));
    scene.grab();
    EXPECT_EQ(rendered(), before + 1);

    item->setVisible(false);
    before = rendered();
    clock.advance(seconds(1.0));
    EXPECT_EQ(clock.pendingCount(), 0u) << "the display link stopped";
    scene.grab();
    EXPECT_EQ(rendered(), before);

    item->setVisible(true);
    scene.grab();
    before = rendered();
    clock.advance(seconds(1.0 / 60));
    scene.grab();
    EXPECT_EQ(rendered(), before + 1);

    scene.close();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// The module gives QML the core's AppState as a property type and the phase kinds by name.
TEST_F(DrawingItemTest, TakesTheAppStateFromQml) {
    AppState state;
    state.setPhase(Phase::listening());
    scene.setContextProperty(QStringLiteral("appStateOfTest"), &state);
    ASSERT_TRUE(scene.load(R"(
        import QtQuick
        import Ixo
        import IxoTest
        Item {
            DiscItem {
                objectName: "disc"
                appState: appStateOfTest
                property bool listening: appState.phase.kind === Phase.Listening
                property AppState typed: appState
            }
        })"))
        << scene.errors().toStdString();
    item = scene.find<DiscItem>(QStringLiteral("disc"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->appState(), &state);
    EXPECT_EQ(item->property("typed").value<QObject*>(), &state);
    EXPECT_TRUE(item->property("listening").toBool());

    state.setPhase(Phase::thinking());
    EXPECT_FALSE(item->property("listening").toBool());
}

} // namespace
} // namespace ixo

#include "DrawingItemTest.moc"

// The edge-glow window's content in an offscreen scene: the overlay fills the window with the
// glow it is handed, paints the glow's frames as the glow asks (repainting only the bands along
// the edges), and tells the glow when it leaves the screen.
#include "qml/island/EdgeGlowItem.h"
#include "overlay/EdgeGlowView.h"
#include "support/EventLoop.h"
#include "support/QmlScene.h"
#include "support/VirtualClock.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QSGRenderNode>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace ixo {
namespace {

int litPixels(const QImage& picture, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 90) ++count;
        }
    return count;
}

// An item that records what the renderer repaints of it: the renderer calls on a render node
// only for the parts of it that something over or under it made dirty.
class RepaintProbe : public QQuickItem {
public:
    explicit RepaintProbe(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

    // The parts of the probe repainted since the last call, in the window's pixels.
    QRegion takeRepainted() { return std::exchange(repainted, QRegion()); }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = old ? static_cast<Node*>(old) : new Node(*this);
        node->bounds = boundingRect();
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }

private:
    class Node : public QSGRenderNode {
    public:
        explicit Node(RepaintProbe& probe) : probe(probe) {}
        void render(const RenderState* state) override {
            probe.repainted +=
                state->clipRegion() ? *state->clipRegion() : QRegion(bounds.toAlignedRect());
        }
        RenderingFlags flags() const override { return BoundedRectRendering; }
        QRectF rect() const override { return bounds; }

        RepaintProbe& probe;
        QRectF bounds;
    };

    QRegion repainted;
};

class EdgeGlowItemTest : public ::testing::Test {
protected:
    void load() {
        // As the edge-glow window makes it: the overlay is the root, the glow a required
        // property given as the overlay is created.
        ASSERT_TRUE(scene.load("import Ixo\nEdgeGlowOverlay {}",
                               {{QStringLiteral("glow"), QVariant::fromValue(glow.get())}}))
            << scene.errors().toStdString();
        scene.window().setColor(Qt::black);
        item = scene.find<EdgeGlowItem>(QStringLiteral("ixo.edgeGlow.ring"));
        ASSERT_TRUE(item);
    }

    void run(double s) {
        for (double t = 0; t < s; t += 1.0 / 60)
            clock.advance(seconds(1.0 / 60));
    }

    test::VirtualClock clock;
    std::unique_ptr<EdgeGlowView> glow = std::make_unique<EdgeGlowView>();
    test::QmlScene scene{QSize(400, 300)};
    EdgeGlowItem* item = nullptr;
    const QRect bottomBand{20, 280, 360, 20};
    const QRect topBand{0, 0, 400, 90};
};

TEST_F(EdgeGlowItemTest, TheOverlayShowsTheGlowItIsHandedWhileItIsActive) {
    load();
    EXPECT_EQ(item->glow(), glow.get());
    EXPECT_EQ(item->width(), 400);
    EXPECT_EQ(item->height(), 300);
    scene.show();
    glow->update(false, true);
    run(0.5);
    EXPECT_EQ(litPixels(scene.grab(), QRect(0, 0, 400, 300)), 0) << "inactive: nothing shows";
    EXPECT_FALSE(glow->isLinkRunning());

    glow->update(true, true);
    EXPECT_TRUE(glow->isLinkRunning());
    ASSERT_TRUE(test::waitUntil([&] { return glow->ringDrawn(); }, 30000));
    run(1);
    const QImage picture = scene.writePng(QStringLiteral("edge-glow-overlay.png"));
    EXPECT_GT(litPixels(picture, bottomBand), 1000);
    EXPECT_EQ(litPixels(picture, topBand), 0);
    const QColor bottom = picture.pixelColor(200, 298);
    EXPECT_GT(bottom.green(), bottom.red() + 60) << "the acting colours' green and blue";

    glow->update(false, true);
    run(1);
    EXPECT_EQ(litPixels(scene.grab(), QRect(0, 0, 400, 300)), 0) << "faded out";
    EXPECT_FALSE(glow->isLinkRunning());
}

TEST_F(EdgeGlowItemTest, LeavingTheScreenOrLosingTheGlowStopsItsFrames) {
    load();
    scene.show();
    glow->update(true, false);
    EXPECT_TRUE(glow->isLinkRunning());
    scene.close();
    EXPECT_FALSE(glow->isLinkRunning()) << "the window is hidden";
    scene.show();
    EXPECT_TRUE(glow->isLinkRunning());

    // Another glow takes over; the first one is no longer on screen.
    EdgeGlowView other;
    other.update(true, false);
    item->setGlow(&other);
    EXPECT_FALSE(glow->isLinkRunning());
    EXPECT_TRUE(other.isLinkRunning());
    ASSERT_TRUE(test::waitUntil([&] { return other.ringDrawn(); }, 30000));
    EXPECT_EQ(other.ring().size(), QSize(400, 300)) << "told the item's size";
    item->setGlow(glow.get());

    // A glow destroyed before the window leaves an empty overlay.
    glow.reset();
    EXPECT_EQ(item->glow(), nullptr);
    run(0.2);
    EXPECT_EQ(litPixels(scene.grab(), QRect(0, 0, 400, 300)), 0);
}

// While the glow turns, only its bands along the edges are drawn again: the rest of the screen
// is left as it was, frame after frame. A screen-wide picture of the ring, as clear in the
// middle, looked the same but had the renderer paint the whole screen for every frame.
TEST_F(EdgeGlowItemTest, ItsFramesRepaintOnlyTheBandsAlongTheEdges) {
    load();
    // What the glow's window shows under the ring, as large as the screen.
    RepaintProbe under(scene.root());
    under.setZ(-1);
    under.setSize(scene.root()->size());
    int frames = 0;
    QObject::connect(&scene.window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    scene.show();
    glow->update(true, true);
    ASSERT_TRUE(test::waitUntil([&] { return glow->ringDrawn(); }, 30000));
    // One frame of the glow's display link, rendered by the window as on screen.
    const auto frame = [&] {
        const int before = frames;
        clock.advance(seconds(1.0 / 60));
        ASSERT_TRUE(test::waitUntil([&] { return frames > before; }))
            << "the glow's frame was not rendered";
    };
    // The first frames draw everything once.
    for (int i = 0; i < 3; ++i) {
        frame();
        if (HasFatalFailure()) return;
    }
    const QImage before = scene.grab();
    under.takeRepainted();

    QRegion bands;
    for (const QRect& band : glow->ringBands())
        bands += band;
    ASSERT_FALSE(bands.isEmpty());
    ASSERT_FALSE(bands.intersects(QRect(100, 100, 200, 100))) << "the middle lies outside them";
    for (int i = 0; i < 30; ++i) {
        frame();
        if (HasFatalFailure()) return;
    }
    const QRegion repainted = under.takeRepainted();
    EXPECT_FALSE(repainted.isEmpty()) << "the bands were painted again";
    const QRegion outside = repainted - bands;
    const QRect off = outside.boundingRect();
    EXPECT_TRUE(outside.isEmpty()) << "painted again outside the bands, within " << off.x() << ","
                                   << off.y() << " " << off.width() << "x" << off.height();
    EXPECT_NE(scene.grab(), before) << "the glow faded in and turned along the edges";
}

} // namespace
} // namespace ixo

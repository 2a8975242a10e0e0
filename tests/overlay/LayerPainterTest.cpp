#include "overlay/LayerPainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ixo {
namespace {

constexpr Rgba red{1, 0, 0, 1};
constexpr Rgba blue{0, 0, 1, 1};

// The colour at pixel (x, y) of the image, not premultiplied.
QColor at(const QImage& image, int x, int y) {
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
}

// A root of 40 × 20 points with one 10 × 10 square whose bottom-left corner is at (5, 2),
// y up.
struct Scene {
    std::shared_ptr<Layer> root = Layer::make();
    std::shared_ptr<Layer> square = Layer::make();

    Scene() {
        root->model().bounds = QRectF(0, 0, 40, 20);
        root->model().position = {20, 10};
        square->model().bounds = QRectF(0, 0, 10, 10);
        square->model().position = {10, 7};
        square->model().backgroundColor = red;
        root->addSublayer(square);
    }
    QImage render(double t = 0, qreal ratio = 2) const {
        return renderLayerTree(*root, QSizeF(40, 20), ratio, t);
    }
};

TEST(LayerPainterTest, YRunsUpAndThePictureHasTheRequestedPixels) {
    Scene scene;
    const QImage image = scene.render();
    ASSERT_EQ(image.size(), QSize(80, 40));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    // Points (5...15, 2...12) with y up are pixels (10...30, 16...36) with y down.
    EXPECT_EQ(at(image, 20, 26), QColor(Qt::red));
    EXPECT_EQ(at(image, 12, 34), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(20, 37)), 0); // below the square
    EXPECT_EQ(qAlpha(image.pixel(20, 14)), 0); // above it
    EXPECT_EQ(qAlpha(image.pixel(40, 26)), 0);
}

TEST(LayerPainterTest, TransformsTurnAboutTheAnchorPoint) {
    Scene scene;
    // Anchored at the bottom-left corner and turned a quarter counter-clockwise: the square
    // now lies to the left of x = 5, above y = 2.
    scene.square->model().anchorPoint = {0, 0};
    scene.square->model().position = {15, 2};
    scene.square->model().transform = LayerTransform::rotationBy(std::numbers::pi / 2);
    const QImage image = scene.render(0, 1);
    EXPECT_EQ(at(image, 10, 12), QColor(Qt::red)); // point (10, 8): left of the anchor at x 15
    EXPECT_EQ(qAlpha(image.pixel(20, 12)), 0);     // point (20, 8): where it was before
}

TEST(LayerPainterTest, OpacityMaskAndShadow) {
    Scene scene;
    // A blue square over the red one inside a half-opaque group: where they overlap only the
    // blue shows, at half strength; the group is not two half-transparent squares.
    auto group = Layer::make();
    group->model().bounds = QRectF(0, 0, 40, 20);
    group->model().position = {20, 10};
    group->model().opacity = 0.5;
    auto top = Layer::make();
    top->model().bounds = QRectF(0, 0, 10, 10);
    top->model().position = {10, 7};
    top->model().backgroundColor = blue;
    scene.square->removeFromSuperlayer();
    group->addSublayer(scene.square);
    group->addSublayer(top);
    scene.root->addSublayer(group);
    QImage image = scene.render(0, 1);
    QColor overlap = at(image, 10, 8);
    EXPECT_EQ(overlap.blue(), 255);
    EXPECT_EQ(overlap.red(), 0);
    EXPECT_NEAR(overlap.alphaF(), 0.5, 0.01);

    // A mask keeps only what lies under its opaque part: the left half.
    auto mask = Layer::make();
    mask->model().bounds = QRectF(0, 0, 20, 20);
    mask->model().position = {10, 10};
    mask->model().backgroundColor = {0, 0, 0, 1};
    scene.root->setMask(mask);
    image = scene.render(0, 1);
    EXPECT_GT(qAlpha(image.pixel(10, 8)), 0);
    group->model().position = {35, 10}; // squares now at x 20...30: masked away
    image = scene.render(0, 1);
    EXPECT_EQ(qAlpha(image.pixel(25, 8)), 0);

    // A shadow falls below (offset y −3 with y up) and fades out with distance.
    Scene shaded;
    shaded.square->model().shadowOpacity = 1;
    shaded.square->model().shadowRadius = 2;
    shaded.square->model().shadowOffset = {0, -3};
    image = shaded.render(0, 2);
    // The square covers pixel rows 16...35 and columns 10...29; its shadow rows 22...41.
    EXPECT_GT(qAlpha(image.pixel(20, 37)), 200);
    EXPECT_GT(qAlpha(image.pixel(30, 37)), qAlpha(image.pixel(33, 37))); // blurred edge
    EXPECT_GT(qAlpha(image.pixel(33, 37)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 10)), 0); // nothing above the square
    EXPECT_EQ(at(image, 20, 24), QColor(Qt::red)); // the square covers its own shadow
}

TEST(LayerPainterTest, RadialGradientStopsAtItsEdge) {
    auto root = Layer::make();
    root->model().bounds = QRectF(0, 0, 20, 20);
    root->model().position = {10, 10};
    root->model().gradient = LayerState::Gradient::Radial;
    root->model().startPoint = {0.5, 0.5};
    root->model().endPoint = {1, 1};
    root->model().colors = {red, red};
    const QImage image = renderLayerTree(*root, QSizeF(20, 20), 1, 0);
    EXPECT_EQ(at(image, 10, 10), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(19, 19)), 0);
}

TEST(LayerPainterTest, AnimationsShowAtTheTimeDrawn) {
    Scene scene;
    scene.square->add(Animation::basic("position.x", 10.0, 30.0, 1), "slide", 100);
    EXPECT_EQ(at(scene.render(100, 1), 10, 12), QColor(Qt::red));
    const QImage later = scene.render(100.5, 1); // x 20: points 15...25
    EXPECT_EQ(qAlpha(later.pixel(10, 12)), 0);
    EXPECT_EQ(at(later, 20, 12), QColor(Qt::red));
}

TEST(LayerPainterTest, UnusableSizesGiveNoPicture) {
    Scene scene;
    const QSizeF sizes[] = {{0, 20}, {40, 0}, {-1, 20}, {NAN, 20}, {40, INFINITY}, {1e6, 20}};
    for (const QSizeF& size : sizes)
        EXPECT_TRUE(renderLayerTree(*scene.root, size, 2, 0).isNull()) << size.width();
    EXPECT_TRUE(renderLayerTree(*scene.root, QSizeF(40, 20), 0, 0).isNull());
    EXPECT_TRUE(renderLayerTree(*scene.root, QSizeF(40, 20), NAN, 0).isNull());
    // A layer scaled flat draws nothing rather than failing.
    scene.square->model().transform.scaleY = 0;
    EXPECT_EQ(qAlpha(scene.render(0, 1).pixel(10, 12)), 0);
}

} // namespace
} // namespace ixo

// The dividers as real windows of an X server, seen by another client: two narrow
// override-redirect windows where the rectangles are, the line drawn in them, and nothing left
// after the fade out. Real time, bounded polls with the event loop turning. Runs inside
// tests/support/with-xvfb with QT_QPA_PLATFORM=xcb (CTest: DividerWindowsOnXvfb).
#include "overlay/DividerView.h"
#include "overlay/DividerWindows.h"
#include "platform/X11OverlaySprites.h"
#include "platform/X11ScreenGrabber.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"

#include <QRect>

#include <gtest/gtest.h>

#include <cstdlib>

// After every Qt and GoogleTest header.
#include <xcb/xcb.h>

namespace ixo {
namespace {

// The viewable override-redirect children of the root, as another client reads them.
QList<QRect> overrideRedirectWindows(const QByteArray& display) {
    QList<QRect> found;
    xcb_connection_t* x = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return found;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                x, xcb_get_window_attributes(x, children[i]), nullptr);
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(x, xcb_get_geometry(x, children[i]), nullptr);
            if (attributes && geometry && attributes->override_redirect &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
    }
    xcb_disconnect(x);
    return found;
}

TEST(DividerWindowsOnXvfb, TwoNarrowWindowsShowTheLineAndGoAfterTheFade) {
    if (const QString why = test::whyNoXvfbWindows(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QByteArray display = qgetenv("IXO_XVFB_DISPLAY");
    auto sprites = std::make_shared<X11OverlaySprites>(display);
    DividerWindows windows(sprites);
    const QRectF left(311, 20, 8, 700), right(633, 20, 8, 700);
    const auto narrow = [&] {
        QList<QRect> rects = overrideRedirectWindows(display);
        rects.removeIf([](const QRect& r) { return r.width() != 8; });
        return rects;
    };
    ASSERT_TRUE(narrow().isEmpty());

    windows.show({left, right});
    const auto ids = windows.shown();
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return narrow().size() == 2; }, 10000))
        << narrow().size() << " narrow windows";
    const QList<QRect> seen = narrow();
    EXPECT_TRUE(seen.contains(left.toRect())) << "at the left rectangle";
    EXPECT_TRUE(seen.contains(right.toRect())) << "at the right rectangle";
    for (const auto id : ids)
        EXPECT_TRUE(sprites->state(id).value_or(OverlaySprites::State{}).shown);

    // Once faded in, the line shows at full colour in the middle of each window: halfway down,
    // halfway between its two colours.
    const QColor expected = qColor(mix(DividerView::colors()[0], DividerView::colors()[1], 0.5));
    const auto lineAt = [&](const QRectF& rect) {
        const QPoint middle = (rect.topLeft() + QPointF(4, rect.height() / 2)).toPoint();
        const QColor pixel = X11ScreenGrabber(display, X11ScreenGrabber::Transfer::sharedMemory,
                                              X11ScreenGrabber::View::contents)
                                 .grab(QRect(middle, QSize(1, 1)))
                                 .pixelColor(0, 0);
        return std::abs(pixel.red() - expected.red()) <= 12 &&
               std::abs(pixel.green() - expected.green()) <= 12 &&
               std::abs(pixel.blue() - expected.blue()) <= 12;
    };
    EXPECT_TRUE(test::waitUntil([&] { return lineAt(left) && lineAt(right); }, 10000));

    windows.hide();
    EXPECT_TRUE(windows.shown().empty());
    EXPECT_TRUE(test::waitUntil([&] { return windows.onScreen().empty(); }, 10000))
        << "the fade out ends";
    EXPECT_TRUE(test::waitUntil([&] { return narrow().isEmpty(); }, 10000));
    for (const auto id : ids)
        EXPECT_EQ(sprites->state(id), std::nullopt);
    EXPECT_FALSE(windows.isLinkRunning());
}

} // namespace
} // namespace ixo

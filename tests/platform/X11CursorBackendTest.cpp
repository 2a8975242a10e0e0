// The X11 cursor backend where there is nothing to hide.
#include "platform/X11CursorBackend.h"

#include <gtest/gtest.h>

using namespace ixo;

TEST(X11CursorBackendTest, NoXServerMeansNoHiding) {
    // A display number no server uses.
    X11CursorBackend cursor(QByteArrayLiteral(":65000"));
    const CursorAccess access = cursor.access();
    EXPECT_EQ(access.answer, CursorAccess::Answer::Unavailable);
    EXPECT_EQ(access.reason, QStringLiteral("no display"));
    EXPECT_FALSE(cursor.hide());
    cursor.show();
    EXPECT_EQ(cursor.isVisible(), std::nullopt);
}

TEST(X11CursorBackendTest, OffX11ThereIsNoBackend) {
    // The tests run on Qt's offscreen platform.
    EXPECT_EQ(makeDesktopCursorBackend(), nullptr);
}

// A program of ours that hides the X server's cursor the way Ixo does and then waits, so that a
// test can kill it and see the cursor come back. Prints "hidden" once the cursor is hidden, or
// "not hidden" and exits 1. $DISPLAY names the server.
#include "overlay/SystemCursor.h"
#include "platform/X11CursorBackend.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ixo::SystemCursor cursor(std::make_shared<ixo::X11CursorBackend>());
    if (!cursor.hide()) {
        std::puts("not hidden");
        return 1;
    }
    std::puts("hidden");
    std::fflush(stdout);
    return app.exec();
}

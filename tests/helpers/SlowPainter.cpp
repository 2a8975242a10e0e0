// Another application's window that is slow to draw itself: after each change of its size it
// waits a while (150 ms unless told) before it paints its contents at the new size, as a busy
// application does. Until its first resize it is red all over; after, it is green with a blue
// band 16 pixels wide along its edges, so that a picture of it shows whether it has been drawn
// at its new size. Its background is none, so the server paints nothing for it, unless
// BACKGROUND (a colour as hexadecimal RGB) gives it one, as Tk's and older toolkits' windows
// have: the server then fills what a resize exposes with it at once.
//
//   ixo_slow_painter X Y WIDTH HEIGHT [DELAY_MS [BACKGROUND]]
//
// Prints "window ID" once its first contents are drawn, then runs until it is ended.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Steady = std::chrono::steady_clock;

constexpr std::uint32_t red = 0xff0000;
constexpr std::uint32_t green = 0x00c000;
constexpr std::uint32_t blue = 0x0000ff;
constexpr int band = 16;

struct Painter {
    xcb_connection_t* x = nullptr;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    // The size the contents were drawn for, and the size the window has.
    std::uint16_t drawnWidth = 0, drawnHeight = 0;
    std::uint16_t width = 0, height = 0;
    bool resized = false;
    bool pending = false;
    Steady::time_point due;

    void fill(std::uint32_t colour, std::int16_t left, std::int16_t top, std::uint16_t w,
              std::uint16_t h) {
        xcb_change_gc(x, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t rect{left, top, w, h};
        xcb_poly_fill_rectangle(x, window, gc, 1, &rect);
    }

    void paint() {
        if (!resized) {
            fill(red, 0, 0, width, height);
        } else {
            fill(blue, 0, 0, width, height);
            if (width > 2 * band && height > 2 * band)
                fill(green, band, band, std::uint16_t(width - 2 * band),
                     std::uint16_t(height - 2 * band));
        }
        drawnWidth = width;
        drawnHeight = height;
        xcb_flush(x);
    }
};

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [DELAY_MS [BACKGROUND]]\n", argv[0]);
        return 2;
    }
    const int left = std::atoi(argv[1]);
    const int top = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const auto delay = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 150);
    const bool background = argc > 6;
    const auto backgroundPixel = std::uint32_t(background ? std::strtoul(argv[6], nullptr, 16) : 0);
    if (width < 1 || height < 1) return 2;

    int screenNumber = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    Painter painter;
    painter.x = x;
    painter.window = xcb_generate_id(x);
    painter.width = std::uint16_t(width);
    painter.height = std::uint16_t(height);
    const std::uint32_t values[] = {background ? backgroundPixel : XCB_BACK_PIXMAP_NONE,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, painter.window, screen->root, std::int16_t(left),
                      std::int16_t(top), std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      (background ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_EVENT_MASK,
                      values);
    const std::string title = "Slow painter";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, painter.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, std::uint32_t(title.size()), title.data());
    const char wmClass[] = "slowpainter\0SlowPainter";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, painter.window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof(wmClass), wmClass);
    const std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, painter.window, atom(x, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Placed where it asks to be, by a window manager that reads the hints.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2; // USPosition, USSize
    hints[1] = std::uint32_t(left);
    hints[2] = std::uint32_t(top);
    hints[3] = std::uint32_t(width);
    hints[4] = std::uint32_t(height);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, painter.window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    painter.gc = xcb_generate_id(x);
    xcb_create_gc(x, painter.gc, painter.window, 0, nullptr);
    xcb_map_window(x, painter.window);
    xcb_flush(x);

    bool announced = false;
    pollfd socket{xcb_get_file_descriptor(x), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            switch (event->response_type & 0x7f) {
            case XCB_EXPOSE:
                // Contents for the size it has; while a new size waits, nothing.
                if (!painter.pending) painter.paint();
                if (!announced) {
                    // On the server before the test looks.
                    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
                    std::printf("window %u\n", painter.window);
                    std::fflush(stdout);
                    announced = true;
                }
                break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (configured->window != painter.window) break;
                painter.width = configured->width;
                painter.height = configured->height;
                if (painter.width != painter.drawnWidth || painter.height != painter.drawnHeight) {
                    painter.pending = true;
                    painter.due = Steady::now() + delay;
                }
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(x)) return 0;
        int timeout = -1;
        if (painter.pending) {
            const auto left = painter.due - Steady::now();
            if (left <= Steady::duration::zero()) {
                painter.pending = false;
                painter.resized = true;
                painter.paint();
                continue;
            }
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        poll(&socket, 1, timeout);
    }
}

// Screenshots of a real X server: the program's whole path (grab through shared memory with
// the pointer, scale to 1280 wide, JPEG, base64, the computer_call_output event's text) and,
// in the same run, a reference pipeline written here from the libraries alone (MIT-SHM, Qt's
// smooth scale, TurboJPEG, Qt's base64), and the settle wait's grey glance.
//
// Runs inside tests/support/with-xvfb (--screen 1512x982x24 for the figures that matter); the
// screen shows text in several colours over photographs (made up here, with noise, so the
// JPEG has real work to do). The "main_ms" counter is the main thread's own CPU time per
// screenshot.
#include "BenchApplication.h"
#include "agent/ScreenCapture.h"
#include "assistant/RealtimeProtocol.h"
#include "base/Worker.h"
#include "platform/X11ScreenGrabber.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <optional>

// After every Qt header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

using ixo::bench::ensureApplication;

QByteArray displayName() {
    return qgetenv("IXO_XVFB_DISPLAY");
}

// A desktop of photographs and coloured text, the size of the root window.
QImage desktopPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf4, 0xf2));
    QPainter painter(&image);
    QRandomGenerator random(42);
    // Photographs: soft gradients with grain, in the right half and along the bottom.
    const QList<QRect> photos{QRect(size.width() / 2 + 20, 40, size.width() / 2 - 60, 380),
                              QRect(size.width() / 2 + 20, 450, size.width() / 4 - 30, 300),
                              QRect(size.width() * 3 / 4 + 10, 450, size.width() / 4 - 50, 300),
                              QRect(20, size.height() - 200, size.width() - 60, 180)};
    for (const QRect& photo : photos) {
        QRadialGradient sky(photo.center(), photo.width() * 0.7);
        sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
        sky.setColorAt(0.6, QColor::fromHsv(random.bounded(360), 160, 150));
        sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 60));
        painter.fillRect(photo, sky);
        for (int y = photo.top(); y <= photo.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = photo.left(); x <= photo.right(); ++x) {
                const int grain = int(random.bounded(33)) - 16;
                const QRgb p = line[x];
                line[x] =
                    qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                         std::clamp(qBlue(p) + grain, 0, 255));
            }
        }
    }
    // Text: a column of paragraphs in several colours and sizes.
    const QList<QColor> inks{QColor(0x20, 0x20, 0x20), QColor(0x1a, 0x5f, 0xb4),
                             QColor(0xc0, 0x1c, 0x28), QColor(0x26, 0xa2, 0x69),
                             QColor(0x61, 0x35, 0x83)};
    const QString words = QStringLiteral(
        "The quarterly report lists every invoice sent since March, with the totals per "
        "customer and the open amounts highlighted. ");
    int y = 40;
    for (int line = 0; y < size.height() - 230; ++line) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(line % 7 == 0 ? 22 : 13);
        painter.setFont(font);
        painter.setPen(inks[line % inks.size()]);
        painter.drawText(QRect(24, y, size.width() / 2 - 40, 40), Qt::AlignLeft | Qt::AlignTop,
                         words.mid(line % 40) + words);
        y += line % 7 == 0 ? 32 : 19;
    }
    return image;
}

// Puts the picture on the root window, sets an arrow cursor and puts the pointer over the
// text, on a connection that stays open for the whole run.
struct Desktop {
    Display* display = nullptr;
    QSize size;

    bool ready() const { return display != nullptr; }

    static Desktop& shown() {
        static Desktop desktop = [] {
            Desktop made;
            made.display = XOpenDisplay(displayName().constData());
            if (!made.display) return made;
            const int screen = DefaultScreen(made.display);
            made.size =
                QSize(DisplayWidth(made.display, screen), DisplayHeight(made.display, screen));
            QImage picture = desktopPicture(made.size);
            const Window root = RootWindow(made.display, screen);
            const Pixmap pixmap = XCreatePixmap(made.display, root, unsigned(made.size.width()),
                                                unsigned(made.size.height()),
                                                unsigned(DefaultDepth(made.display, screen)));
            XImage* image =
                XCreateImage(made.display, DefaultVisual(made.display, screen),
                             unsigned(DefaultDepth(made.display, screen)), ZPixmap, 0,
                             reinterpret_cast<char*>(picture.bits()), unsigned(made.size.width()),
                             unsigned(made.size.height()), 32, int(picture.bytesPerLine()));
            const GC gc = XCreateGC(made.display, pixmap, 0, nullptr);
            XPutImage(made.display, pixmap, gc, image, 0, 0, 0, 0, unsigned(made.size.width()),
                      unsigned(made.size.height()));
            image->data = nullptr; // the QImage's
            XDestroyImage(image);
            XFreeGC(made.display, gc);
            XSetWindowBackgroundPixmap(made.display, root, pixmap);
            XClearWindow(made.display, root);
            XDefineCursor(made.display, root, XCreateFontCursor(made.display, XC_left_ptr));
            XWarpPointer(made.display, 0, root, 0, 0, 0, 0, 200, 300);
            XSync(made.display, False);
            return made;
        }();
        return desktop;
    }
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Waits on the event loop for a coroutine's result, as the program's main thread would.
template <typename T> struct Waited {
    bool done = false;
    std::optional<T> value;
};
template <typename T> QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<Waited<T>> out) {
    try {
        T value = co_await std::move(task);
        out->value = std::move(value);
    } catch (...) {
    }
    out->done = true;
}
template <typename T> std::optional<T> await(QCoro::Task<T> task) {
    auto out = std::make_shared<Waited<T>>();
    keep<T>(std::move(task), out);
    // The worker always reports back (a value or an error), which wakes the wait.
    while (!out->done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return out->value;
}

bool prepare(benchmark::State& bench) {
    ensureApplication();
    // The desktop's text needs fonts, which only a GUI application has.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        bench.SkipWithError("another benchmark of this run made a non-GUI application first");
        return false;
    }
    if (displayName().isEmpty() || !Desktop::shown().ready()) {
        bench.SkipWithError("needs a private X server: run inside tests/support/with-xvfb");
        return false;
    }
    return true;
}

// The program's path: a screenshot 1280 wide and the event that answers the model with it.
void BM_ScreenshotPath(benchmark::State& bench) {
    if (!prepare(bench)) return;
    auto grabber = std::make_shared<ixo::X11ScreenGrabber>(displayName());
    auto worker = std::make_shared<ixo::Worker>(QStringLiteral("capture"));
    ixo::ScreenCapture capture(std::nullopt, grabber, worker);
    double mainSeconds = 0;
    std::int64_t bytes = 0;
    for (auto _ : bench) {
        const double before = threadSeconds();
        const std::optional<ixo::ScreenFrame> frame = await(capture.capture(1280));
        if (!frame) {
            bench.SkipWithError("the screenshot failed");
            return;
        }
        const QByteArray event =
            ixo::Realtime::computerCallOutputText(QStringLiteral("call_1"), frame->jpegBase64);
        benchmark::DoNotOptimize(event.data());
        mainSeconds += threadSeconds() - before;
        bytes = frame->jpegBytes;
    }
    bench.counters["main_ms"] =
        benchmark::Counter(mainSeconds * 1000, benchmark::Counter::kAvgIterations);
    bench.counters["jpeg_kB"] = double(bytes) / 1000;
    bench.counters["shared_memory"] =
        grabber->lastTransfer() == ixo::X11ScreenGrabber::Transfer::sharedMemory;
}
BENCHMARK(BM_ScreenshotPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same steps from the libraries, on this thread: MIT-SHM into a segment made once, Qt's
// smooth scale of the shared memory, TurboJPEG 4:2:0 at 80 into a buffer made once, base64.
void BM_ScreenshotReference(benchmark::State& bench) {
    if (!prepare(bench)) return;
    xcb_connection_t* link = xcb_connect(displayName().constData(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(link)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    auto* shared = static_cast<uchar*>(shmat(id, nullptr, 0));
    const xcb_shm_seg_t segment = xcb_generate_id(link);
    free(xcb_request_check(link, xcb_shm_attach_checked(link, segment, std::uint32_t(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    tjhandle jpeg = tjInitCompress();
    const int outWidth = 1280, outHeight = int(std::lround(height * 1280.0 / width));
    unsigned long capacity = tjBufSize(outWidth, outHeight, TJSAMP_420);
    unsigned char* out = tjAlloc(int(capacity));
    for (auto _ : bench) {
        const auto cookie =
            xcb_shm_get_image(link, screen->root, 0, 0, std::uint16_t(width), std::uint16_t(height),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
        free(xcb_shm_get_image_reply(link, cookie, nullptr));
        const QImage grabbed(shared, width, height, width * 4, QImage::Format_RGB32);
        const QImage scaled =
            grabbed.scaled(outWidth, outHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        unsigned long length = capacity;
        tjCompress2(jpeg, scaled.constBits(), outWidth, int(scaled.bytesPerLine()), outHeight,
                    TJPF_BGRX, &out, &length, TJSAMP_420, 80, TJFLAG_NOREALLOC);
        const QByteArray base64 =
            QByteArray::fromRawData(reinterpret_cast<const char*>(out), qsizetype(length))
                .toBase64();
        benchmark::DoNotOptimize(base64.data());
    }
    tjFree(out);
    tjDestroy(jpeg);
    xcb_shm_detach(link, segment);
    shmdt(shared);
    xcb_disconnect(link);
}
BENCHMARK(BM_ScreenshotReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The settle wait's look: a grey thumbnail 256 wide.
void BM_ScreenshotGlance(benchmark::State& bench) {
    if (!prepare(bench)) return;
    auto grabber = std::make_shared<ixo::X11ScreenGrabber>(displayName());
    auto worker = std::make_shared<ixo::Worker>(QStringLiteral("capture"));
    ixo::ScreenCapture capture(std::nullopt, grabber, worker);
    for (auto _ : bench) {
        const std::optional<QByteArray> glance = await(capture.glance());
        if (!glance) {
            bench.SkipWithError("the glance failed");
            return;
        }
        benchmark::DoNotOptimize(glance->data());
    }
}
BENCHMARK(BM_ScreenshotGlance)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

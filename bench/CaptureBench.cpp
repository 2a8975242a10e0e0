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
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/IxoRelay.h"
#include "agent/OpenAIComputerSession.h"
#include "agent/ScreenCapture.h"
#include "assistant/RealtimeProtocol.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Worker.h"
#include "platform/X11ScreenGrabber.h"
#include "selftest/SpeedBenchmark.h"
#include "support/FakeBackend.h"
#include "support/FakeRelay.h"
#include "support/MemorySecretStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>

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
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

using ixo::bench::await;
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
class Reference {
public:
    Reference() {
        link = xcb_connect(displayName().constData(), nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(link)).data;
        width = screen->width_in_pixels;
        height = screen->height_in_pixels;
        const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        shared = static_cast<uchar*>(shmat(id, nullptr, 0));
        segment = xcb_generate_id(link);
        free(xcb_request_check(link, xcb_shm_attach_checked(link, segment, std::uint32_t(id), 0)));
        shmctl(id, IPC_RMID, nullptr);
        jpeg = tjInitCompress();
        outHeight = int(std::lround(height * double(outWidth) / width));
        capacity = tjBufSize(outWidth, outHeight, TJSAMP_420);
        out = tjAlloc(int(capacity));
    }
    ~Reference() {
        tjFree(out);
        tjDestroy(jpeg);
        xcb_shm_detach(link, segment);
        shmdt(shared);
        xcb_disconnect(link);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // One screenshot: grab, scale, encode, base64.
    QByteArray shot() {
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
        return QByteArray::fromRawData(reinterpret_cast<const char*>(out), qsizetype(length))
            .toBase64();
    }

private:
    static constexpr int outWidth = 1280;
    xcb_connection_t* link = nullptr;
    const xcb_screen_t* screen = nullptr;
    int width = 0, height = 0, outHeight = 0;
    uchar* shared = nullptr;
    xcb_shm_seg_t segment = 0;
    tjhandle jpeg = nullptr;
    unsigned long capacity = 0;
    unsigned char* out = nullptr;
};

void BM_ScreenshotReference(benchmark::State& bench) {
    if (!prepare(bench)) return;
    Reference reference;
    for (auto _ : bench) {
        const QByteArray base64 = reference.shot();
        benchmark::DoNotOptimize(base64.data());
    }
}
BENCHMARK(BM_ScreenshotReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a whole screenshot turn of the program's own agent ----

// The stand-in relay's answers: a screenshot call, and at the end the task's answer.
QJsonObject screenshotCall(int n) {
    const QString id = QStringLiteral("call_%1").arg(n);
    return {{QStringLiteral("id"), QStringLiteral("resp_%1").arg(n)},
            {QStringLiteral("output"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("computer_call")},
                                    {QStringLiteral("call_id"), id},
                                    {QStringLiteral("actions"),
                                     QJsonArray{QJsonObject{{QStringLiteral("type"),
                                                             QStringLiteral("screenshot")}}}}}}}};
}
QJsonObject answer(int n) {
    return {{QStringLiteral("id"), QStringLiteral("resp_%1").arg(n)},
            {QStringLiteral("output"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("type"), QStringLiteral("message")},
                 {QStringLiteral("content"),
                  QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                         {QStringLiteral("text"), QStringLiteral("Done.")}}}}}}}};
}

// The screen of a run, noting how long its screenshots took.
class TimedScreen final : public ixo::SpeedBenchmark::Screen {
public:
    TimedScreen(std::unique_ptr<Screen> inner, std::shared_ptr<double> seconds,
                std::shared_ptr<int> count)
        : inner(std::move(inner)), seconds(std::move(seconds)), count(std::move(count)) {}
    QCoro::Task<ixo::ScreenFrame> capture(double maxWidth) override {
        ixo::ScreenFrame frame = co_await inner->capture(maxWidth);
        *seconds += frame.captureSeconds;
        ++*count;
        co_return frame;
    }
    QCoro::Task<ixo::ScreenFrame> zoom(QRectF region, double maxWidth) override {
        ixo::ScreenFrame frame = co_await inner->zoom(region, maxWidth);
        co_return frame;
    }
    QCoro::Task<void> perform(QJsonObject action) override {
        QCoro::Task<void> performing = inner->perform(std::move(action));
        co_await performing;
    }
    QCoro::Task<void> settle(double least, double most) override {
        QCoro::Task<void> settling = inner->settle(least, most);
        co_await settling;
    }
    QPointF cursor() const override { return inner->cursor(); }
    void release() override { inner->release(); }

private:
    std::unique_ptr<Screen> inner;
    std::shared_ptr<double> seconds;
    std::shared_ptr<int> count;
};

// A task of screenshot turns through the production agent, session, relay, account and HTTP
// to a stand-in relay on loopback that answers at once: the speed benchmark's run, as
// "--speed-benchmark" makes it, against a relay with no model behind it. Each run is 15
// screenshot calls and the answer.
class StandInTurns {
public:
    static constexpr int calls = 15;

    StandInTurns() {
        ixo::AppPaths::overrideSupport(folder.path());
        signedIn = ixo::test::signIn(backend, account);
        backend.on("POST", ixo::test::FakeRelay::mounted(ixo::OpenAIComputerSession::path),
                   [this](const ixo::test::FakeBackend::Request&) {
                       ++posted;
                       return ixo::test::FakeBackend::Reply::json(
                           200,
                           posted % (calls + 1) == 0 ? answer(posted) : screenshotCall(posted));
                   });
        parts.screen = [grabber = grabber, worker = worker, seconds = shotSeconds,
                        count = shots]() {
            return std::make_unique<TimedScreen>(
                ixo::SpeedBenchmark::controllerScreen(nullptr, grabber, worker, nullptr), seconds,
                count);
        };
        parts.session = [this](const QString& model, const QString& instructions,
                               const QJsonArray& tools, const QString& reasoning,
                               const QString& tier) -> std::shared_ptr<ixo::ComputerSession> {
            return std::make_shared<ixo::OpenAIComputerSession>(relay, model, instructions, tools,
                                                                reasoning, tier);
        };
        parts.instructions = [] { return QStringLiteral("Look at the screen."); };
        job.id = QStringLiteral("screenshots");
        job.request = QStringLiteral("Look at the screen until you have seen it 15 times.");
        job.check = [](QString) -> QCoro::Task<bool> { co_return true; };
    }

    // One run; none when it didn't go through its turns.
    std::optional<ixo::SpeedBenchmark::Row> run() {
        std::optional<ixo::SpeedBenchmark::Row> row = await(ixo::SpeedBenchmark::time(
            QStringLiteral("stand-in"), job, QStringLiteral("low"), parts));
        backend.clearRequests();
        if (!row || !row->ok || row->turns != calls + 1) return std::nullopt;
        return row;
    }

    QTemporaryDir folder;
    ixo::test::FakeBackend backend;
    ixo::IxoAccount account{
        std::make_shared<ixo::Keychain>(std::make_shared<ixo::test::MemorySecretStore>())};
    ixo::IxoRelay relay{account};
    bool signedIn = false;
    int posted = 0;
    std::shared_ptr<ixo::X11ScreenGrabber> grabber =
        std::make_shared<ixo::X11ScreenGrabber>(displayName());
    std::shared_ptr<ixo::Worker> worker = std::make_shared<ixo::Worker>(QStringLiteral("capture"));
    std::shared_ptr<double> shotSeconds = std::make_shared<double>(0);
    std::shared_ptr<int> shots = std::make_shared<int>(0);
    ixo::SpeedBenchmark::Parts parts;
    ixo::SpeedBenchmark::Job job;
};

// The client's time per screenshot turn, and in the same run the reference pipeline's
// screenshot. The counters are per turn: "turn_ms" the client's whole time, "model_ms" the
// relay's round trip (request body, HTTP, reply), "shot_ms" the screenshot, "act_ms" the rest
// (the action and the loop), "main_ms" the main thread's CPU time (the stand-in's included);
// "ref_ms" the reference and "ratio" turn_ms over ref_ms.
void BM_AgentTurn(benchmark::State& bench) {
    if (!prepare(bench)) return;
    StandInTurns turns;
    if (!turns.signedIn) {
        bench.SkipWithError("couldn't sign in to the stand-in");
        return;
    }
    Reference reference;
    double turnSeconds = 0, modelSeconds = 0, mainSeconds = 0, referenceSeconds = 0;
    std::int64_t count = 0, referenceShots = 0;
    for (auto _ : bench) {
        const double before = threadSeconds();
        const std::optional<ixo::SpeedBenchmark::Row> row = turns.run();
        mainSeconds += threadSeconds() - before;
        if (!row) {
            bench.SkipWithError("the run didn't go through its turns");
            return;
        }
        turnSeconds += row->total;
        modelSeconds += row->perTurn * row->turns;
        count += row->turns;
        // The reference in the same run, once for each screenshot of the run.
        bench.PauseTiming();
        for (int i = 0; i < StandInTurns::calls + 1; ++i) {
            const double start = ixo::Clock::monotonicSeconds();
            const QByteArray base64 = reference.shot();
            benchmark::DoNotOptimize(base64.data());
            referenceSeconds += ixo::Clock::monotonicSeconds() - start;
            ++referenceShots;
        }
        bench.ResumeTiming();
    }
    const auto perTurn = [&](double seconds) { return count ? seconds * 1000 / double(count) : 0; };
    const double shotMs = *turns.shots ? *turns.shotSeconds * 1000 / *turns.shots : 0;
    bench.counters["turn_ms"] = perTurn(turnSeconds);
    bench.counters["model_ms"] = perTurn(modelSeconds);
    bench.counters["shot_ms"] = shotMs;
    bench.counters["act_ms"] = perTurn(turnSeconds) - perTurn(modelSeconds) - shotMs;
    bench.counters["main_ms"] = perTurn(mainSeconds);
    const double referenceMs =
        referenceShots ? referenceSeconds * 1000 / double(referenceShots) : 0;
    bench.counters["ref_ms"] = referenceMs;
    bench.counters["ratio"] = referenceMs > 0 ? perTurn(turnSeconds) / referenceMs : 0;
}
BENCHMARK(BM_AgentTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The process's resident memory in kB.
double residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(getpagesize()) / 1024 : 0;
}

// Resident memory once the first run is over, and again after 105 more screenshot turns:
// what the turns leave behind ("growth_pct").
void BM_AgentTurnMemory(benchmark::State& bench) {
    if (!prepare(bench)) return;
    StandInTurns turns;
    if (!turns.signedIn || !turns.run()) {
        bench.SkipWithError("the first run didn't go through its turns");
        return;
    }
    const double idle = residentKb();
    for (auto _ : bench) {
        for (int run = 0; run < 7; ++run)
            if (!turns.run()) {
                bench.SkipWithError("a run didn't go through its turns");
                return;
            }
    }
    const double after = residentKb();
    bench.counters["idle_MB"] = idle / 1024;
    bench.counters["after_MB"] = after / 1024;
    bench.counters["growth_pct"] = idle > 0 ? (after - idle) * 100 / idle : 0;
}
BENCHMARK(BM_AgentTurnMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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

#include "platform/LinuxPermissionProbes.h"

#include "platform/AccessibilitySwitch.h"
#include "platform/XcbScreen.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace ixo {

namespace {

// One conversation with the sound server on a private main loop of the calling thread,
// cut off after a time-out so a server that stopped answering cannot hold the probe.
class PulseSession {
public:
    PulseSession() {
        loop = pa_mainloop_new();
        if (loop) context = pa_context_new(pa_mainloop_get_api(loop), "Ixo");
    }
    ~PulseSession() {
        if (deadline) pa_mainloop_get_api(loop)->time_free(deadline);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_mainloop_free(loop);
    }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    // Connects to the running server, never starting one.
    bool connect(int timeoutMs) {
        if (!context) return false;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        // The library's own timer: a bound on waiting for another process, not a delay
        // of the product.
        deadline = pa_context_rttime_new(context,
                                         pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
                                         &PulseSession::onDeadline, this);
        runUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        return pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    // Waits for `operation` (taking ownership); true when it completed.
    bool wait(pa_operation* operation) {
        if (!operation) return false;
        runUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (!done) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

    pa_context* get() const { return context; }
    // The server was reached but did not answer in time (rather than refusing or missing).
    bool unanswered() const { return timedOut; }

    // Runs the loop until `done` holds or the time runs out.
    template <typename Done> void runUntil(Done done) {
        while (!done() && !timedOut) {
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return;
        }
    }

private:
    static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        static_cast<PulseSession*>(self)->timedOut = true;
    }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* deadline = nullptr;
    bool timedOut = false;
};

struct CaptureSource {
    std::string name;
};

// What the sound server said of its capture sources: whether it answered at all, and the
// usable source when it did.
struct CaptureReading {
    bool answered = false;
    std::optional<CaptureSource> source;
};

// The server's default capture source, unless there is none, it only records what the
// speakers play (which is what a machine without a microphone falls back to), or it is muted
// (a stream on it opens, but hears only silence). A server that is missing or refuses answers
// at once that there is none; one that is there but says nothing in `timeoutMs` gave no answer.
CaptureReading defaultCaptureSource(int timeoutMs) {
    PulseSession session;
    const auto none = [&session] { return CaptureReading{!session.unanswered(), std::nullopt}; };
    if (!session.connect(timeoutMs)) return none();

    std::string name;
    const bool answered = session.wait(pa_context_get_server_info(
        session.get(),
        [](pa_context*, const pa_server_info* info, void* out) {
            if (info && info->default_source_name)
                *static_cast<std::string*>(out) = info->default_source_name;
        },
        &name));
    if (!answered) return none();
    if (name.empty()) return {true, std::nullopt};

    struct Found {
        bool exists = false;
        bool monitor = false;
        bool muted = false;
    } found;
    const bool listed = session.wait(pa_context_get_source_info_by_name(
        session.get(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* out) {
            if (eol != 0 || !info) return;
            auto* found = static_cast<Found*>(out);
            found->exists = true;
            found->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            found->muted = info->mute != 0;
        },
        &found));
    if (!listed) return none();
    if (!found.exists || found.monitor || found.muted) return {true, std::nullopt};
    return {true, CaptureSource{name}};
}

// Opens and closes at once a record stream on `source` in the format the voice pipeline uses;
// false when it does not open within `timeoutMs`, so a server that stalls cannot hold the probe
// (nor a quit waiting for it).
bool recordStreamOpens(const CaptureSource& source, int timeoutMs) {
    PulseSession session;
    if (!session.connect(timeoutMs)) return false;
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 24000, 1};
    pa_stream* stream = pa_stream_new(session.get(), "Microphone check", &sampleFormat, nullptr);
    if (!stream) return false;
    bool ready = false;
    if (pa_stream_connect_record(stream, source.name.c_str(), nullptr, PA_STREAM_NOFLAGS) == 0) {
        session.runUntil([stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state != PA_STREAM_UNCONNECTED && state != PA_STREAM_CREATING;
        });
        ready = pa_stream_get_state(stream) == PA_STREAM_READY;
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
    return ready;
}

} // namespace

struct LinuxPermissionProbes::XConnection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    ~XConnection() { xcb_disconnect(connection); }
};

LinuxPermissionProbes::LinuxPermissionProbes(QByteArray display, QDBusConnection bus)
    : displayName(std::move(display)), sessionBus(std::move(bus)) {}

LinuxPermissionProbes::~LinuxPermissionProbes() = default;

bool LinuxPermissionProbes::microphoneAvailable() {
    std::lock_guard lock(mutex);
    // A slow server has not taken the microphone away: its last answer stands. The first
    // reading waits longer for one; a server that let that pass is asked as briefly as any.
    const CaptureReading reading =
        defaultCaptureSource(microphoneAsked ? answerTimeoutMs : firstAnswerTimeoutMs);
    microphoneAsked = true;
    silent = !reading.answered;
    if (!reading.answered) return microphoneAnswer.value_or(false);
    const std::optional<CaptureSource>& source = reading.source;
    bool available = true;
    if (!source) {
        openedSource.reset();
        available = false;
    } else if (openedSource != source->name) {
        available = recordStreamOpens(*source, answerTimeoutMs);
        if (available) openedSource = source->name;
    }
    microphoneAnswer = available;
    return available;
}

bool LinuxPermissionProbes::soundServerSilent() {
    std::lock_guard lock(mutex);
    return silent;
}

bool LinuxPermissionProbes::accessibilityEnabled() {
    std::lock_guard lock(mutex);
    const AccessibilitySwitch::Reading status =
        AccessibilitySwitch::read(sessionBus, answerTimeoutMs);
    if (!status.enabled.value_or(false)) return false;
    // Switched on is not enough: applications reach each other over the bus whose address
    // this gives out, so it must answer too.
    return !AccessibilitySwitch::busAddress(sessionBus, answerTimeoutMs).address.isEmpty();
}

LinuxPermissionProbes::XConnection* LinuxPermissionProbes::xConnection() {
    if (x && xcb_connection_has_error(x->connection)) x.reset();
    if (x || displayName.isEmpty()) return x.get();
    const XcbScreen found = connectXcb(displayName);
    if (!found.x) return nullptr;
    auto opened = std::make_unique<XConnection>();
    opened->connection = found.x;
    opened->root = found.screen->root;
    x = std::move(opened);
    return x.get();
}

bool LinuxPermissionProbes::canPostEvents() {
    std::lock_guard lock(mutex);
    XConnection* display = xConnection();
    if (!display) return false;
    static constexpr char name[] = "XTEST";
    const auto cookie = xcb_query_extension(display->connection, std::strlen(name), name);
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(display->connection, cookie, nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

bool LinuxPermissionProbes::canCaptureScreen() {
    std::lock_guard lock(mutex);
    XConnection* display = xConnection();
    return display && xcbCanReadPixels(display->connection, display->root);
}

bool LinuxPermissionProbes::enableAccessibility() {
    std::lock_guard lock(mutex);
    // The launcher keeps the desktop's own switch (GNOME's toolkit-accessibility) in step,
    // so this is the same as the user turning it on; applications that start afterwards
    // expose their controls, and Qt applications pick it up while they run.
    return AccessibilitySwitch::switchOn(sessionBus, answerTimeoutMs).isEmpty();
}

PermissionProbes::ResetOutcome LinuxPermissionProbes::reset(Service) {
    // An X11 session grants these to every program of the user alike; the desktop keeps no
    // per-application decision that clearing would make it ask again.
    return {false, QStringLiteral("this desktop keeps no per-application grant to reset")};
}

std::optional<LinuxPermissionProbes::Command>
LinuxPermissionProbes::settingsCommand(Page page, const QStringList& desktops,
                                       const std::function<bool(const QString&)>& installed) {
    // Nothing on an X11 desktop decides who may read the screen, so there is no page for it.
    if (page == Page::ScreenCapture) return std::nullopt;
    const bool microphone = page == Page::Microphone;
    const auto on = [&](const char* desktop) {
        return desktops.contains(QLatin1String(desktop), Qt::CaseInsensitive);
    };

    if ((on("GNOME") || on("Unity")) && installed(QStringLiteral("gnome-control-center"))) {
        return Command{QStringLiteral("gnome-control-center"),
                       {microphone ? QStringLiteral("sound") : QStringLiteral("universal-access")}};
    }
    if (on("KDE")) {
        // Plasma 6 calls it systemsettings, Plasma 5 systemsettings5.
        for (const QString& program :
             {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")}) {
            if (!installed(program)) continue;
            return Command{
                program,
                {microphone ? QStringLiteral("kcm_pulseaudio") : QStringLiteral("kcm_access")}};
        }
    }
    if (on("XFCE") && !microphone && installed(QStringLiteral("xfce4-accessibility-settings")))
        return Command{QStringLiteral("xfce4-accessibility-settings"), {}};
    // Any desktop: the sound server's own mixer, at its input devices.
    if (microphone && installed(QStringLiteral("pavucontrol")))
        return Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}};
    return std::nullopt;
}

bool LinuxPermissionProbes::openSettings(Page page) {
    const QStringList desktops = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP"))
                                     .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto command = settingsCommand(page, desktops, [](const QString& program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    });
    return command && QProcess::startDetached(command->program, command->arguments);
}

std::shared_ptr<PermissionProbes> makeDesktopPermissionProbes() {
    // Posting events and capture go through X11; under any other platform plugin they read
    // as not allowed rather than asking an X server the program does not show on.
    const bool onX11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    return std::make_shared<LinuxPermissionProbes>(onX11 ? qgetenv("DISPLAY") : QByteArray(),
                                                   QDBusConnection::sessionBus());
}

} // namespace ixo

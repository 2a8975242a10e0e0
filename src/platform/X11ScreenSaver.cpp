#include "platform/ScreenSaver.h"

#include "base/Log.h"
#include "platform/XInputConnection.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace ixo {

struct X11ScreenSaver::Connection {
    Display* display = nullptr;
    bool saverExtension = false;
    bool dpms = false;

    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

X11ScreenSaver::X11ScreenSaver(QByteArray displayName) : name(std::move(displayName)) {}

X11ScreenSaver::~X11ScreenSaver() = default;

X11ScreenSaver::Connection* X11ScreenSaver::connection() {
    if (open) return open.get();
    if (failed) return nullptr;
    const QByteArray display = name.isEmpty() ? qgetenv("DISPLAY") : name;
    Display* x = display.isEmpty() ? nullptr : XOpenDisplay(display.constData());
    if (!x) {
        failed = true;
        Log::info(QStringLiteral("Screen saver: no X display to ask"));
        return nullptr;
    }
    open = std::make_unique<Connection>();
    open->display = x;
    int event = 0;
    int error = 0;
    open->saverExtension = XScreenSaverQueryExtension(x, &event, &error);
    open->dpms = DPMSQueryExtension(x, &event, &error) && DPMSCapable(x);
    if (!open->saverExtension)
        Log::info(QStringLiteral("Screen saver: the X server has no MIT-SCREEN-SAVER extension; "
                                 "idle time is unknown"));
    return open.get();
}

std::optional<double> X11ScreenSaver::idleSeconds() {
    Connection* c = connection();
    if (!c || !c->saverExtension) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<double> idle;
    if (XScreenSaverQueryInfo(c->display, DefaultRootWindow(c->display), info))
        idle = static_cast<double>(info->idle) / 1000.0;
    XFree(info);
    return idle;
}

bool X11ScreenSaver::hasPowerLevels() {
    Connection* c = connection();
    return c && c->dpms;
}

bool X11ScreenSaver::wake() {
    Connection* c = connection();
    if (!c) return false;
    XErrorTrap trap(c->display);
    bool powered = false;
    if (c->dpms) powered = DPMSForceLevel(c->display, DPMSModeOn);
    XResetScreenSaver(c->display);
    return trap.sync() == 0 && powered;
}

bool X11ScreenSaver::suspend(bool on) {
    Connection* c = connection();
    if (!c || !c->saverExtension) return false;
    XErrorTrap trap(c->display);
    XScreenSaverSuspend(c->display, on ? True : False);
    return trap.sync() == 0;
}

std::shared_ptr<ScreenSaver> makeDesktopScreenSaver() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return std::make_shared<X11ScreenSaver>();
}

} // namespace ixo

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// The display's own screen saver and power saving, as the desktop's display server keeps them:
// how long since the last input of any kind, waking a blanked display, and keeping it from
// blanking while the program works on the screen unattended. Main thread only.
class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;

    // Seconds since the last input event of any kind (the program's own posted input counts
    // too); none when the display server cannot say.
    virtual std::optional<double> idleSeconds() = 0;
    // Turns a display that power saving switched off back on, where the server can, and
    // restarts the screen saver's count as input would. True when the power level was set.
    virtual bool wake() = 0;
    // Keeps the screen saver and power saving from starting (`on`), or lets them again.
    // Nested holds count: each `true` needs its `false`. False when the server refused.
    virtual bool suspend(bool on) = 0;
};

// The X server's MIT-SCREEN-SAVER extension for the idle time and the suspension, and DPMS,
// where the server has it, for the power level. Its own connection, opened on first use; a
// server without the extension reads as unknown idle time. The X server also ends a
// suspension when the connection closes, so a program that dies never leaves the display
// awake for good.
class X11ScreenSaver final : public ScreenSaver {
public:
    // Connects to `displayName` (empty: $DISPLAY) on first use.
    explicit X11ScreenSaver(QByteArray displayName = {});
    ~X11ScreenSaver() override;
    X11ScreenSaver(const X11ScreenSaver&) = delete;
    X11ScreenSaver& operator=(const X11ScreenSaver&) = delete;

    std::optional<double> idleSeconds() override;
    bool wake() override;
    bool suspend(bool on) override;

    // The server has DPMS and a display it can power.
    bool hasPowerLevels();

private:
    struct Connection;
    Connection* connection();

    QByteArray name;
    std::unique_ptr<Connection> open;
    bool failed = false;
};

// The desktop's screen saver on an X11 session; none elsewhere.
std::shared_ptr<ScreenSaver> makeDesktopScreenSaver();

} // namespace ixo

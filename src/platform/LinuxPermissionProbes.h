#pragma once

#include "platform/PermissionProbes.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ixo {

// The grants on an X11 desktop:
// - microphone: the sound server (PulseAudio, or PipeWire's PulseAudio service) has a
//   default capture source that is not the monitor of an output and is not muted, and a
//   24 kHz mono record stream on it opens;
// - accessibility: the AT-SPI bus launcher (org.a11y.Bus on the session bus) reports
//   IsEnabled and gives out the bus address; posting events: the X server has XTEST;
// - screen capture: a 1x1 image of the root window can be read back.
// Nothing here starts a sound server that is not running.
class LinuxPermissionProbes : public PermissionProbes {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    // `display`: the X display to ask ("" when the program does not run on X11: posting
    // events and capture then read as not allowed). `bus`: the session bus the AT-SPI bus
    // launcher lives on.
    LinuxPermissionProbes(QByteArray display, QDBusConnection bus);
    ~LinuxPermissionProbes() override;

    bool microphoneAvailable() override;
    bool soundServerSilent() override;
    bool accessibilityEnabled() override;
    bool canPostEvents() override;
    bool canCaptureScreen() override;
    bool enableAccessibility() override;
    ResetOutcome reset(Service service) override;
    bool keepsGrants() const override { return false; }
    bool openSettings(Page page) override;

    // The settings command for `page` on the desktops named in `desktops` (the entries of
    // XDG_CURRENT_DESKTOP), given which programs are installed; nothing when none fits.
    static std::optional<Command>
    settingsCommand(Page page, const QStringList& desktops,
                    const std::function<bool(const QString&)>& installed);

    // How long one question to the sound server or the session bus may take.
    static constexpr int answerTimeoutMs = 3000;
    // How long the first reading of the microphone waits for a sound server that is there but
    // slow to answer (a loaded machine, the moments after login) before it reads as none. The
    // readings after it wait answerTimeoutMs.
    static constexpr int firstAnswerTimeoutMs = 10000;

private:
    struct XConnection;
    // Our own X connection, opened on first use and again after it broke.
    XConnection* xConnection();

    QByteArray displayName;
    QDBusConnection sessionBus;
    std::mutex mutex;
    std::unique_ptr<XConnection> x;
    // The capture source a record stream last opened on. Opening a stream shows the
    // desktop's "microphone in use" indicator, so it is done again only when the default
    // source changed, not on every check.
    std::optional<std::string> openedSource;
    // The last answer the sound server gave: it stands while the server is slow to answer.
    std::optional<bool> microphoneAnswer;
    // Whether the microphone was asked about before, and whether the server said nothing then.
    bool microphoneAsked = false;
    bool silent = false;
};

} // namespace ixo

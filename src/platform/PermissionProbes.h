#pragma once

#include <QString>

#include <memory>

namespace ixo {

// What the desktop lets this process do with the microphone, the other applications'
// controls, input events and the screen, asked of the desktop itself.
//
// Every call may wait on another process (the sound server, the session bus, the X
// server), so callers run them off the main thread, one call at a time.
class PermissionProbes {
public:
    // The settings pages a missing grant can be fixed on.
    enum class Page { Microphone, Accessibility, ScreenCapture };
    // The grants a reset clears, in the words the reset's log lines use.
    enum class Service { Accessibility, ScreenCapture, PostEvent };

    struct ResetOutcome {
        bool done = false;
        // Why it was not done, as the tool or desktop said it.
        QString error;
    };

    virtual ~PermissionProbes() = default;

    // A capture source is there and a recording stream on it opens.
    virtual bool microphoneAvailable() = 0;
    // Whether the last microphoneAvailable() found a sound server that took the connection but
    // did not answer in time (rather than one that answered, refused or is missing). Asked
    // right after it, on the same thread.
    virtual bool soundServerSilent() { return false; }
    // The assistive technology bus is switched on and answers, so other applications
    // expose their controls.
    virtual bool accessibilityEnabled() = 0;
    // Synthetic mouse and keyboard events can be posted.
    virtual bool canPostEvents() = 0;
    // A piece of the screen can be read back.
    virtual bool canCaptureScreen() = 0;

    // Asks the desktop to switch assistive technology support on. True when it accepted.
    virtual bool enableAccessibility() = 0;
    // Clears what the desktop remembers about `service` for this application.
    virtual ResetOutcome reset(Service service) = 0;
    // Whether the desktop keeps a grant per application that reset() can clear. Quick enough
    // for the main thread.
    virtual bool keepsGrants() const = 0;

    // Opens the desktop's own settings at `page`; returns at once. False when this desktop
    // has no such page (nothing is opened then). Unlike the probes, quick enough for the
    // main thread.
    virtual bool openSettings(Page page) = 0;
};

// The grants as this desktop knows them (today: X11 with PulseAudio and AT-SPI).
std::shared_ptr<PermissionProbes> makeDesktopPermissionProbes();

} // namespace ixo

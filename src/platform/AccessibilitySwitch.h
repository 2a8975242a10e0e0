#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace ixo::AccessibilitySwitch {

// The desktop's switch for assistive technologies: org.a11y.Status.IsEnabled on the
// accessibility bus launcher. Applications expose their controls over AT-SPI while it is
// on; the launcher keeps the desktop's own setting (toolkit-accessibility) in step.
// Blocking D-Bus calls: call these off the main thread.

struct Reading {
    std::optional<bool> enabled; // nothing when the switch could not be read
    QString error;
};

Reading read(QDBusConnection bus, int timeoutMs);
// Turns the switch on. Empty on success, else the bus's error text.
QString switchOn(QDBusConnection bus, int timeoutMs);
// The accessibility bus's own address; empty, with the reason, when the launcher does not
// answer.
struct Address {
    QString address;
    QString error;
};
Address busAddress(QDBusConnection bus, int timeoutMs);

} // namespace ixo::AccessibilitySwitch

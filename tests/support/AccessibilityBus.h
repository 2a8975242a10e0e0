#pragma once

#include "platform/AccessibilitySwitch.h"
#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace ixo::test {

// Starts an accessibility bus of the test's own in `bus` on the (private) session bus and
// turns the desktop's accessibility on, as a desktop's settings would: what seeing the screen,
// clicking and typing need. Empty when all of it worked, else what failed.
inline QString startAccessibilityBus(QProcess& bus) {
    bus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
              {QStringLiteral("--launch-immediately")});
    if (!bus.waitForStarted(10000)) return QStringLiteral("the accessibility bus did not start");
    const bool up = waitUntil(
        [] {
            return !AccessibilitySwitch::busAddress(QDBusConnection::sessionBus(), 1000)
                        .address.isEmpty();
        },
        20000);
    if (!up) return QStringLiteral("the accessibility bus did not come up");
    return AccessibilitySwitch::switchOn(QDBusConnection::sessionBus(), 5000);
}

} // namespace ixo::test

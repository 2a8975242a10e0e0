#include "platform/SystemSleep.h"

namespace ixo {

namespace {

const QString signalName = QStringLiteral("PrepareForSleep");

} // namespace

SystemSleep::SystemSleep(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus) {
    if (!this->bus.isConnected()) return;
    available =
        this->bus.connect(service, path, interface, signalName, this, SLOT(prepareForSleep(bool)));
}

SystemSleep::~SystemSleep() {
    if (available)
        bus.disconnect(service, path, interface, signalName, this, SLOT(prepareForSleep(bool)));
}

void SystemSleep::prepareForSleep(bool starting) {
    if (starting)
        Q_EMIT aboutToSleep();
    else
        Q_EMIT woke();
}

} // namespace ixo

#include "voice/WakeMicrophone.h"

#include "platform/OwnProcesses.h"
#include "platform/ProgramProcesses.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>

namespace ixo::WakeMicrophone {

std::optional<AudioInputDevice> listeningDevice(AudioBackend& backend,
                                                const std::function<bool()>& lidIsClosed) {
    const QList<AudioInputDevice> devices = backend.inputDevices();
    if (const auto wanted = backend.defaultInputDevice()) {
        for (const AudioInputDevice& device : devices)
            if (device.id == *wanted && !isBluetooth(device)) return device;
    }
    if (lidIsClosed && lidIsClosed()) return std::nullopt;
    for (const AudioInputDevice& device : devices)
        if (isBuiltIn(device)) return device;
    return std::nullopt;
}

bool isBluetooth(const AudioInputDevice& device) {
    return device.bus == u"bluetooth" || device.id.startsWith(QLatin1String("bluez_"));
}

bool isBuiltIn(const AudioInputDevice& device) {
    if (isBluetooth(device)) return false;
    if (device.formFactor == u"internal") return true;
    // Sound hardware on the machine's own buses, unless it says it is something plugged in.
    const bool onBoard = device.bus == u"pci" || device.bus == u"platform";
    const bool external = device.formFactor == u"headset" || device.formFactor == u"headphone" ||
                          device.formFactor == u"webcam" || device.formFactor == u"handset";
    return onBoard && !external;
}

bool lidClosed() {
    QDBusInterface upower(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::systemBus());
    if (!upower.isValid()) return false;
    const QDBusReply<QDBusVariant> present =
        upower.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.UPower"),
                    QStringLiteral("LidIsPresent"));
    if (!present.isValid() || !present.value().variant().toBool()) return false;
    const QDBusReply<QDBusVariant> closed =
        upower.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.UPower"),
                    QStringLiteral("LidIsClosed"));
    return closed.isValid() && closed.value().variant().toBool();
}

QString name(const AudioInputDevice& device) {
    return device.name.isEmpty() ? QStringLiteral("microphone ") + device.id : device.name;
}

QList<qint64> processesUsingMicrophone(AudioBackend& backend) {
    QList<qint64> pids;
    const qint64 own = OwnProcesses::self();
    for (const AudioRecordingStream& stream : backend.recordingStreams()) {
        if (stream.pid < 1 || stream.pid == own || stream.paused) continue;
        if (!pids.contains(stream.pid)) pids.append(stream.pid);
    }
    return pids;
}

std::optional<QString> appRecording(qint64 pid) {
    const QString path = ProgramProcesses::executableOf(pid);
    if (path.isEmpty()) return std::nullopt;
    return appAtPath(path);
}

std::optional<QString> appAtPath(const QString& path, const QString& ownExecutable) {
    if (path.isEmpty()) return std::nullopt;
    QString own = ownExecutable;
    if (own.isEmpty()) own = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // The program never pauses for itself, nor for another copy of itself.
    if (!own.isEmpty() && QFileInfo(path).fileName() == QFileInfo(own).fileName() &&
        (path == own || QFileInfo(path).canonicalFilePath() == QFileInfo(own).canonicalFilePath()))
        return std::nullopt;
    // System services and the sound servers themselves are not named.
    static const QStringList services = {
        QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/lib/systemd/"),
        QStringLiteral("/lib/systemd/"), QStringLiteral("/usr/lib/pulse"),
        QStringLiteral("/usr/lib/pipewire")};
    for (const QString& prefix : services)
        if (path.startsWith(prefix)) return std::nullopt;
    const QString file = QFileInfo(path).fileName();
    static const QStringList servers = {QStringLiteral("pulseaudio"), QStringLiteral("pipewire"),
                                        QStringLiteral("pipewire-pulse"),
                                        QStringLiteral("wireplumber")};
    if (file.isEmpty() || servers.contains(file)) return std::nullopt;
    // Applications installed under /opt keep their helpers in nested folders: the outer
    // folder names the application.
    if (path.startsWith(QLatin1String("/opt/"))) {
        const QString outer = path.section(QLatin1Char('/'), 2, 2);
        if (!outer.isEmpty() && path.count(QLatin1Char('/')) > 2) return outer;
    }
    return file;
}

std::optional<QString> appUsingMicrophone(AudioBackend& backend) {
    const qint64 own = OwnProcesses::self();
    for (const AudioRecordingStream& stream : backend.recordingStreams()) {
        if (stream.pid < 1 || stream.pid == own || stream.paused) continue;
        const QString path = ProgramProcesses::executableOf(stream.pid);
        if (!path.isEmpty()) {
            if (auto app = appAtPath(path)) return app;
        } else if (!stream.applicationName.isEmpty()) {
            // A process we cannot look into (another user's, a sandbox) still names itself.
            return stream.applicationName;
        }
    }
    return std::nullopt;
}

} // namespace ixo::WakeMicrophone

#include "base/Worker.h"
#include "platform/PermissionProbes.h"
#include "selftest/AudioDiagnostics.h"
#include "selftest/CheckPrinter.h"

#include <QFile>

#include <cstdio>

namespace ixo::AudioDiagnostics {

namespace {

// The desktop's sound server, with a control worker of the mode's own; `worker` must outlive
// the parts.
Parts desktopParts(const std::shared_ptr<Worker>& worker) {
    Parts parts;
    parts.devices = std::make_shared<AudioDevices>(AudioBackend::system(), worker);
    parts.dispatch = AudioIO::Dispatch::Queues;
    std::shared_ptr<PermissionProbes> probes = makeDesktopPermissionProbes();
    parts.microphoneGranted = [probes] { return probes && probes->microphoneAvailable(); };
    parts.print = CheckPrinter::printLine;
    parts.printError = [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
    return parts;
}

} // namespace

bool runMode() {
    const auto worker = std::make_shared<Worker>(QStringLiteral("ixo.audio.control"));
    return QCoro::waitFor(run(desktopParts(worker)));
}

bool latencyMode(const std::optional<QString>& out) {
    const auto worker = std::make_shared<Worker>(QStringLiteral("ixo.audio.control"));
    return QCoro::waitFor(latency(desktopParts(worker), out));
}

} // namespace ixo::AudioDiagnostics

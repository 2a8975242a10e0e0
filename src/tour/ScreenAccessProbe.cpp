#include "tour/ScreenAccessProbe.h"

#include "agent/LocalTools.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QPointer>

namespace ixo {

namespace {

QCoro::Task<int> runThroughShell(QString program, QStringList arguments, double timeout) {
    const LocalTools::ShellOutput output =
        co_await LocalTools::shell(std::move(program), std::move(arguments), timeout);
    // A child ended by the time-out said nothing, whatever its status.
    co_return output.timedOut ? -1 : output.status;
}

} // namespace

ScreenAccessProbe::ScreenAccessProbe(QString program, Runner runner, QObject* parent)
    : QObject(parent), program(std::move(program)), runner(std::move(runner)) {
    if (!this->runner) this->runner = &runThroughShell;
}

void ScreenAccessProbe::check() {
    if (isGranted || isRunning) return;
    const Clock::Duration now = Clock::instance().monotonicNow();
    if (lastCheck && now - *lastCheck <= seconds(minimumGap)) return;
    QString path = program;
    if (path.isEmpty() && QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    if (path.isEmpty()) return;
    isRunning = true;
    lastCheck = now;
    runChild(std::move(path));
}

QCoro::Task<void> ScreenAccessProbe::runChild(QString path) {
    QPointer<ScreenAccessProbe> self(this);
    QStringList arguments{QStringLiteral("--screen-access-probe")};
    const Runner run = runner; // kept by the frame: the probe may go while the child runs
    const int status = co_await run(std::move(path), std::move(arguments), childTimeout);
    if (!self) co_return;
    isRunning = false;
    if (status == 0 && !isGranted) {
        isGranted = true;
        Log::info(QStringLiteral("Screen capture is on (seen from a fresh process)"));
        Q_EMIT grantedChanged();
    }
    Q_EMIT checked();
}

} // namespace ixo

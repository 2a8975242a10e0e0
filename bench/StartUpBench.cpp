// Start-up and "Open Ixo", in the real program: a launch as a new user on a private X server
// with a window manager and a private session bus whose status area is ours
// (test::FakeStatusHost). Two figures per launch:
//   toStatusItemMs  from starting the process to its icon registering in the status area
//                   (the program's own line "Started to the status item in N ms (...)" says
//                   where the part after its entry went);
//   openToFrameMs   from choosing "Open Ixo" in the icon's menu to the main window's first
//                   frame, as the program logs it ("Main window loaded and shown in N ms");
//   handOverMs      from starting the program again, with the window open and the copy idle,
//                   to that second process's exit once the running copy has taken the launch
//                   (it brings the window forward);
//   longestWaitMs   the longest the main thread kept the watchdog's ping waiting in the run
//                   (start-up, the tour's welcome, opening the window), target 50 ms.
// Runs inside tests/support/with-secret-service, with-xvfb and with-window-manager (CTest:
// StartUpBenchSmoke). The targets (300 ms each, the hand-over's too) are read on a quiet
// machine.
#include "BenchApplication.h"

#include "support/EventLoop.h"
#include "support/FakeStatusHost.h"
#include "support/MainThreadWaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

static void BM_StartUpAndOpen(benchmark::State& state) {
    using namespace ixo;
    bench::ensureApplication();
    if (qEnvironmentVariableIsEmpty("IXO_SECRET_SERVICE_SANDBOX") ||
        qEnvironmentVariableIsEmpty("IXO_XVFB_DISPLAY")) {
        state.SkipWithError("needs tests/support/with-secret-service and with-xvfb");
        return;
    }
    test::FakeStatusHost statusArea;
    if (!statusArea.start()) {
        state.SkipWithError("the status area could not take its name on the session bus");
        return;
    }
    double startUpTotal = 0;
    double openTotal = 0;
    double handOverTotal = 0;
    double longestWait = 0;
    int rounds = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString data = folder.filePath(QStringLiteral("data"));
        const QString config = folder.filePath(QStringLiteral("config"));
        const QString runtime = folder.filePath(QStringLiteral("runtime"));
        QDir().mkpath(data);
        QDir().mkpath(config + QStringLiteral("/Ixo"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A new user who does not use the wake phrase: the tour shows in the island, and the
        // main window is made only when asked for.
        {
            QSettings settings(config + QStringLiteral("/Ixo/Ixo.conf"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("wakeWord"), false);
            QVariantMap watch;
            test::watchMainThreadWaits(watch);
            for (auto it = watch.cbegin(); it != watch.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString log = data + QStringLiteral("/Ixo/ixo.log");

        const int before = int(statusArea.items().size());
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer sinceStart;
        sinceStart.start();
        program.start(QStringLiteral(IXO_BINARY), {});
        const bool registered = test::waitUntil(
            [&] {
                return statusArea.items().size() > before ||
                       program.state() == QProcess::NotRunning;
            },
            60000);
        const double toStatusItem = double(sinceStart.nsecsElapsed()) / 1e6;
        if (!registered || program.state() == QProcess::NotRunning) {
            state.SkipWithError(
                ("no icon in the status area; log:\n" + fileText(log)).toStdString().c_str());
            program.kill();
            program.waitForFinished();
            return;
        }
        const QString item = statusArea.items().last();
        // Once the start is over: the tour, shown at its end, would put away a window opened
        // before it.
        const bool started = test::waitUntil(
            [&] {
                return fileText(log).contains(QStringLiteral("Welcome tour shown at")) &&
                       statusArea.labels(item).contains(QStringLiteral("Open Ixo"));
            },
            60000);
        if (!started) {
            state.SkipWithError(
                ("the tour did not start; log:\n" + fileText(log)).toStdString().c_str());
            program.kill();
            program.waitForFinished();
            return;
        }
        const std::optional<QString> chosen = statusArea.choose(item, QStringLiteral("Open Ixo"));
        const QRegularExpression shown(QStringLiteral("Main window loaded and shown in (\\d+) ms"));
        QRegularExpressionMatch match;
        const bool opened = chosen == std::nullopt && test::waitUntil(
                                                          [&] {
                                                              match = shown.match(fileText(log));
                                                              return match.hasMatch();
                                                          },
                                                          60000);
        // A relaunch while the copy runs: the second process hands over and ends.
        double handOver = -1;
        if (opened) {
            QProcess again;
            again.setProcessEnvironment(env);
            QElapsedTimer took;
            took.start();
            again.start(QStringLiteral(IXO_BINARY), {});
            if (again.waitForFinished(30000) && again.exitStatus() == QProcess::NormalExit &&
                again.exitCode() == 0)
                handOver = double(took.nsecsElapsed()) / 1e6;
            else
                again.kill();
            again.waitForFinished();
        }
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        if (!opened) {
            state.SkipWithError(("the main window did not open (" +
                                 chosen.value_or(QStringLiteral("chosen")) + "); log:\n" +
                                 fileText(log))
                                    .toStdString()
                                    .c_str());
            return;
        }
        if (handOver < 0) {
            state.SkipWithError(
                ("the relaunch did not hand over; log:\n" + fileText(log)).toStdString().c_str());
            return;
        }
        const double openToFrame = match.captured(1).toDouble();
        state.SetIterationTime((toStatusItem + openToFrame) / 1000);
        startUpTotal += toStatusItem;
        openTotal += openToFrame;
        handOverTotal += handOver;
        ++rounds;
        // Where the window's time went, for whoever reads the run.
        const QRegularExpression line(QStringLiteral("Main window loaded and shown in [^\\n]*"));
        const QRegularExpression stages(QStringLiteral("Started to the status item in [^\\n]*"));
        const QString logged = fileText(log);
        const qint64 waited = test::longestMainThreadWaitMs(logged).value_or(-1);
        longestWait = std::max(longestWait, double(waited));
        std::printf("start-up to the status item %.0f ms (%s); %s; hand-over of a relaunch %.0f "
                    "ms; longest main-thread wait %lld ms\n",
                    toStatusItem, qPrintable(stages.match(logged).captured(0)),
                    qPrintable(line.match(logged).captured(0)), handOver,
                    static_cast<long long>(waited));
        test::printMainThreadWaits(logged);
    }
    if (rounds > 0) {
        state.counters["toStatusItemMs"] = startUpTotal / rounds;
        state.counters["openToFrameMs"] = openTotal / rounds;
        state.counters["handOverMs"] = handOverTotal / rounds;
        state.counters["longestWaitMs"] = longestWait;
    }
}
BENCHMARK(BM_StartUpAndOpen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

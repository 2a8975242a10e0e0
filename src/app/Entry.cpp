#include "app/Entry.h"

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Keychain.h"
#include "app/Log.h"
#include "app/Migration.h"
#include "platform/TerminationSignal.h"
#include "selftest/Modes.h"
#include "service/Reporter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace ixo::Entry {

namespace {

using CommandLine::Ending;
using CommandLine::Selection;
using CommandLine::Work;

int statusFor(Ending ending, bool passed) {
    return ending == Ending::ZeroOrOne && !passed ? 1 : 0;
}

void prepareApplication(QApplication& app) {
    app.setApplicationName(QStringLiteral("Ixo"));
    app.setApplicationVersion(QStringLiteral(IXO_VERSION));
    // A status-area application: closing its last window does not end it.
    app.setQuitOnLastWindowClosed(false);
}

[[noreturn]] void crashNow(const Selection& selection) {
    if (!selection.value.isEmpty()) Reporter::setStderrPath(selection.value);
    Reporter::captureStandardError();
    qFatal("Ixo crash test");
}

int runMode(int argc, char** argv, const Selection& selection) {
    const auto runner = Modes::runnerFor(selection);
    if (!runner) {
        std::fprintf(stderr, "ixo: %s is not available in this build\n",
                     selection.flag.toLocal8Bit().constData());
        return 2;
    }
    QApplication app(argc, argv);
    prepareApplication(app);
    app.setQuitOnLastWindowClosed(!selection.menuBarApp);
    if (selection.work == Work::Sync || !runner->task) {
        const bool passed = runner->sync ? runner->sync() : false;
        Log::flush();
        return statusFor(selection.ending, passed);
    }
    // The task starts once the loop runs, and ends the process when it is done.
    const auto ending = selection.ending;
    QTimer::singleShot(0, &app, [task = runner->task, ending]() -> QCoro::Task<void> {
        const bool passed = co_await task();
        Log::flush();
        QCoreApplication::exit(statusFor(ending, passed));
    });
    return app.exec();
}

int runNormally(int argc, char** argv, const QStringList& arguments) {
    QApplication app(argc, argv);
    prepareApplication(app);
    // Single-instance hand-over joins here, before anything is migrated or created.
    Migration::fromOrvel();
    AppDelegate delegate(arguments);
    TerminationSignal::install([] { QCoreApplication::quit(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = app.exec();
    delegate.applicationWillTerminate();
    return status;
}

} // namespace

int run(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    const Selection selection = CommandLine::select(arguments);
    Reporter::setTesting(selection.testRun);
    Keychain::setDisabled(selection.keychainOff);

    if (selection.mode == CommandLine::Mode::CrashNow) crashNow(selection);
    if (selection.mode != CommandLine::Mode::Normal) return runMode(argc, argv, selection);
    return runNormally(argc, argv, arguments);
}

} // namespace ixo::Entry

#include "selftest/Modes.h"

#include "settings/Permissions.h"

#include "selftest/AccountSelfTest.h"
#include "selftest/AudioDiagnostics.h"
#include "selftest/AutomationsSelfTest.h"
#include "selftest/CheckPrinter.h"
#include "selftest/ComputerSelfTest.h"
#include "selftest/IslandClickTest.h"
#include "selftest/IslandPassThroughTest.h"
#include "selftest/NewUser.h"
#include "selftest/OnboardingSelfTest.h"
#include "selftest/PlacesSelfTest.h"
#include "selftest/PointerTests.h"
#include "selftest/PromptSelfTest.h"
#include "selftest/ReliabilitySelfTest.h"
#include "selftest/ReportsSelfTest.h"
#include "selftest/RoutineSelfTest.h"
#include "selftest/ScreenSnapshot.h"
#include "selftest/SpeedBenchmark.h"
#include "selftest/TourSnapshots.h"
#include "selftest/UpdateSelfTest.h"
#include "selftest/WakeWordTest.h"
#include "service/ProblemReport.h"
#include "voice/ChimeSynth.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <thread>

namespace ixo::Modes {

namespace {

void printLine(const QString& line) {
    CheckPrinter::printLine(line);
}

// Holds the main thread up for real: what the stall check is about.
void sleepThread(Clock::Duration duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace

bool drawsOffscreen(CommandLine::Mode mode) {
    return mode == CommandLine::Mode::RenderPreviews || mode == CommandLine::Mode::RenderOnboarding;
}

bool needsDesktop(CommandLine::Mode mode) {
    return mode == CommandLine::Mode::PointerTest || mode == CommandLine::Mode::CursorGlowTest ||
           mode == CommandLine::Mode::ReliabilitySelfTest ||
           mode == CommandLine::Mode::SpeedBenchmark || mode == CommandLine::Mode::NewUser ||
           mode == CommandLine::Mode::TourSnapshots || mode == CommandLine::Mode::IslandClickTest ||
           mode == CommandLine::Mode::IslandPassThroughTest;
}

std::optional<Runner> runnerFor(const CommandLine::Selection& selection, const Desktop& desktop) {
    // Each mode joins this switch as the subsystem behind it lands.
    switch (selection.mode) {
    case CommandLine::Mode::RenderChimes: {
        const QString folder = selection.value;
        return Runner{[folder] { return ChimeSynth::render(folder); }, {}};
    }
    case CommandLine::Mode::RenderPreviews: {
        if (!desktop.renderers.previews) return std::nullopt;
        const QString folder = selection.value;
        return Runner{[folder, render = desktop.renderers.previews] { return render(folder); }, {}};
    }
    case CommandLine::Mode::RenderOnboarding: {
        if (!desktop.renderers.onboarding) return std::nullopt;
        const QString folder = selection.value;
        return Runner{[folder, render = desktop.renderers.onboarding] { return render(folder); },
                      {}};
    }
    case CommandLine::Mode::PointerTest: {
        PointerTests::PointerOptions options;
        options.hold = selection.hold;
        options.print = printLine;
        options.block = sleepThread;
        options.pictureFolder = QDir::tempPath();
        return Runner{{}, [desktop, options] { return PointerTests::pointer(desktop, options); }};
    }
    case CommandLine::Mode::WakeTest: {
        const QStringList arguments = selection.values;
        return Runner{{}, [arguments] { return WakeWordTest::run(arguments); }};
    }
    case CommandLine::Mode::CursorGlowTest:
        return Runner{{}, [desktop] { return PointerTests::glow(desktop, printLine); }};
    case CommandLine::Mode::ComputerSelfTest:
        return Runner{{}, [] { return ComputerSelfTest::run(); }};
    case CommandLine::Mode::AccountSelfTest:
        return Runner{{}, [] { return AccountSelfTest::runMode(); }};
    case CommandLine::Mode::SpeedBenchmark: {
        const QStringList arguments = selection.values;
        const std::shared_ptr<SpeedBenchmark::Application> application = desktop.benchmark;
        return Runner{{}, [arguments, application] {
                          return SpeedBenchmark::runMode(arguments, application);
                      }};
    }
    case CommandLine::Mode::AudioTest:
        return Runner{[] { return AudioDiagnostics::runMode(); }, {}};
    case CommandLine::Mode::AudioLatency: {
        const std::optional<QString> out = selection.outPath;
        return Runner{[out] { return AudioDiagnostics::latencyMode(out); }, {}};
    }
    case CommandLine::Mode::ReliabilitySelfTest: {
        const ReliabilitySelfTest::Make make = desktop.conversation;
        ReliabilitySelfTest::CanControl canControl;
        if (Permissions* permissions = desktop.permissions)
            canControl = [permissions] { return permissions->canControl(); };
        return Runner{{}, [make, canControl] {
                          return ReliabilitySelfTest::run(make, CheckPrinter::printLine,
                                                          canControl);
                      }};
    }
    case CommandLine::Mode::RoutinesSelfTest: {
        const QStringList words = selection.values;
        return Runner{{}, [words, progress = desktop.renderers.routineProgress] {
                          return RoutineSelfTest::run(words, progress);
                      }};
    }
    case CommandLine::Mode::PromptSelfTest:
        return Runner{[] { return PromptSelfTest::runPromptMode(); }, {}};
    case CommandLine::Mode::WorkflowSelfTest:
        return Runner{{}, [] { return PromptSelfTest::runWorkflowMode(); }};
    case CommandLine::Mode::AutomationsSelfTest:
        return Runner{[] { return AutomationsSelfTest::run(); }, {}};
    case CommandLine::Mode::OnboardingSelfTest:
        return Runner{[] { return OnboardingSelfTest::run(); }, {}};
    case CommandLine::Mode::CaptureScreen: {
        const QString path = selection.value;
        return Runner{{}, [path] { return ScreenSnapshot::runMode(path); }};
    }
    case CommandLine::Mode::TourSnapshots: {
        const QString folder = selection.value;
        return Runner{{}, [desktop, folder] { return TourSnapshots::runMode(desktop, folder); }};
    }
    case CommandLine::Mode::ReportsSelfTest:
        return Runner{{}, [] { return ReportsSelfTest::runMode(); }};
    case CommandLine::Mode::PlacesSelfTest: {
        const bool live = selection.live;
        const bool model = selection.model;
        return Runner{{}, [live, model] {
                          // "only" counts anywhere on the command line.
                          const bool only =
                              QCoreApplication::arguments().mid(1).contains(QStringLiteral("only"));
                          return PlacesSelfTest::runMode(live, model, only);
                      }};
    }
    case CommandLine::Mode::NewUser: {
        NewUser::Parts parts = NewUser::desktopParts(desktop, printLine);
        return Runner{{}, [parts] { return NewUser::runMode(parts); }};
    }
    case CommandLine::Mode::UpdateSelfTest: {
        const QString feed = selection.value;
        const QString marker = selection.secondValue;
        const std::optional<QString> folder = selection.updateFolder;
        return Runner{{},
                      [feed, marker, folder] { return UpdateSelfTest::run(feed, marker, folder); }};
    }
    case CommandLine::Mode::UpdateSelfTestDone: {
        const QString marker = selection.value;
        return Runner{[marker] {
                          UpdateSelfTest::finish(marker, Reports::build());
                          return true;
                      },
                      {}};
    }
    case CommandLine::Mode::IslandClickTest:
        return Runner{{}, [desktop] { return IslandClickTest::run(desktop); }};
    case CommandLine::Mode::IslandPassThroughTest:
        return Runner{{}, [desktop] { return IslandPassThroughTest::run(desktop); }};
    default:
        return std::nullopt;
    }
}

} // namespace ixo::Modes

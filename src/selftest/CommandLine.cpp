#include "selftest/CommandLine.h"

#include <QUrl>

#include <array>

namespace ixo::CommandLine {

namespace {

enum class Value { None, OptionalPath, Required, TwoRequired, Words };

enum class Keychain { On, Off, OffUnlessLive, OffUnlessModel };

struct Row {
    const char* flag;
    Mode mode;
    Value value;
    Keychain keychain;
    bool menuBarApp;
    Work work;
    Ending ending;
};

// Tested in this order; the first flag that is present (with its value, where it needs
// one) decides the run.
constexpr std::array<Row, 30> rows{{
    {"--crash-now", Mode::CrashNow, Value::OptionalPath, Keychain::On, false, Work::Sync,
     Ending::Abnormal},
    {"--screen-access-probe", Mode::ScreenAccessProbe, Value::None, Keychain::On, false, Work::Sync,
     Ending::ZeroOrOne},
    {"--opengl-renderer-probe", Mode::OpenGLRendererProbe, Value::None, Keychain::On, false,
     Work::Sync, Ending::ZeroOrOne},
    {"--workflow-selftest", Mode::WorkflowSelfTest, Value::None, Keychain::On, false, Work::Task,
     Ending::ZeroOrOne},
    {"--update-selftest-done", Mode::UpdateSelfTestDone, Value::Required, Keychain::On, false,
     Work::Sync, Ending::Callee},
    {"--update-selftest", Mode::UpdateSelfTest, Value::TwoRequired, Keychain::On, true, Work::Task,
     Ending::Callee},
    {"--routines-selftest", Mode::RoutinesSelfTest, Value::Words, Keychain::OffUnlessLive, false,
     Work::Task, Ending::ZeroOrOne},
    {"--reports-selftest", Mode::ReportsSelfTest, Value::None, Keychain::Off, false, Work::Task,
     Ending::ZeroOrOne},
    {"--account-selftest", Mode::AccountSelfTest, Value::None, Keychain::Off, false, Work::Task,
     Ending::Callee},
    // The audio diagnostics end with 1 only when nothing could be measured at all.
    {"--audio-test", Mode::AudioTest, Value::None, Keychain::On, false, Work::Sync,
     Ending::ZeroOrOne},
    {"--audio-latency", Mode::AudioLatency, Value::None, Keychain::On, false, Work::Sync,
     Ending::ZeroOrOne},
    {"--wake-test", Mode::WakeTest, Value::Words, Keychain::Off, false, Work::Task,
     Ending::AlwaysZero},
    {"--pointer-test", Mode::PointerTest, Value::None, Keychain::On, true, Work::Task,
     Ending::ZeroOrOne},
    {"--cursor-glow-test", Mode::CursorGlowTest, Value::None, Keychain::On, true, Work::Task,
     Ending::ZeroOrOne},
    // A picture that could not be written fails the run.
    {"--render-previews", Mode::RenderPreviews, Value::Required, Keychain::Off, true, Work::Sync,
     Ending::ZeroOrOne},
    {"--automations-selftest", Mode::AutomationsSelfTest, Value::None, Keychain::On, false,
     Work::Sync, Ending::ZeroOrOne},
    {"--computer-selftest", Mode::ComputerSelfTest, Value::None, Keychain::Off, false, Work::Task,
     Ending::ZeroOrOne},
    {"--speed-benchmark", Mode::SpeedBenchmark, Value::Words, Keychain::On, true, Work::Task,
     Ending::ZeroOrOne},
    {"--places-selftest", Mode::PlacesSelfTest, Value::Words, Keychain::OffUnlessModel, true,
     Work::Task, Ending::ZeroOrOne},
    {"--reliability-selftest", Mode::ReliabilitySelfTest, Value::None, Keychain::Off, true,
     Work::Task, Ending::ZeroOrOne},
    {"--prompt-selftest", Mode::PromptSelfTest, Value::None, Keychain::Off, false, Work::Sync,
     Ending::ZeroOrOne},
    {"--onboarding-selftest", Mode::OnboardingSelfTest, Value::None, Keychain::Off, false,
     Work::Sync, Ending::ZeroOrOne},
    {"--render-chimes", Mode::RenderChimes, Value::Required, Keychain::On, false, Work::Sync,
     Ending::ZeroOrOne},
    {"--island-click-test", Mode::IslandClickTest, Value::None, Keychain::Off, true, Work::Task,
     Ending::ZeroOrOne},
    {"--island-passthrough-test", Mode::IslandPassThroughTest, Value::None, Keychain::Off, true,
     Work::Task, Ending::ZeroOrOne},
    {"--new-user", Mode::NewUser, Value::None, Keychain::On, true, Work::Task, Ending::Callee},
    {"--capture-screen", Mode::CaptureScreen, Value::Required, Keychain::On, true, Work::Task,
     Ending::ZeroOrOne},
    // A shot that could not be taken or saved fails the run.
    {"--tour-snapshots", Mode::TourSnapshots, Value::Required, Keychain::On, true, Work::Task,
     Ending::ZeroOrOne},
    // A picture that could not be written fails the renderer's run.
    {"--render-onboarding", Mode::RenderOnboarding, Value::Required, Keychain::Off, true,
     Work::Sync, Ending::ZeroOrOne},
    // A copy that is still there when it is over fails the run.
    {"--quit", Mode::Quit, Value::None, Keychain::On, false, Work::Sync, Ending::ZeroOrOne},
}};

// The argument right after the first occurrence of `flag`, if any.
std::optional<QString> valueAfter(const QStringList& args, const QString& flag) {
    const qsizetype at = args.indexOf(flag);
    if (at < 0 || at + 1 >= args.size()) return std::nullopt;
    return args.at(at + 1);
}

// A feed address must parse as an absolute address (scheme included).
bool isAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

bool isTestRun(const QStringList& arguments) {
    // The program's own path is not an argument: a binary that happens to be called
    // "something-test" must not silence problem reports.
    const QStringList args = arguments.mid(1);
    if (args.contains(QStringLiteral("--reports-selftest"))) return false;
    static const QStringList named = {
        QStringLiteral("--speed-benchmark"), QStringLiteral("--tour-snapshots"),
        QStringLiteral("--capture-screen"), QStringLiteral("--screen-access-probe"),
        QStringLiteral("--opengl-renderer-probe")};
    for (const QString& a : args) {
        // A URL command is input from outside, never a flag: "ixo://simulate?text=x-test"
        // must not make a test run (test runs let "simulate" act).
        if (a.startsWith(QStringLiteral("ixo:"), Qt::CaseInsensitive)) continue;
        if (a.endsWith(QStringLiteral("-selftest")) || a.endsWith(QStringLiteral("-test")) ||
            a.startsWith(QStringLiteral("--render")) || a.startsWith(QStringLiteral("--audio")) ||
            named.contains(a))
            return true;
    }
    return false;
}

Selection select(const QStringList& arguments) {
    const QStringList args = arguments.mid(1);
    Selection s;
    s.testRun = isTestRun(arguments);
    s.onboarding = args.contains(QStringLiteral("--onboarding"));
    // The keychain goes off only for a mode that runs: a renderer flag without its folder
    // falls through to the normal application, which uses the user's keychain as always.

    for (const Row& row : rows) {
        const QString flag = QString::fromLatin1(row.flag);
        const qsizetype at = args.indexOf(flag);
        if (at < 0) continue;
        const QStringList values = args.mid(at + 1);
        switch (row.value) {
        case Value::Required:
            if (values.isEmpty()) continue;
            s.value = values.first();
            break;
        case Value::TwoRequired:
            if (values.size() < 2 || !isAddress(values.first())) continue;
            s.value = values.at(0);
            s.secondValue = values.at(1);
            break;
        case Value::OptionalPath:
            if (!values.isEmpty()) s.value = values.first();
            break;
        case Value::None:
        case Value::Words:
            break;
        }
        s.mode = row.mode;
        s.flag = flag;
        s.values = values;
        s.menuBarApp = row.menuBarApp;
        s.work = row.work;
        s.ending = row.ending;
        switch (row.keychain) {
        case Keychain::On:
            break;
        case Keychain::Off:
            s.keychainOff = true;
            break;
        case Keychain::OffUnlessLive:
            s.keychainOff = s.keychainOff || !values.contains(QStringLiteral("live"));
            break;
        case Keychain::OffUnlessModel:
            s.keychainOff = s.keychainOff || !values.contains(QStringLiteral("model"));
            break;
        }
        if (row.mode == Mode::UpdateSelfTest)
            s.updateFolder = valueAfter(args, QStringLiteral("--update-folder"));
        if (row.mode == Mode::AudioLatency) s.outPath = valueAfter(args, QStringLiteral("--out"));
        if (row.mode == Mode::PointerTest) s.hold = args.contains(QStringLiteral("hold"));
        if (row.mode == Mode::PlacesSelfTest) {
            s.live = values.contains(QStringLiteral("live"));
            s.model = values.contains(QStringLiteral("model"));
        }
        return s;
    }
    return s;
}

} // namespace ixo::CommandLine

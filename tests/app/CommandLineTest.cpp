// The command-line table: which run a list of arguments selects and what it switches.
#include "selftest/CommandLine.h"

#include <gtest/gtest.h>

using namespace ixo;
using CommandLine::Ending;
using CommandLine::Mode;
using CommandLine::Work;

namespace {

QStringList argv(std::initializer_list<const char*> args) {
    QStringList list{QStringLiteral("/usr/bin/ixo")};
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return list;
}

struct Case {
    const char* name;
    QStringList args;
    Mode mode;
    bool testRun;
    bool keychainOff;
};

} // namespace

TEST(CommandLineTest, SelectsModesAndSwitchesAsTheTableSays) {
    const std::vector<Case> cases = {
        {"no arguments: the application", argv({}), Mode::Normal, false, false},
        {"--onboarding is no mode", argv({"--onboarding"}), Mode::Normal, false, false},
        {"reports self-test wins over other test flags for the test-run switch",
         argv({"--reports-selftest", "--wake-test"}), Mode::ReportsSelfTest, false, true},
        {"reports self-test anywhere keeps reports on",
         argv({"--audio-test", "--reports-selftest"}), Mode::ReportsSelfTest, false, true},
        {"speed benchmark is a test run", argv({"--speed-benchmark"}), Mode::SpeedBenchmark, true,
         false},
        {"capture screen is a test run", argv({"--capture-screen", "/tmp/s.jpg"}),
         Mode::CaptureScreen, true, false},
        {"new user is not a test run", argv({"--new-user"}), Mode::NewUser, false, false},
        {"update done is not a test run", argv({"--update-selftest-done", "/tmp/m"}),
         Mode::UpdateSelfTestDone, false, false},
        {"routines self-test with live keeps the keychain", argv({"--routines-selftest", "live"}),
         Mode::RoutinesSelfTest, true, false},
        {"routines self-test alone turns it off", argv({"--routines-selftest"}),
         Mode::RoutinesSelfTest, true, true},
        {"places self-test with live turns it off", argv({"--places-selftest", "live"}),
         Mode::PlacesSelfTest, true, true},
        {"places self-test with model keeps it", argv({"--places-selftest", "model"}),
         Mode::PlacesSelfTest, true, false},
        {"live before the flag does not count", argv({"live", "--routines-selftest"}),
         Mode::RoutinesSelfTest, true, true},
        {"render previews without a folder: normal run, keychain kept", argv({"--render-previews"}),
         Mode::Normal, true, false},
        {"an earlier mode with render previews keeps the keychain",
         argv({"--audio-test", "--render-previews", "/tmp/out"}), Mode::AudioTest, true, false},
        {"render previews with a folder", argv({"--render-previews", "/tmp/out"}),
         Mode::RenderPreviews, true, true},
        {"render onboarding without a folder: normal run, keychain kept",
         argv({"--render-onboarding"}), Mode::Normal, true, false},
        {"render onboarding with a folder", argv({"--render-onboarding", "/tmp/out"}),
         Mode::RenderOnboarding, true, true},
        {"update self-test with one value falls through",
         argv({"--update-selftest", "http://127.0.0.1/feed.json"}), Mode::Normal, true, false},
        {"update self-test with a feed that is no address falls through",
         argv({"--update-selftest", "not an address", "/tmp/m", "--audio-test"}), Mode::AudioTest,
         true, false},
        {"update self-test with both values",
         argv({"--update-selftest", "http://127.0.0.1/f", "/tmp/m"}), Mode::UpdateSelfTest, true,
         false},
        {"earlier row wins", argv({"--automations-selftest", "--workflow-selftest"}),
         Mode::WorkflowSelfTest, true, false},
        {"crash trigger comes first", argv({"--wake-test", "--crash-now"}), Mode::CrashNow, true,
         false},
        {"a value is simply the argument after the flag",
         argv({"--render-chimes", "--render-onboarding", "/tmp/o"}), Mode::RenderChimes, true,
         false},
        {"a flag is matched whole", argv({"--wake-test-extra"}), Mode::Normal, false, false},
        {"a render prefix marks a test run", argv({"--render-anything"}), Mode::Normal, true,
         false},
        {"an audio prefix marks a test run", argv({"--audio-whatever"}), Mode::Normal, true, false},
        {"the screen access probe", argv({"--screen-access-probe"}), Mode::ScreenAccessProbe, true,
         false},
        {"the OpenGL renderer probe", argv({"--opengl-renderer-probe"}), Mode::OpenGLRendererProbe,
         true, false},
        {"a URL command is no flag", argv({"ixo://simulate?text=hi-test"}), Mode::Normal, false,
         false},
        {"quit is no test run", argv({"--quit"}), Mode::Quit, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = CommandLine::select(c.args);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.testRun, c.testRun);
        EXPECT_EQ(s.keychainOff, c.keychainOff);
    }
}

TEST(CommandLineTest, ModesGetTheirValuesAndRunRules) {
    auto s = CommandLine::select(argv({"--out", "/tmp/lat.txt", "--audio-latency"}));
    EXPECT_EQ(s.mode, Mode::AudioLatency);
    EXPECT_EQ(s.outPath, QStringLiteral("/tmp/lat.txt"));
    EXPECT_EQ(s.work, Work::Sync);
    // Nothing measured is a failure.
    EXPECT_EQ(s.ending, Ending::ZeroOrOne);
    EXPECT_EQ(CommandLine::select(argv({"--audio-test"})).ending, Ending::ZeroOrOne);
    EXPECT_EQ(CommandLine::select(argv({"--audio-latency", "--out"})).outPath, std::nullopt);

    s = CommandLine::select(
        argv({"--update-selftest", "http://h/f", "/tmp/m", "x", "--update-folder", "/opt/x"}));
    EXPECT_EQ(s.value, QStringLiteral("http://h/f"));
    EXPECT_EQ(s.secondValue, QStringLiteral("/tmp/m"));
    EXPECT_EQ(s.updateFolder, QStringLiteral("/opt/x"));
    EXPECT_TRUE(s.menuBarApp);
    EXPECT_EQ(s.ending, Ending::Callee);

    s = CommandLine::select(argv({"hold", "--pointer-test"}));
    EXPECT_TRUE(s.hold);
    EXPECT_EQ(s.work, Work::Task);

    s = CommandLine::select(argv({"--places-selftest", "model", "live"}));
    EXPECT_TRUE(s.live);
    EXPECT_TRUE(s.model);

    s = CommandLine::select(argv({"--wake-test", "hey", "ixo"}));
    EXPECT_EQ(s.values, (QStringList{"hey", "ixo"}));
    EXPECT_FALSE(s.menuBarApp);

    s = CommandLine::select(argv({"--crash-now", "/tmp/err.txt"}));
    EXPECT_EQ(s.value, QStringLiteral("/tmp/err.txt"));
    EXPECT_EQ(s.ending, Ending::Abnormal);

    // Signed out or a failed write-up is a failed run.
    s = CommandLine::select(argv({"--workflow-selftest"}));
    EXPECT_EQ(s.work, Work::Task);
    EXPECT_EQ(s.ending, Ending::ZeroOrOne);
    EXPECT_FALSE(s.keychainOff);

    // A picture that could not be written fails the renderer's run.
    s = CommandLine::select(argv({"--render-previews", "/tmp/out"}));
    EXPECT_EQ(s.value, QStringLiteral("/tmp/out"));
    EXPECT_EQ(s.work, Work::Sync);
    EXPECT_EQ(s.ending, Ending::ZeroOrOne);

    // A shot that could not be taken or saved fails the run.
    s = CommandLine::select(argv({"--tour-snapshots", "/tmp/shots"}));
    EXPECT_EQ(s.value, QStringLiteral("/tmp/shots"));
    EXPECT_EQ(s.work, Work::Task);
    EXPECT_EQ(s.ending, Ending::ZeroOrOne);

    s = CommandLine::select(argv({"--onboarding"}));
    EXPECT_TRUE(s.onboarding);
    EXPECT_TRUE(s.menuBarApp);
    EXPECT_EQ(s.ending, Ending::Application);

    // A tour picture that could not be written fails the run.
    s = CommandLine::select(argv({"--render-onboarding", "/tmp/tour"}));
    EXPECT_EQ(s.value, QStringLiteral("/tmp/tour"));
    EXPECT_EQ(s.work, Work::Sync);
    EXPECT_EQ(s.ending, Ending::ZeroOrOne);
}

TEST(CommandLineTest, TheProgramPathIsNotAnArgument) {
    EXPECT_FALSE(CommandLine::isTestRun({QStringLiteral("/opt/ixo-selftest")}));
    EXPECT_EQ(CommandLine::select({QStringLiteral("--wake-test")}).mode, Mode::Normal);
}

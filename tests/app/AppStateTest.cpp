// The shared conversation state: the voice-activity tracker on virtual time, reset(), phase
// equality, the once-only confirmation answer and the change signals.
#include "assistant/AppState.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace ixo {
// Readable failures for phases.
void PrintTo(const Phase& phase, std::ostream* os) {
    *os << phase.toString().toStdString();
}
} // namespace ixo

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

// Records the name of every change signal of an AppState, in the order they fire. It finds
// them through the properties' NOTIFY signals, so a property wired to the wrong signal (or
// to none) shows up too.
class ChangeLog : public QObject {
    Q_OBJECT
public:
    explicit ChangeLog(AppState& state) {
        const QMetaObject* meta = state.metaObject();
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("record()"));
        std::set<int> connected;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.hasNotifySignal()) continue;
            // Two QML properties share confirmationChanged; count each signal once.
            if (!connected.insert(property.notifySignalIndex()).second) continue;
            connect(&state, property.notifySignal(), this, slot);
        }
    }

    std::vector<std::string> names;

private Q_SLOTS:
    void record() {
        names.push_back(sender()->metaObject()->method(senderSignalIndex()).name().toStdString());
    }
};

// One microphone report of a script: at `at` seconds after the script starts, with `muted`
// set as given, the level is written.
struct MicReport {
    double at;
    float level;
    bool muted = false;
};

struct TrackerCase {
    const char* name;
    std::vector<MicReport> script;
    // micVoice after each report.
    std::vector<bool> voice;
};

// Scripts start well away from time zero: hold times that are exactly at their limit must
// stay exact however long the process has been running.
constexpr auto scriptStart = std::chrono::milliseconds(12'340);

// Voice turned on by t = 0.1 s in the scripts below.
const std::vector<MicReport> voiceOn = {{0.0, 0.9f}, {0.1, 0.9f}};

std::vector<MicReport> after(std::vector<MicReport> prefix, const std::vector<MicReport>& rest) {
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    return prefix;
}

std::vector<bool> afterOn(const std::vector<bool>& rest) {
    std::vector<bool> voice = {false, true};
    voice.insert(voice.end(), rest.begin(), rest.end());
    return voice;
}

const TrackerCase trackerCases[] = {
    {"OneLoudReportIsNotEnough", {{0.0, 0.9f}}, {false}},
    {"SecondLoudReportAfterHoldTurnsOn", {{0.0, 0.5f}, {0.1, 0.5f}}, {false, true}},
    {"LoudHoldOfExactlyEightyMsDoesNotSwitch",
     {{0.0, 0.9f}, {0.08, 0.9f}, {0.081, 0.9f}},
     {false, false, true}},
    {"ExactlyLoudThresholdNeverStartsLoudHold",
     {{0.0, 0.42f}, {1.0, 0.42f}, {1.05, 0.43f}, {1.1, 0.43f}, {1.14, 0.43f}},
     {false, false, false, false, true}},
    {"MiddleBandDoesNotBreakLoudHold",
     {{0.0, 0.9f}, {0.05, 0.35f}, {0.1, 0.9f}},
     {false, false, true}},
    {"QuietReportRestartsLoudHold",
     {{0.0, 0.9f}, {0.05, 0.9f}, {0.06, 0.1f}, {0.1, 0.9f}, {0.15, 0.9f}, {0.19, 0.9f}},
     {false, false, false, false, false, true}},
    {"QuietHoldOfExactlyHalfSecondDoesNotSwitch",
     after(voiceOn, {{0.2, 0.0f}, {0.7, 0.0f}, {0.701, 0.0f}}), afterOn({true, true, false})},
    {"MiddleBandKeepsVoiceOn", after(voiceOn, {{0.2, 0.35f}, {5.0, 0.32f}}), afterOn({true, true})},
    {"ExactlyQuietThresholdNeverStartsQuietHold",
     after(voiceOn, {{0.2, 0.32f}, {0.6, 0.31f}, {1.0, 0.31f}, {1.11, 0.31f}}),
     afterOn({true, true, true, false})},
    {"MiddleBandDoesNotBreakQuietHold", after(voiceOn, {{0.2, 0.1f}, {0.5, 0.4f}, {0.71, 0.1f}}),
     afterOn({true, true, false})},
    {"LoudReportRestartsQuietHold",
     after(voiceOn, {{0.2, 0.1f}, {0.5, 0.9f}, {0.6, 0.1f}, {1.0, 0.1f}, {1.11, 0.1f}}),
     afterOn({true, true, true, true, false})},
    {"MutingClearsVoiceAtOnceWhateverTheLevel", after(voiceOn, {{0.11, 0.9f, true}}),
     afterOn({false})},
    {"MutedQuietReportClearsVoiceAtOnce", after(voiceOn, {{0.11, 0.0f, true}}), afterOn({false})},
    {"MutedMiddleBandReportClearsVoiceAtOnce", after(voiceOn, {{0.11, 0.35f, true}}),
     afterOn({false})},
    {"MutedNeverTurnsOn",
     {{0.0, 1.0f, true}, {0.1, 1.0f, true}, {5.0, 1.0f, true}},
     {false, false, false}},
    {"UnmutingStartsAFreshLoudHold",
     {{0.0, 0.9f, true}, {1.0, 0.9f, true}, {1.05, 0.9f}, {1.1, 0.9f}, {1.14, 0.9f}},
     {false, false, false, false, true}},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const TrackerCase& c, std::ostream* os) {
    *os << c.name;
}

class TrackerTest : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(TrackerTest, MicVoiceFollowsScript) {
    const TrackerCase& c = GetParam();
    ASSERT_EQ(c.script.size(), c.voice.size());
    VirtualClock clock;
    clock.advance(scriptStart);
    AppState state;
    ChangeLog log(state);

    int flips = 0;
    bool previous = false;
    for (std::size_t i = 0; i < c.script.size(); ++i) {
        const MicReport& report = c.script[i];
        // Whole milliseconds, so the steps land on the exact times the rows name.
        const auto target = scriptStart + std::chrono::milliseconds(std::llround(report.at * 1000));
        clock.advance(target - clock.monotonicNow());
        state.setMuted(report.muted);
        state.setMicLevel(report.level);
        EXPECT_EQ(state.micVoice(), c.voice[i])
            << "after report " << i << " at " << report.at << " s, level " << report.level;
        flips += c.voice[i] != previous;
        previous = c.voice[i];
    }

    // micVoice is written only when it changes: one signal per flip, none for repeats.
    const auto voiceSignals = std::count(log.names.begin(), log.names.end(), "micVoiceChanged");
    EXPECT_EQ(voiceSignals, flips);
}

INSTANTIATE_TEST_SUITE_P(AppState, TrackerTest, ::testing::ValuesIn(trackerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A state with every field away from its initial value and voice heard on the microphone.
class AppStateTest : public ::testing::Test {
protected:
    void makeEverythingBusy() {
        state.setMicLevel(0.9f);
        clock.advance(seconds(0.1));
        state.setMicLevel(0.9f);
        ASSERT_TRUE(state.micVoice());
        state.setVisible(true);
        state.setPhase(Phase::error("Lost the connection"));
        state.setOutputLevel(0.6f);
        state.setUserSpeaking(true);
        state.setTaskActive(true);
        state.setConfirmation(ConfirmationRequest("Send it?", [](bool) {}));
        state.setTyping(true);
        state.setRecording(true);
        state.setAutomation(QStringLiteral("Morning news"));
        state.setTour(true);
        state.setTourTucked(true);
    }

    VirtualClock clock;
    AppState state;
};

TEST_F(AppStateTest, StartsAtRest) {
    EXPECT_FALSE(state.visible());
    EXPECT_EQ(state.phase(), Phase::idle());
    EXPECT_EQ(state.micLevel(), 0.0f);
    EXPECT_EQ(state.outputLevel(), 0.0f);
    EXPECT_FALSE(state.micVoice());
    EXPECT_FALSE(state.userSpeaking());
    EXPECT_FALSE(state.taskActive());
    EXPECT_FALSE(state.confirmation().has_value());
    EXPECT_FALSE(state.typing());
    EXPECT_FALSE(state.muted());
    EXPECT_FALSE(state.recording());
    EXPECT_FALSE(state.automation().has_value());
    EXPECT_FALSE(state.tour());
    EXPECT_FALSE(state.tourTucked());
}

TEST_F(AppStateTest, ResetRestsTheConversationInOrderAndKeepsIslandAutomationAndTour) {
    makeEverythingBusy();
    ChangeLog log(state);
    state.reset();

    EXPECT_EQ(state.phase(), Phase::idle());
    EXPECT_EQ(state.micLevel(), 0.0f);
    EXPECT_EQ(state.outputLevel(), 0.0f);
    EXPECT_FALSE(state.micVoice());
    EXPECT_FALSE(state.userSpeaking());
    EXPECT_FALSE(state.taskActive());
    EXPECT_FALSE(state.confirmation().has_value());
    EXPECT_FALSE(state.typing());
    EXPECT_FALSE(state.recording());

    EXPECT_TRUE(state.visible());
    EXPECT_EQ(state.automation(), std::optional<QString>(QStringLiteral("Morning news")));
    EXPECT_TRUE(state.tour());
    EXPECT_TRUE(state.tourTucked());

    // Listeners see the fields come to rest in this order, one signal each.
    const std::vector<std::string> expected = {
        "phaseChanged",  "userSpeakingChanged", "taskActiveChanged", "confirmationChanged",
        "typingChanged", "recordingChanged",    "micVoiceChanged"};
    EXPECT_EQ(log.names, expected);
}

TEST_F(AppStateTest, ResetWhileMutedClearsVoiceThroughTheTrackerThenUnmutes) {
    makeEverythingBusy();
    state.setMuted(true);
    ChangeLog log(state);
    state.reset();

    EXPECT_FALSE(state.micVoice());
    EXPECT_FALSE(state.muted());
    // The level write runs the tracker while still muted, so voice goes off right after the
    // phase, before the rest.
    ASSERT_GE(log.names.size(), 2u);
    EXPECT_EQ(log.names[1], "micVoiceChanged");
    EXPECT_EQ(std::count(log.names.begin(), log.names.end(), "micVoiceChanged"), 1);
    EXPECT_EQ(std::count(log.names.begin(), log.names.end(), "mutedChanged"), 1);
}

TEST_F(AppStateTest, ResetDropsAHalfFinishedLoudStretch) {
    state.setMicLevel(0.9f);
    clock.advance(seconds(0.05));
    state.reset();
    clock.advance(seconds(0.05));
    // Without reset, this report would end a 0.1 s loud stretch and turn voice on.
    state.setMicLevel(0.9f);
    EXPECT_FALSE(state.micVoice());
    clock.advance(seconds(0.09));
    state.setMicLevel(0.9f);
    EXPECT_TRUE(state.micVoice());
}

TEST(PhaseTest, EqualOnlyForSameKindAndErrorMessage) {
    struct Pair {
        Phase a;
        Phase b;
        bool equal;
    };
    const Pair pairs[] = {
        {Phase(), Phase::idle(), true},
        {Phase::thinking(), Phase::thinking(), true},
        {Phase::thinking(), Phase::acting(), false},
        {Phase::listening(), Phase::speaking(), false},
        {Phase::error("No network"), Phase::error("No network"), true},
        {Phase::error("No network"), Phase::error("Microphone unavailable"), false},
        {Phase::error(""), Phase::idle(), false},
        {Phase::error("connecting"), Phase::connecting(), false},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.a == p.b, p.equal)
            << p.a.toString().toStdString() << " vs " << p.b.toString().toStdString();
        EXPECT_EQ(p.b == p.a, p.equal);
    }
}

TEST(ConfirmationTest, AnswerReachesTheRequesterOnceAcrossCopies) {
    VirtualClock clock;
    AppState state;
    std::vector<bool> answers;
    // The requester's resolve clears the pending question first, then hands over the answer,
    // so the copy being resolved is destroyed inside its own callback.
    state.setConfirmation(ConfirmationRequest("Delete the file?", [&](bool yes) {
        state.setConfirmation(std::nullopt);
        answers.push_back(yes);
    }));
    const ConfirmationRequest islandCopy = *state.confirmation();
    EXPECT_FALSE(islandCopy.isResolved());

    state.confirmation()->resolve(true);
    islandCopy.resolve(false);
    islandCopy.resolve(true);

    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(islandCopy.isResolved());
    EXPECT_FALSE(state.confirmation().has_value());
}

TEST(ConfirmationTest, RequesterMayDropTheLastCopyWhileAnswering) {
    VirtualClock clock;
    AppState state;
    std::vector<bool> answers;
    // Only the shared state holds the request, so clearing it frees the request while its
    // callback is still running.
    state.setConfirmation(ConfirmationRequest("Delete the file?", [&](bool yes) {
        state.setConfirmation(std::nullopt);
        answers.push_back(yes);
    }));
    state.confirmation()->resolve(false);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(state.confirmation().has_value());
}

TEST(ConfirmationTest, ResolvingAgainFromInsideTheCallbackIsIgnored) {
    std::vector<bool> answers;
    std::optional<ConfirmationRequest> request;
    request.emplace("Pay now?", [&](bool yes) {
        answers.push_back(yes);
        request->resolve(!yes);
    });
    request->resolve(false);
    EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST(ConfirmationTest, EachRequestHasItsOwnIdAndCopiesShareIt) {
    const ConfirmationRequest a("Send it?", [](bool) {});
    const ConfirmationRequest b("Send it?", [](bool) {});
    const ConfirmationRequest copy = a;
    EXPECT_FALSE(a.id().isNull());
    EXPECT_NE(a.id(), b.id());
    EXPECT_FALSE(a == b);
    EXPECT_EQ(copy.id(), a.id());
    EXPECT_TRUE(copy == a);
}

// Each published field: writing `first` fires its signal once, writing it again fires
// nothing, writing `second` fires once more, writing that again nothing; no other field's
// signal fires along the way.
struct ChangeCase {
    const char* name;
    const char* signal;
    std::function<void(AppState&)> first;
    std::function<void(AppState&)> second;
};

const ConfirmationRequest askSend("Send it?", [](bool) {});
const ConfirmationRequest askSendAgain("Send it?", [](bool) {});

const ChangeCase changeCases[] = {
    {"Visible", "visibleChanged", [](AppState& s) { s.setVisible(true); },
     [](AppState& s) { s.setVisible(false); }},
    {"PhaseKind", "phaseChanged", [](AppState& s) { s.setPhase(Phase::thinking()); },
     [](AppState& s) { s.setPhase(Phase::speaking()); }},
    {"PhaseErrorMessage", "phaseChanged", [](AppState& s) { s.setPhase(Phase::error("A")); },
     [](AppState& s) { s.setPhase(Phase::error("B")); }},
    {"UserSpeaking", "userSpeakingChanged", [](AppState& s) { s.setUserSpeaking(true); },
     [](AppState& s) { s.setUserSpeaking(false); }},
    {"TaskActive", "taskActiveChanged", [](AppState& s) { s.setTaskActive(true); },
     [](AppState& s) { s.setTaskActive(false); }},
    // A copy of the pending request is the same question; a new one with the same words is not.
    {"ConfirmationById", "confirmationChanged", [](AppState& s) { s.setConfirmation(askSend); },
     [](AppState& s) { s.setConfirmation(askSendAgain); }},
    {"ConfirmationCleared", "confirmationChanged", [](AppState& s) { s.setConfirmation(askSend); },
     [](AppState& s) { s.setConfirmation(std::nullopt); }},
    {"Typing", "typingChanged", [](AppState& s) { s.setTyping(true); },
     [](AppState& s) { s.setTyping(false); }},
    {"Muted", "mutedChanged", [](AppState& s) { s.setMuted(true); },
     [](AppState& s) { s.setMuted(false); }},
    {"Recording", "recordingChanged", [](AppState& s) { s.setRecording(true); },
     [](AppState& s) { s.setRecording(false); }},
    {"Automation", "automationChanged",
     [](AppState& s) { s.setAutomation(QStringLiteral("Morning news")); },
     [](AppState& s) { s.setAutomation(QStringLiteral("Backup")); }},
    // An empty name is still a running automation, distinct from none.
    {"AutomationEmptyNameIsNotNone", "automationChanged",
     [](AppState& s) { s.setAutomation(QString()); },
     [](AppState& s) { s.setAutomation(std::nullopt); }},
    {"Tour", "tourChanged", [](AppState& s) { s.setTour(true); },
     [](AppState& s) { s.setTour(false); }},
    {"TourTucked", "tourTuckedChanged", [](AppState& s) { s.setTourTucked(true); },
     [](AppState& s) { s.setTourTucked(false); }},
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeSignalTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeSignalTest, FiresOncePerRealChange) {
    const ChangeCase& c = GetParam();
    VirtualClock clock;
    AppState state;
    ChangeLog log(state);
    using Names = std::vector<std::string>;

    c.first(state);
    EXPECT_EQ(log.names, Names{c.signal});
    c.first(state);
    EXPECT_EQ(log.names, Names{c.signal}) << "same value written again";
    c.second(state);
    EXPECT_EQ(log.names, (Names{c.signal, c.signal}));
    c.second(state);
    EXPECT_EQ(log.names, (Names{c.signal, c.signal})) << "same value written again";
}

INSTANTIATE_TEST_SUITE_P(AppState, ChangeSignalTest, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStateTest, LevelWritesSendNoSignals) {
    ChangeLog log(state);
    for (int i = 0; i < 50; ++i) {
        state.setOutputLevel(float(i % 10) / 10);
        state.setMicLevel(0.2f);
        clock.advance(seconds(0.02));
    }
    EXPECT_EQ(state.outputLevel(), 0.9f);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(AppStateTest, QmlPropertiesMirrorTheirSources) {
    EXPECT_EQ(state.property("automation").toString(), QString());
    EXPECT_FALSE(state.property("hasConfirmation").toBool());
    state.setAutomation(QStringLiteral("Morning news"));
    state.setConfirmation(ConfirmationRequest("Send it?", [](bool) {}));
    state.setPhase(Phase::error("No network"));

    EXPECT_EQ(state.property("automation").toString(), QStringLiteral("Morning news"));
    EXPECT_TRUE(state.property("hasConfirmation").toBool());
    EXPECT_EQ(state.property("confirmationMessage").toString(), QStringLiteral("Send it?"));
    EXPECT_EQ(state.property("phase").value<Phase>(), Phase::error("No network"));
}

} // namespace

#include "AppStateTest.moc"

// Whether the press that answered a question was the user's own: a table of what the desktop's
// watch and the ledger of the program's own input saw around an answer, on virtual time.
#include "agent/PressWitness.h"
#include "platform/PostedEventLedger.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {

void PrintTo(PressWitness::Verdict verdict, std::ostream* out) {
    switch (verdict) {
    case PressWitness::Verdict::user:
        *out << "user";
        return;
    case PressWitness::Verdict::posted:
        *out << "posted";
        return;
    case PressWitness::Verdict::ixoActing:
        *out << "ixoActing";
        return;
    }
}

namespace {

using Kind = InputEvent::Kind;
using Watch = test::ScriptedInputWatch;

// One thing that happened around the answer, `at` seconds from the answer (negative: before).
struct Step {
    enum What {
        userClick,
        userKey,
        userScroll,
        agentClick,
        agentKey,
        scriptedClick,
        agentMove,
        // The program's acts that post no input: a press through the accessibility service,
        // and a script's run that starts and ends.
        agentAccessibilityPress,
        scriptStarts,
        scriptEnds,
    };
    What what;
    double at;
};

using Verdict = PressWitness::Verdict;
constexpr Verdict user = Verdict::user;
constexpr Verdict posted = Verdict::posted;
constexpr Verdict acting = Verdict::ixoActing;

struct Case {
    const char* name;
    std::vector<Step> steps;
    bool watchAvailable;
    Verdict verdict;
    // When the question was put, in seconds from the answer.
    double asked = -10;
};

class PressWitnessTest : public ::testing::Test {
protected:
    void play(const Step& step) {
        using Hand = Watch::Hand;
        switch (step.what) {
        case Step::userClick:
            watch->press(Kind::mouseDown, Hand::user);
            break;
        case Step::userKey:
            watch->press(Kind::keyDown, Hand::user);
            break;
        case Step::userScroll:
            watch->send(Watch::event(Kind::scroll));
            break;
        case Step::agentClick:
            watch->press(Kind::mouseDown, Hand::ours, ledger.get());
            break;
        case Step::agentKey:
            watch->press(Kind::keyDown, Hand::ours, ledger.get());
            break;
        case Step::scriptedClick:
            watch->press(Kind::mouseDown, Hand::scripted);
            break;
        case Step::agentMove:
            // Recorded before it is posted; the watch reads it back later, or never.
            ledger->record(PostedEventLedger::Kind::pointerMotion, 0);
            break;
        case Step::agentAccessibilityPress:
            ledger->noteAction();
            break;
        case Step::scriptStarts:
            script = ledger->actionUnderWay();
            break;
        case Step::scriptEnds:
            script.reset();
            break;
        }
    }

    // Plays the steps before the answer, answers, plays the rest during the settle, and
    // returns what the witness said.
    std::optional<Verdict> run(const Case& c) {
        watch->available = c.watchAvailable;
        PressWitness witness(watch, ledger);
        const std::shared_ptr<void> held = witness.hold();
        EXPECT_EQ(witness.watching(), c.watchAvailable);
        // Whatever came long before the question.
        clock.advance(seconds(60));
        double now = -20;
        std::optional<Verdict> said;
        bool answered = false;
        bool put = false;
        Clock::Duration asked{};
        const auto putAt = [&](double at) {
            if (put || at < c.asked) return;
            clock.advance(seconds(c.asked - now));
            now = c.asked;
            asked = Clock::instance().monotonicNow();
            put = true;
        };
        for (const Step& step : c.steps) {
            putAt(step.at);
            if (!answered && step.at > 0) {
                clock.advance(seconds(0 - now));
                now = 0;
                witness.judge(asked, [&](Verdict verdict) { said = verdict; });
                answered = true;
            }
            clock.advance(seconds(step.at - now));
            now = step.at;
            play(step);
        }
        putAt(0);
        if (!answered) {
            clock.advance(seconds(0 - now));
            now = 0;
            witness.judge(asked, [&](Verdict verdict) { said = verdict; });
        }
        EXPECT_FALSE(said.has_value()) << "judged inside the call or before the settle";
        clock.advance(PressWitness::settle - seconds(now));
        return said;
    }

    test::VirtualClock clock;
    std::shared_ptr<Watch> watch = std::make_shared<Watch>();
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::shared_ptr<void> script;
};

TEST_F(PressWitnessTest, OnlyTheUsersOwnPressAnswers) {
    const Case cases[] = {
        {"the user's click just before", {{Step::userClick, -0.02}}, true, user},
        {"the user's key just before", {{Step::userKey, -0.01}}, true, user},
        {"the user's click while the agent worked before the question",
         {{Step::agentClick, -2}, {Step::agentKey, -1}, {Step::userClick, -0.05}},
         true,
         user,
         -0.5},
        {"the user's click, then the agent's answering click",
         {{Step::userClick, -1}, {Step::agentClick, -0.02}},
         true,
         posted},
        {"the agent's key", {{Step::agentKey, -0.01}}, true, posted},
        {"another program's scripted click", {{Step::scriptedClick, -0.01}}, true, posted},
        {"no press at all", {}, true, posted},
        {"a scroll is no press", {{Step::userScroll, -0.01}}, true, posted},
        {"the user's click too long before", {{Step::userClick, -3.5}}, true, posted},
        {"the agent's click read back only in the settle",
         {{Step::userClick, -1}, {Step::agentClick, 0.05}},
         true,
         posted},
        {"the agent moved after the user's click, before the watch read anything back",
         {{Step::userClick, -0.5}, {Step::agentMove, -0.01}},
         true,
         acting},
        // A tap: the watch reads its press only after the release answered.
        {"the user's tap read back only in the settle", {{Step::userClick, 0.05}}, true, user},
        {"the user's tap read back in the settle, long after an older click",
         {{Step::userClick, -3.5}, {Step::userClick, 0.05}},
         true,
         user},
        {"another program's click read back only in the settle",
         {{Step::scriptedClick, 0.05}},
         true,
         posted},
        {"the agent's click read back only in the settle, nothing before",
         {{Step::agentClick, 0.05}},
         true,
         posted},
        {"the user's tap read back in the settle just after the agent moved",
         {{Step::agentMove, -0.3}, {Step::userClick, 0.05}},
         true,
         acting},
        {"the user's tap read back in the settle after the agent's click",
         {{Step::agentClick, -0.5}, {Step::userClick, 0.05}},
         true,
         posted},
        {"the user's next key in the settle changes nothing",
         {{Step::userClick, -0.02}, {Step::userKey, 0.1}},
         true,
         user},
        // Without a watch only the program's own input can be ruled out.
        {"no watch, the program quiet", {{Step::agentMove, -2}}, false, user, -1.8},
        // Nothing the program does on the desktop while the question is on screen can answer
        // it, however busy the user's own hands are elsewhere; when the answering press came
        // from a real device, the refusal is put down to the program's own acts, not to
        // posted input.
        {"the agent's accessibility press while the user types elsewhere",
         {{Step::userKey, -0.4},
          {Step::userKey, -0.2},
          {Step::agentAccessibilityPress, -0.01},
          {Step::userKey, -0.005}},
         true,
         acting},
        {"the user's key read back in the settle after an accessibility press",
         {{Step::agentAccessibilityPress, -0.01}, {Step::userKey, 0.05}},
         true,
         acting},
        // The program's acts taint only an answer that comes while they are under way or
        // just after: a press the user makes once they have settled counts.
        {"the agent's click a moment before the user's, while the question was up",
         {{Step::agentClick, -1.2}, {Step::userClick, -0.05}},
         true,
         acting},
        {"the agent's click long before the user's, while the question was up",
         {{Step::agentClick, -2.5}, {Step::userClick, -0.05}},
         true,
         user},
        {"the agent's accessibility press 12 s before the user's click",
         {{Step::agentAccessibilityPress, -12}, {Step::userClick, -0.05}},
         true,
         user,
         -15},
        {"the agent's accessibility press 12 s before the user's key",
         {{Step::agentAccessibilityPress, -12}, {Step::userKey, -0.02}},
         true,
         user,
         -15},
        {"a script that ended a second before the answer",
         {{Step::scriptStarts, -5}, {Step::scriptEnds, -1}, {Step::userClick, -0.05}},
         true,
         acting,
         -8},
        {"a script that ended two seconds before the answer",
         {{Step::scriptStarts, -5}, {Step::scriptEnds, -2}, {Step::userClick, -0.05}},
         true,
         user,
         -8},
        {"a script running for a long while, the answer at its end",
         {{Step::scriptStarts, -9}, {Step::userClick, -0.05}},
         true,
         acting,
         -9.5},
        {"no watch, an accessibility press long before and nothing since",
         {{Step::agentAccessibilityPress, -12}},
         false,
         user,
         -15},
        {"a script running since before the question",
         {{Step::scriptStarts, -5}, {Step::userClick, -0.05}},
         true,
         acting,
         -1},
        {"a script running, the answering press another program's",
         {{Step::scriptStarts, -5}, {Step::scriptedClick, -0.05}},
         true,
         posted,
         -1},
        {"a script that ended before the question",
         {{Step::scriptStarts, -5}, {Step::scriptEnds, -3}, {Step::userClick, -0.05}},
         true,
         user,
         -1},
        {"an accessibility press before the question",
         {{Step::agentAccessibilityPress, -1.5}, {Step::userClick, -0.05}},
         true,
         user,
         -1},
        {"no watch, the program just posted", {{Step::agentMove, -0.3}}, false, posted},
        {"no watch, the program posted in the settle", {{Step::agentMove, 0.1}}, false, posted},
        {"no watch, a script running and nothing posted",
         {{Step::scriptStarts, -5}},
         false,
         acting,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledger = std::make_shared<PostedEventLedger>();
        script.reset();
        EXPECT_EQ(run(c), std::optional<Verdict>(c.verdict));
    }
}

// A refused answer leaves the question open; the island and the tour put it again as of the
// refusal, and then the user's own press counts, even with the posted one still in the watch's
// memory.
TEST_F(PressWitnessTest, TheUsersOwnPressCountsOnceAPostedOneWasRefused) {
    PressWitness witness(watch, ledger);
    const std::shared_ptr<void> held = witness.hold();
    clock.advance(seconds(60));
    Clock::Duration asked = Clock::instance().monotonicNow();
    std::optional<Verdict> said;
    const auto answer = [&] {
        said.reset();
        witness.judge(asked, [&](Verdict verdict) { said = verdict; });
        clock.advance(PressWitness::settle);
    };

    clock.advance(seconds(2));
    watch->press(Kind::mouseDown, Watch::Hand::ours, ledger.get());
    answer();
    ASSERT_EQ(said, std::optional<Verdict>(posted));
    asked = Clock::instance().monotonicNow();

    clock.advance(seconds(0.8));
    watch->press(Kind::mouseDown, Watch::Hand::user);
    answer();
    EXPECT_EQ(said, std::optional<Verdict>(Verdict::user));
}

TEST_F(PressWitnessTest, WatchesOnlyWhileSomeoneHoldsIt) {
    auto witness = std::make_unique<PressWitness>(watch, ledger);
    EXPECT_FALSE(watch->watching());
    std::shared_ptr<void> first = witness->hold();
    std::shared_ptr<void> second = witness->hold();
    EXPECT_TRUE(watch->watching());
    EXPECT_EQ(watch->starts, 1);
    first.reset();
    EXPECT_TRUE(watch->watching());
    // A judgement keeps the watch until it is made, though its question went meanwhile.
    watch->send(Watch::event(Kind::mouseDown));
    std::optional<bool> said;
    witness->judge(Clock::instance().monotonicNow(), [&](bool byUser) { said = byUser; });
    second.reset();
    EXPECT_TRUE(watch->watching());
    clock.advance(PressWitness::settle);
    EXPECT_EQ(said, std::optional<bool>(true));
    EXPECT_FALSE(watch->watching());

    // Presses seen in an earlier spell of watching answer nothing later.
    std::shared_ptr<void> again = witness->hold();
    said.reset();
    witness->judge(Clock::instance().monotonicNow(), [&](bool byUser) { said = byUser; });
    clock.advance(PressWitness::settle);
    EXPECT_EQ(said, std::optional<bool>(false));

    // Neither a token nor a judgement outliving the witness does anything.
    said.reset();
    witness->judge(Clock::instance().monotonicNow(), [&](bool byUser) { said = byUser; });
    witness.reset();
    again.reset();
    clock.advance(PressWitness::settle);
    EXPECT_FALSE(said.has_value());
}

} // namespace
} // namespace ixo

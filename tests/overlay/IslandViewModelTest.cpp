// The island's model: its mode, sizes, outline, mood, voice and ribbon as tables over the
// conversation state, the typed command and the answers it hands on, and its springs and the
// field's focus on virtual time.
#include "overlay/IslandViewModel.h"

#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "support/VirtualClock.h"
#include "tour/Onboarding.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {
namespace {

using Mode = IslandViewModel::Mode;

// The state the island reads and a model over it; the takeover has no input watch, tests
// pause it by hand.
struct Island {
    test::VirtualClock clock;
    AppState state;
    UserTakeover takeover{nullptr};
    Onboarding tour;
    QStringList sent;
    QStringList fieldWhenSent;
    std::unique_ptr<IslandViewModel> model;

    explicit Island(QSizeF notch = {200, 32}, bool physicalNotch = true, bool withTour = true) {
        state.setVisible(true);
        make(notch, physicalNotch, withTour);
    }

    void make(QSizeF notch, bool physicalNotch = true, bool withTour = true) {
        IslandViewModel::Parts parts;
        parts.state = &state;
        parts.takeover = &takeover;
        parts.tour = withTour ? &tour : nullptr;
        parts.notch = notch;
        parts.physicalNotch = physicalNotch;
        parts.actions.submitText = [this](const QString& text) {
            sent << text;
            fieldWhenSent << model->typed();
        };
        model = std::make_unique<IslandViewModel>(parts);
    }

    // Lets every spring come to rest.
    void settle() { clock.advance(seconds(3)); }

    void pauseTask(bool nudge) {
        state.setTaskActive(true);
        takeover.simulate(nudge);
    }
};

// ---- Mode ----

struct ModeCase {
    const char* name;
    std::function<void(Island&)> arrange;
    Mode mode;
};

TEST(IslandViewModelTest, TheFirstMatchingRuleGivesTheMode) {
    const ModeCase cases[] = {
        {"nothing going on", [](Island&) {}, Mode::Live},
        {"an error", [](Island& i) { i.state.setPhase(Phase::error("No network")); },
         Mode::Message},
        {"an error beats a question",
         [](Island& i) {
             i.state.setConfirmation(ConfirmationRequest("Delete?", [](bool) {}));
             i.state.setPhase(Phase::error("No network"));
         },
         Mode::Message},
        {"a question beats typing",
         [](Island& i) {
             i.state.setTyping(true);
             i.state.setConfirmation(ConfirmationRequest("Delete?", [](bool) {}));
         },
         Mode::Confirm},
        {"typing beats a takeover",
         [](Island& i) {
             i.pauseTask(true);
             i.state.setTyping(true);
         },
         Mode::Typing},
        {"a takeover during a task", [](Island& i) { i.pauseTask(false); }, Mode::Paused},
        {"a takeover without a task falls through to the automation",
         [](Island& i) {
             i.takeover.simulate(true);
             i.state.setAutomation(QStringLiteral("Inbox zero"));
         },
         Mode::Automation},
        {"a takeover beats the tour",
         [](Island& i) {
             i.state.setTour(true);
             i.pauseTask(true);
         },
         Mode::Paused},
        {"the tour beats an automation",
         [](Island& i) {
             i.state.setAutomation(QStringLiteral("Inbox zero"));
             i.state.setTour(true);
         },
         Mode::Tour},
        {"a tucked tour falls through to the automation",
         [](Island& i) {
             i.state.setAutomation(QStringLiteral("Inbox zero"));
             i.state.setTour(true);
             i.state.setTourTucked(true);
         },
         Mode::Automation},
        {"a tucked tour falls through to live",
         [](Island& i) {
             i.state.setTour(true);
             i.state.setTourTucked(true);
         },
         Mode::Live},
        {"the tour without a tour model",
         [](Island& i) {
             i.make({200, 32}, true, false);
             i.state.setTour(true);
         },
         Mode::Live},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Island island;
        c.arrange(island);
        EXPECT_EQ(island.model->mode(), c.mode);
    }
}

TEST(IslandViewModelTest, TheModeIsWorkedOutWhileClosedToo) {
    Island island;
    island.state.setVisible(false);
    island.state.setPhase(Phase::error("Microphone unavailable"));
    EXPECT_FALSE(island.model->open());
    EXPECT_EQ(island.model->mode(), Mode::Message);
    EXPECT_EQ(island.model->message(), "Microphone unavailable");
    EXPECT_FALSE(island.model->expanded());
}

// ---- Size and outline ----

struct WidthCase {
    const char* name;
    std::function<void(Island&)> arrange;
    double notchWidth; // notch 200 x 32
    double pillWidth;  // pill 184 x 28
};

TEST(IslandViewModelTest, TheWidthFollowsTheModeForANotchAndForThePill) {
    const WidthCase cases[] = {
        {"live", [](Island&) {}, 272, 256},
        {"message", [](Island& i) { i.state.setPhase(Phase::error("x")); }, 430, 420},
        {"automation", [](Island& i) { i.state.setAutomation(QStringLiteral("a")); }, 430, 420},
        {"confirm",
         [](Island& i) { i.state.setConfirmation(ConfirmationRequest("?", [](bool) {})); }, 430,
         420},
        {"typing", [](Island& i) { i.state.setTyping(true); }, 430, 420},
        {"tour", [](Island& i) { i.state.setTour(true); }, 456, 456},
        {"paused", [](Island& i) { i.pauseTask(true); }, 530, 520},
        {"closed", [](Island& i) { i.state.setVisible(false); }, 200, 184},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Island notch({200, 32});
        c.arrange(notch);
        EXPECT_EQ(notch.model->width(), c.notchWidth);
        Island pill({184, 28}, false);
        c.arrange(pill);
        EXPECT_EQ(pill.model->width(), c.pillWidth);
    }
}

TEST(IslandViewModelTest,
     TheHeightIsTheNotchPlusTheLipWhileARibbonShowsAndTheContentsWhenExpanded) {
    Island island({184, 28}, false);
    EXPECT_EQ(island.model->height(), 28.0);
    island.state.setUserSpeaking(true);
    EXPECT_EQ(island.model->ribbon(), RibbonVoice::you);
    EXPECT_EQ(island.model->height(), 38.0);
    island.state.setUserSpeaking(false);
    EXPECT_EQ(island.model->height(), 28.0);

    // Expanded, the content decides: the ears over what the view reports.
    island.state.setTyping(true);
    EXPECT_EQ(island.model->height(), std::nullopt);
    EXPECT_EQ(island.model->fixedHeight(), -1);
    island.model->setContentHeight(58);
    EXPECT_EQ(island.model->targetHeight(), 28 + 58.0);
    // Nonsense from the view is ignored.
    island.model->setContentHeight(-4);
    island.model->setContentHeight(qQNaN());
    EXPECT_EQ(island.model->targetHeight(), 28 + 58.0);

    // Closed: the notch, whatever is said.
    island.state.setTyping(false);
    island.state.setUserSpeaking(true);
    island.state.setVisible(false);
    EXPECT_EQ(island.model->height(), 28.0);
    EXPECT_EQ(island.model->ribbon(), std::nullopt);
}

struct ShapeCase {
    const char* name;
    std::function<void(Island&)> arrange;
    double top, bottom;
    bool spread;
};

TEST(IslandViewModelTest, TheOutlineRoundsMoreWhenExpandedAndMostForTheTour) {
    const ShapeCase cases[] = {
        {"closed", [](Island& i) { i.state.setVisible(false); }, 0, 12.8, false},
        {"live", [](Island&) {}, 0, 12.8, false},
        {"message", [](Island& i) { i.state.setPhase(Phase::error("x")); }, 10, 22, false},
        {"tour", [](Island& i) { i.state.setTour(true); }, 10, 32, true},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Island island({200, 32});
        c.arrange(island);
        EXPECT_EQ(island.model->topRadius(), c.top);
        EXPECT_DOUBLE_EQ(island.model->bottomRadius(), c.bottom);
        EXPECT_EQ(island.model->spread(), c.spread);
    }
    // A low pill keeps at least 10 at the bottom.
    Island pill({184, 20}, false);
    EXPECT_EQ(pill.model->bottomRadius(), 10);
}

// ---- Mood, voice, ribbon ----

struct FaceCase {
    const char* name;
    std::function<void(Island&)> arrange;
    BirdMood mood;
    VoiceMode voice;
    std::optional<RibbonVoice> ribbon;
};

TEST(IslandViewModelTest, MoodVoiceAndRibbonFollowTheConversation) {
    const auto listening = [](Island& i) { i.state.setPhase(Phase::listening()); };
    const FaceCase cases[] = {
        {"idle", [](Island&) {}, BirdMood::resting, VoiceMode::quiet, std::nullopt},
        {"connecting", [](Island& i) { i.state.setPhase(Phase::connecting()); }, BirdMood::resting,
         VoiceMode::quiet, std::nullopt},
        {"listening", listening, BirdMood::listening, VoiceMode::quiet, std::nullopt},
        {"listening, muted",
         [&](Island& i) {
             listening(i);
             i.state.setMuted(true);
         },
         BirdMood::listening, VoiceMode::muted, std::nullopt},
        {"the user speaks",
         [&](Island& i) {
             listening(i);
             i.state.setUserSpeaking(true);
         },
         BirdMood::hearing, VoiceMode::hearing, RibbonVoice::you},
        {"thinking", [](Island& i) { i.state.setPhase(Phase::thinking()); }, BirdMood::thinking,
         VoiceMode::thinking, std::nullopt},
        {"speaking", [](Island& i) { i.state.setPhase(Phase::speaking()); }, BirdMood::speaking,
         VoiceMode::speaking, RibbonVoice::ixo},
        {"acting without a task", [](Island& i) { i.state.setPhase(Phase::acting()); },
         BirdMood::listening, VoiceMode::quiet, std::nullopt},
        {"a task runs",
         [](Island& i) {
             i.state.setPhase(Phase::acting());
             i.state.setTaskActive(true);
         },
         BirdMood::working, VoiceMode::wind, std::nullopt},
        {"a task runs while the program speaks",
         [](Island& i) {
             i.state.setPhase(Phase::speaking());
             i.state.setTaskActive(true);
         },
         BirdMood::working, VoiceMode::speaking, RibbonVoice::ixo},
        {"a task runs and the user speaks",
         [](Island& i) {
             i.state.setTaskActive(true);
             i.state.setUserSpeaking(true);
         },
         BirdMood::hearing, VoiceMode::hearing, RibbonVoice::you},
        {"an error while a question waits",
         [](Island& i) {
             i.state.setConfirmation(ConfirmationRequest("Delete?", [](bool) {}));
             i.state.setPhase(Phase::error("Lost"));
         },
         BirdMood::trouble, VoiceMode::hush, std::nullopt},
        {"a question",
         [](Island& i) { i.state.setConfirmation(ConfirmationRequest("?", [](bool) {})); },
         BirdMood::asking, VoiceMode::hush, std::nullopt},
        {"the user holds the controls", [](Island& i) { i.pauseTask(true); }, BirdMood::asking,
         VoiceMode::hush, std::nullopt},
        {"the tour alone",
         [](Island& i) {
             i.state.setVisible(false);
             i.state.setTour(true);
         },
         BirdMood::listening, VoiceMode::quiet, std::nullopt},
        {"the tour alone, tucked",
         [](Island& i) {
             i.state.setVisible(false);
             i.state.setTour(true);
             i.state.setTourTucked(true);
         },
         BirdMood::asking, VoiceMode::hush, std::nullopt},
        {"the tour during a conversation, the program speaking",
         [](Island& i) {
             i.state.setTour(true);
             i.state.setPhase(Phase::speaking());
         },
         BirdMood::speaking, VoiceMode::speaking, RibbonVoice::ixo},
        {"the tour alone, the program speaking",
         [](Island& i) {
             i.state.setVisible(false);
             i.state.setTour(true);
             i.state.setPhase(Phase::speaking());
         },
         BirdMood::listening, VoiceMode::speaking, std::nullopt},
        {"typing while the user speaks",
         [](Island& i) {
             i.state.setTyping(true);
             i.state.setUserSpeaking(true);
         },
         BirdMood::hearing, VoiceMode::hearing, std::nullopt},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Island island;
        c.arrange(island);
        EXPECT_EQ(island.model->mood(), c.mood);
        EXPECT_EQ(island.model->voice(), c.voice);
        EXPECT_EQ(island.model->ribbon(), c.ribbon);
    }
}

TEST(IslandViewModelTest, VoiceOnTheMicrophoneCountsAsTheUserUnlessTheProgramSpeaks) {
    Island island;
    island.state.setPhase(Phase::listening());
    for (int i = 0; i < 20; ++i) {
        island.state.setMicLevel(0.8f);
        island.clock.advance(seconds(0.01));
    }
    ASSERT_TRUE(island.state.micVoice());
    EXPECT_TRUE(island.model->hearingYou());
    EXPECT_EQ(island.model->ribbon(), RibbonVoice::you);
    // The program's own voice reaching the microphone is not the user.
    island.state.setPhase(Phase::speaking());
    EXPECT_FALSE(island.model->hearingYou());
    EXPECT_EQ(island.model->ribbon(), RibbonVoice::ixo);
}

TEST(IslandViewModelTest, AViewMadeWhileTheProgramSpeaksDrawsTheProgramsRibbon) {
    Island island;
    island.state.setPhase(Phase::speaking());
    island.make({200, 32});
    ASSERT_EQ(island.model->ribbon(), RibbonVoice::ixo);
    EXPECT_EQ(island.model->ribbonVoiceValue(), int(RibbonVoice::ixo));
}

// ---- Typed command ----

TEST(IslandViewModelTest, SubmittingEmptiesTheFieldThenSendsTheTextAsTyped) {
    Island island;
    island.state.setTyping(true);
    island.model->setTyped(QStringLiteral("  open the calendar "));
    EXPECT_TRUE(island.model->sendEnabled());
    island.model->submit();
    EXPECT_EQ(island.sent, QStringList{QStringLiteral("  open the calendar ")});
    EXPECT_EQ(island.fieldWhenSent, QStringList{QString()});
    EXPECT_EQ(island.model->typed(), QString());
    EXPECT_FALSE(island.model->sendEnabled());
}

TEST(IslandViewModelTest, ReturnInAnEmptyFieldSendsTheEmptyTextOnceAndNothingElse) {
    Island island;
    island.state.setTyping(true);
    int typedChanges = 0;
    QObject::connect(island.model.get(), &IslandViewModel::typedChanged, [&] { ++typedChanges; });
    island.model->submit();
    EXPECT_EQ(island.sent, QStringList{QString()});
    EXPECT_EQ(typedChanges, 0);
    EXPECT_TRUE(island.state.typing()); // turning typing off is the receiver's business
}

TEST(IslandViewModelTest, ClosingTheFieldKeepsTheTypedTextForNextTime) {
    Island island;
    island.state.setTyping(true);
    island.model->setTyped(QStringLiteral("half a thou"));
    island.state.setTyping(false);
    island.state.setTyping(true);
    EXPECT_EQ(island.model->typed(), QStringLiteral("half a thou"));
}

TEST(IslandViewModelTest, TheFieldTakesFocusOnlyOnceTypingHasBeenOnForAMoment) {
    Island island;
    island.state.setTyping(true);
    island.clock.advance(seconds(0.149));
    EXPECT_FALSE(island.model->fieldFocused());
    island.clock.advance(seconds(0.002));
    EXPECT_TRUE(island.model->fieldFocused());

    island.state.setTyping(false);
    EXPECT_FALSE(island.model->fieldFocused());
    // Typing on and off again before the moment is up: no focus afterwards.
    island.state.setTyping(true);
    island.clock.advance(seconds(0.1));
    island.state.setTyping(false);
    island.clock.advance(seconds(1));
    EXPECT_FALSE(island.model->fieldFocused());
}

TEST(IslandViewModelTest, AModelMadeWhileTypingFocusesTheFieldToo) {
    Island island;
    island.state.setTyping(true);
    island.make({200, 32});
    EXPECT_FALSE(island.model->fieldFocused());
    island.clock.advance(seconds(0.16));
    EXPECT_TRUE(island.model->fieldFocused());
}

// ---- Rows ----

TEST(IslandViewModelTest, AQuestionIsAnsweredOnceWhicheverButtonIsPressedAfter) {
    Island island;
    QList<bool> answers;
    // A requester that leaves the question in place, so the buttons stay pressable.
    island.state.setConfirmation(ConfirmationRequest(
        QStringLiteral("Send the email to all 40 people?"), [&](bool yes) { answers << yes; }));
    EXPECT_EQ(island.model->confirmMessage(), QStringLiteral("Send the email to all 40 people?"));
    island.model->allow();
    island.model->allow();
    island.model->deny();
    EXPECT_EQ(answers, QList<bool>{true});

    // Stop answers false, and a requester that clears the question leaves nothing to press.
    answers.clear();
    island.state.setConfirmation(
        ConfirmationRequest(QStringLiteral("Delete 3 files?"), [&](bool yes) {
            answers << yes;
            island.state.setConfirmation(std::nullopt);
        }));
    island.model->deny();
    EXPECT_EQ(island.model->mode(), Mode::Live);
    island.model->allow();
    EXPECT_EQ(answers, QList<bool>{false});
}

TEST(IslandViewModelTest, TheTakeoverRowFollowsTheWatcherAndItsButtonsReachIt) {
    Island island;
    int stops = 0;
    island.takeover.onStop = [&] { ++stops; };
    // The mouse alone: Ixo holds off until it is still, and there is nothing to wait for.
    island.pauseTask(false);
    EXPECT_EQ(island.model->pausedTitle(), QStringLiteral("Ixo's holding off"));
    EXPECT_EQ(island.model->pausedSubtitle(),
              QStringLiteral("It carries on once the mouse is still"));
    EXPECT_FALSE(island.model->waitShown());

    // A click takes the controls: Carry on, Wait and Stop.
    island.takeover.simulate(true);
    EXPECT_EQ(island.model->pausedTitle(), QStringLiteral("You've got the controls"));
    EXPECT_EQ(island.model->pausedSubtitle(),
              QStringLiteral("Ixo carries on when you leave it be"));
    EXPECT_TRUE(island.model->waitShown());

    island.model->wait();
    EXPECT_TRUE(island.takeover.held());
    EXPECT_EQ(island.model->pausedSubtitle(),
              QStringLiteral("Ixo's waiting. Say “carry on” when done"));
    EXPECT_FALSE(island.model->waitShown());

    island.model->stopTask();
    EXPECT_EQ(stops, 1);
    island.model->carryOn();
    EXPECT_FALSE(island.takeover.paused());
    EXPECT_EQ(island.model->mode(), Mode::Live);
}

TEST(IslandViewModelTest, TheAutomationRowNamesItsAutomationInQuotes) {
    Island island;
    island.state.setAutomation(QStringLiteral("Morning %1 digest"));
    EXPECT_EQ(island.model->automationTitle(), QStringLiteral("Running “Morning %1 digest”"));
    EXPECT_EQ(island.model->automationSubtitle(),
              QStringLiteral("Ixo is working on its own · Esc to stop"));
}

TEST(IslandViewModelTest, TheSendButtonIsDimWhileTheFieldIsEmptyAndGreenOtherwise) {
    Island island;
    EXPECT_EQ(island.model->sendColor(), QColor::fromRgbF(1, 1, 1, 0.25f));
    island.model->setTyped(QStringLiteral(" "));
    EXPECT_EQ(island.model->sendColor(), QColor(0x2E, 0xDB, 0x8F));
}

// ---- Drawn frame and shown ----

TEST(IslandViewModelTest, TheDrawnFrameKeepsItsValueWhenTheViewReportsNothing) {
    Island island;
    int changes = 0;
    QObject::connect(island.model.get(), &IslandViewModel::drawnFrameChanged, [&] { ++changes; });
    island.model->setDrawnFrame(QRectF(184, 0, 272, 32));
    island.model->setDrawnFrame(QRectF());
    island.model->setDrawnFrame(QRectF(0, 0, 0, 10));
    island.model->setDrawnFrame(QRectF(0, 0, qInf(), 10));
    island.model->setDrawnFrame(QRectF(184, 0, 272, 32));
    EXPECT_EQ(island.model->drawnFrame(), QRectF(184, 0, 272, 32));
    EXPECT_EQ(changes, 1);
}

TEST(IslandViewModelTest, ShownIsTheConversationOrTheTour) {
    Island island;
    int changes = 0;
    QObject::connect(island.model.get(), &IslandViewModel::shownChanged, [&] { ++changes; });
    EXPECT_TRUE(island.model->shown());
    island.state.setTour(true);
    island.state.setVisible(false);
    EXPECT_TRUE(island.model->shown());
    EXPECT_EQ(changes, 0);
    island.state.setTour(false);
    EXPECT_FALSE(island.model->shown());
    EXPECT_FALSE(island.model->open());
    EXPECT_EQ(changes, 1);
}

// ---- Springs ----

TEST(IslandViewModelTest, OpeningAndClosingSpringToTheirTargets) {
    Island island({184, 28}, false);
    island.state.setVisible(false);
    island.make({184, 28}, false);
    EXPECT_EQ(island.model->shownWidth(), 184);
    EXPECT_EQ(island.model->islandOpacity(), 0); // no notch: closed is invisible
    EXPECT_FALSE(island.model->isAnimating());

    island.state.setVisible(true);
    EXPECT_TRUE(island.model->isAnimating());
    island.clock.advance(seconds(0.1));
    const double early = island.model->shownWidth();
    EXPECT_GT(early, 184);
    EXPECT_LT(early, 256);
    island.settle();
    EXPECT_DOUBLE_EQ(island.model->shownWidth(), 256);
    EXPECT_DOUBLE_EQ(island.model->shownHeight(), 28);
    EXPECT_EQ(island.model->earsOpacity(), 1);
    EXPECT_EQ(island.model->islandOpacity(), 1);
    EXPECT_FALSE(island.model->isAnimating());

    island.state.setVisible(false);
    island.settle();
    EXPECT_DOUBLE_EQ(island.model->shownWidth(), 184);
    EXPECT_EQ(island.model->earsOpacity(), 0);
    EXPECT_EQ(island.model->islandOpacity(), 0);
}

TEST(IslandViewModelTest, TheExpandSpringOvershootsAndTheCollapseSpringBarelyDoes) {
    Island island({184, 28}, false);
    island.state.setVisible(false);
    island.make({184, 28}, false);
    island.state.setVisible(true);
    double widest = 0;
    for (int frame = 0; frame < 120; ++frame) {
        island.clock.advance(seconds(1.0 / 60));
        widest = std::max(widest, island.model->shownWidth());
    }
    EXPECT_GT(widest, 256.5); // damping 0.67 overshoots
    island.state.setVisible(false);
    double narrowest = 1000;
    for (int frame = 0; frame < 120; ++frame) {
        island.clock.advance(seconds(1.0 / 60));
        narrowest = std::min(narrowest, island.model->shownWidth());
    }
    EXPECT_GT(narrowest, 184 - 0.5); // damping 0.85 lands with a hair of overshoot at most
}

TEST(IslandViewModelTest, ANewTargetMidFlightStartsFromWhereTheIslandIsWithoutAJump) {
    Island island({184, 28}, false);
    island.state.setVisible(false);
    island.make({184, 28}, false);
    island.state.setVisible(true);
    island.clock.advance(seconds(7.0 / 60));
    const double before = island.model->shownWidth();
    island.state.setTyping(true); // 420 wide now, on the morph spring
    const double at = island.model->shownWidth();
    EXPECT_NEAR(at, before, 0.5);
    island.clock.advance(seconds(1.0 / 60));
    // Still moving the way it went: outward, a small step on.
    EXPECT_GT(island.model->shownWidth(), at);
    EXPECT_LT(island.model->shownWidth(), at + 20);
    island.settle();
    EXPECT_DOUBLE_EQ(island.model->shownWidth(), 420);
    EXPECT_DOUBLE_EQ(island.model->shadowOpacity(), 0.28);
    EXPECT_DOUBLE_EQ(island.model->shownTopRadius(), 10);
    EXPECT_DOUBLE_EQ(island.model->shownBottomRadius(), 22);
}

TEST(IslandViewModelTest, ANotchStaysOpaqueWhenClosed) {
    Island island({200, 32}, true);
    island.state.setVisible(false);
    island.settle();
    EXPECT_EQ(island.model->islandOpacity(), 1);
    EXPECT_EQ(island.model->earsOpacity(), 0);
}

TEST(IslandViewModelTest, TheRecordingDotPulsesBetweenFullAndDim) {
    Island island;
    island.settle();
    EXPECT_EQ(island.model->recordingDotOpacity(), 0);
    island.state.setRecording(true);
    island.settle(); // fully there; the pulse runs in 1.8 s cycles from its start
    double least = 1, most = 0;
    for (int frame = 0; frame < 120; ++frame) {
        island.clock.advance(seconds(1.0 / 60));
        least = std::min(least, island.model->recordingDotOpacity());
        most = std::max(most, island.model->recordingDotOpacity());
    }
    EXPECT_NEAR(least, 0.35, 0.01);
    EXPECT_NEAR(most, 1, 0.01);
    EXPECT_TRUE(island.model->isAnimating());
    // Closed, nobody sees it pulse: the frames stop.
    island.state.setVisible(false);
    island.settle();
    EXPECT_FALSE(island.model->isAnimating());
    island.state.setVisible(true);
    island.state.setRecording(false);
    island.settle();
    EXPECT_EQ(island.model->recordingDotOpacity(), 0);
    EXPECT_FALSE(island.model->isAnimating());
}

TEST(IslandViewModelTest, TheWaitButtonFadesOutWhenTheUserAsksToWait) {
    Island island;
    island.pauseTask(true);
    island.settle();
    EXPECT_EQ(island.model->waitOpacity(), 1);
    island.takeover.hold();
    island.clock.advance(seconds(0.05));
    EXPECT_GT(island.model->waitOpacity(), 0);
    EXPECT_LT(island.model->waitOpacity(), 1);
    island.clock.advance(seconds(1));
    EXPECT_EQ(island.model->waitOpacity(), 0);
}

} // namespace
} // namespace ixo

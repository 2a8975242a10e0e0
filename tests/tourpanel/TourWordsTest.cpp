// What every tour page says, as tables over the tour's state: the counter, the grants' lines,
// details and controls in the order their conditions win, the shortcut's two states, the
// practice page's all-done rule and skip link, and the trigger key woven into the sentences.
#include "tourpanel/TourWords.h"

#include <gtest/gtest.h>

#include <vector>

namespace ixo {
namespace {

using Step = Onboarding::Step;
using TourWords::GrantControls;

Said p(const char* text) {
    return {QString::fromUtf8(text), false};
}
Said s(const char* text) {
    return {QString::fromUtf8(text), true};
}

std::string show(const SaidLine& line) {
    std::string out;
    for (const Said& piece : line)
        out += (piece.stressed ? "*" : "") + piece.text.toStdString() +
               (piece.stressed ? "*" : "") + "|";
    return out;
}

TEST(TourWordsTest, TheCounterShowsOnlyOnTheFourCountedSteps) {
    const std::vector<std::pair<Step, const char*>> cases{
        {Step::welcome, ""},         {Step::account, "1 / 4"},
        {Step::microphone, "2 / 4"}, {Step::accessibility, "3 / 4"},
        {Step::screen, "4 / 4"},     {Step::shortcut, ""},
        {Step::tryIt, ""},           {Step::done, ""},
    };
    for (const auto& [step, text] : cases)
        EXPECT_EQ(TourWords::counter(step), QString::fromUtf8(text))
            << Onboarding::rawValue(step).toStdString();
}

TEST(TourWordsTest, EachStepHasItsPage) {
    using Page = TourWords::Page;
    const std::vector<std::pair<Step, Page>> cases{
        {Step::welcome, Page::welcome},       {Step::account, Page::signIn},
        {Step::microphone, Page::permission}, {Step::accessibility, Page::permission},
        {Step::screen, Page::permission},     {Step::shortcut, Page::shortcut},
        {Step::tryIt, Page::tryIt},           {Step::done, Page::done},
    };
    for (const auto& [step, page] : cases)
        EXPECT_EQ(TourWords::pageFor(step), page) << Onboarding::rawValue(step).toStdString();
}

// The caps of a PC keyboard: Alt, Super and Ctrl print only their word; no Mac symbol.
TEST(TourWordsTest, EveryTriggerKeyHasTheCapOfAPcKeyboard) {
    struct Case {
        TriggerKey key;
        const char* name;
        const char* symbol;
    };
    const std::vector<Case> cases{
        {TriggerKey::option, "alt", ""},   {TriggerKey::command, "super", ""},
        {TriggerKey::control, "ctrl", ""}, {TriggerKey::shift, "shift", "\u21E7"},
        {TriggerKey::fn, "fn", ""},
    };
    ASSERT_EQ(TriggerKey::allCases().size(), qsizetype(cases.size()));
    for (const Case& c : cases) {
        EXPECT_EQ(TourWords::keyName(c.key), QString::fromUtf8(c.name));
        EXPECT_EQ(TourWords::keySymbol(c.key), QString::fromUtf8(c.symbol));
    }
}

TEST(TourWordsTest, OnlyTheFirstCharacterIsLowerCased) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Double-tap \u21E7 Shift", "double-tap \u21E7 Shift"},
        {"Double-tap Fn", "double-tap Fn"},
        {"\u00C9t\u00C9", "\u00E9t\u00C9"},
        {"", ""},
        {"x", "x"},
        // A first character outside the basic plane is one character, not half of one.
        {"\U00010400A", "\U00010428A"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TourWords::lowercasedFirst(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TourWordsTest, WelcomeAndSignInPagesSayWhatTheyShould) {
    const TourWords::Words welcome = TourWords::welcome();
    EXPECT_EQ(welcome.line, (SaidLine{p("Hi, I'm "), s("Ixo.")}));
    EXPECT_EQ(welcome.detail, QStringLiteral("Talk to your computer, and I'll do the work for "
                                             "you. Setting me up takes about a minute."));

    const TourWords::Words creating = TourWords::signIn(true);
    EXPECT_EQ(creating.line, (SaidLine{p("First, let's make your "), s("account.")}));
    EXPECT_TRUE(creating.detail.isEmpty());
    const TourWords::Words signingIn = TourWords::signIn(false);
    EXPECT_EQ(signingIn.line, (SaidLine{p("Welcome "), s("back.")}));
    EXPECT_EQ(signingIn.detail, QStringLiteral("Sign in to pick up where you left off."));
}

TEST(TourWordsTest, AGrantsPageTakesTheFirstRowThatApplies) {
    struct Case {
        const char* name;
        TourWords::Grant grant;
        SaidLine line;
        const char* detail;
        GrantControls controls;
        const char* button;
        const char* again;
    };
    // `settings`: the program the desktop opens for the grant, "" for none.
    auto g = [](Step step, bool justGranted, bool waiting, bool relaunching, bool denied,
                const char* settings = "", TriggerKey trigger = TriggerKey::shift) {
        TourWords::Grant grant;
        grant.step = step;
        grant.justGranted = justGranted;
        grant.waiting = waiting;
        grant.relaunching = relaunching;
        grant.denied = denied;
        grant.settings = QString::fromUtf8(settings);
        grant.trigger = trigger;
        return grant;
    };
    const char* listens =
        "I only listen after you double-tap \u21E7 Shift or say \u201CHey Ixo\u201D.";
    const char* micNone = "I can't find a microphone I can use. Plug one in, or unmute the one "
                          "you have, and I'll carry on from here.";
    const char* micMixer = "I can't find a microphone I can use. Plug one in, or unmute it in "
                           "Volume Control, and I'll carry on from here.";
    const char* micGnome = "I can't find a microphone I can use. Plug one in, or unmute it in "
                           "Settings, and I'll carry on from here.";
    const char* axAsk = "So I can click and type for you. I'll turn on your desktop's assistive "
                        "technologies.";
    const char* axWait = "Turn on your desktop's assistive technologies, and I'll notice.";
    const char* axXfce = "Tick \u201CEnable assistive technologies\u201D in Accessibility "
                         "Settings, then log in again. I'll carry on from here.";
    const char* scAsk = "So I can find the right button. Once your desktop lets me take "
                        "screenshots, I'll restart once and pick up right here.";
    const char* scWait = "Your desktop isn't letting me take screenshots yet. Once it does, I'll "
                         "restart once and pick up right here.";
    const char* scRestart = "I'm restarting to start using it, then I'll carry on right here.";
    const char* mixer = "pavucontrol";
    const std::vector<Case> cases{
        {"microphone asked",
         g(Step::microphone, false, false, false, false),
         {p("Can I "), s("hear you"), p("?")},
         listens,
         GrantControls::ask,
         "Allow microphone",
         ""},
        {"microphone with the fn key",
         g(Step::microphone, false, false, false, false, "", TriggerKey::fn),
         {p("Can I "), s("hear you"), p("?")},
         "I only listen after you double-tap Fn or say \u201CHey Ixo\u201D.",
         GrantControls::ask,
         "Allow microphone",
         ""},
        // Nothing to open and nothing left to ask: the page waits for a microphone, with a way
        // on beside it, and says what the user can do.
        {"microphone refused, no settings",
         g(Step::microphone, false, false, false, true),
         {p("I can't "), s("hear you"), p(" yet.")},
         micNone,
         GrantControls::waiting,
         "",
         ""},
        {"microphone refused, the mixer",
         g(Step::microphone, false, false, false, true, mixer),
         {p("I can't "), s("hear you"), p(" yet.")},
         micMixer,
         GrantControls::ask,
         "Open Volume Control",
         "Open it again"},
        {"microphone refused, the mixer open",
         g(Step::microphone, false, true, false, true, mixer),
         {p("I can't "), s("hear you"), p(" yet.")},
         micMixer,
         GrantControls::waiting,
         "Open Volume Control",
         "Open it again"},
        {"microphone refused on GNOME",
         g(Step::microphone, false, false, false, true, "gnome-control-center"),
         {p("I can't "), s("hear you"), p(" yet.")},
         micGnome,
         GrantControls::ask,
         "Open Settings",
         "Open it again"},
        {"microphone granted",
         g(Step::microphone, true, false, false, false),
         {s("Thanks. "), p("I can hear you.")},
         listens,
         GrantControls::done,
         "Allow microphone",
         ""},
        {"microphone granted beats refused",
         g(Step::microphone, true, false, false, true),
         {s("Thanks. "), p("I can hear you.")},
         micNone,
         GrantControls::done,
         "",
         ""},
        // We switch assistive technologies on ourselves, settings or not.
        {"accessibility asked",
         g(Step::accessibility, false, false, false, false),
         {p("Now let me "), s("use your computer"), p(".")},
         axAsk,
         GrantControls::ask,
         "Turn it on",
         "Try again"},
        {"accessibility waiting, no settings",
         g(Step::accessibility, false, true, false, false),
         {p("Now let me "), s("use your computer"), p(".")},
         axWait,
         GrantControls::waiting,
         "Turn it on",
         "Try again"},
        {"accessibility waiting on Plasma",
         g(Step::accessibility, false, true, false, false, "systemsettings"),
         {p("Now let me "), s("use your computer"), p(".")},
         axWait,
         GrantControls::waiting,
         "Turn it on",
         "Open it again"},
        {"accessibility waiting on Xfce",
         g(Step::accessibility, false, true, false, false, "xfce4-accessibility-settings"),
         {p("Now let me "), s("use your computer"), p(".")},
         axXfce,
         GrantControls::waiting,
         "Turn it on",
         "Open it again"},
        {"accessibility granted while waiting",
         g(Step::accessibility, true, true, false, false),
         {s("Perfect. "), p("Now I can click and type.")},
         axWait,
         GrantControls::done,
         "Turn it on",
         "Try again"},
        // X11 has no page for screen capture: nothing to press, only the wait.
        {"screen, no settings",
         g(Step::screen, false, false, false, false),
         {p("And let me "), s("see your screen"), p(".")},
         scWait,
         GrantControls::waiting,
         "",
         ""},
        {"screen asked where settings open",
         g(Step::screen, false, false, false, false, "some-settings"),
         {p("And let me "), s("see your screen"), p(".")},
         scAsk,
         GrantControls::ask,
         "Open Settings",
         "Open it again"},
        {"screen granted",
         g(Step::screen, true, false, false, false),
         {s("I'm back. "), p("Now I can see.")},
         scAsk,
         GrantControls::done,
         "",
         ""},
        // The grant came first, but the restart is what is due: the pill, not the done mark.
        {"screen granted, restart due",
         g(Step::screen, true, true, true, false),
         {s("Thanks. "), p("Back in a second.")},
         scRestart,
         GrantControls::restarting,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TourWords::Words w = TourWords::permission(c.grant);
        EXPECT_EQ(w.line, c.line) << show(w.line);
        EXPECT_EQ(w.detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(TourWords::permissionControls(c.grant), c.controls);
        EXPECT_EQ(TourWords::permissionButton(c.grant), QString::fromUtf8(c.button));
        EXPECT_EQ(TourWords::againTitle(c.grant), QString::fromUtf8(c.again));
    }
}

TEST(TourWordsTest, TheShortcutPageNamesTheTriggerUntilTheDoubleTap) {
    struct Case {
        int taps;
        TriggerKey trigger;
        SaidLine line;
        const char* detail;
    };
    const std::vector<Case> cases{
        {0,
         TriggerKey::shift,
         {p("To wake me, "), s("double-tap \u21E7 Shift.")},
         "It works from anywhere. Try it now: tap shift twice, quickly."},
        {1,
         TriggerKey::shift,
         {p("To wake me, "), s("double-tap \u21E7 Shift.")},
         "It works from anywhere. Try it now: tap shift twice, quickly."},
        {0,
         TriggerKey::fn,
         {p("To wake me, "), s("double-tap Fn.")},
         "It works from anywhere. Try it now: tap fn twice, quickly."},
        {0,
         TriggerKey::option,
         {p("To wake me, "), s("double-tap Alt.")},
         "It works from anywhere. Try it now: tap alt twice, quickly."},
        {2,
         TriggerKey::command,
         {s("There "), p("you go.")},
         "I'm listening. Now let's try something real."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.taps << " taps, " << c.trigger.rawValue().toStdString());
        const TourWords::Words w = TourWords::shortcut(c.taps, c.trigger);
        EXPECT_EQ(w.line, c.line) << show(w.line);
        EXPECT_EQ(w.detail, QString::fromUtf8(c.detail));
    }
}

TEST(TourWordsTest, ThePracticePageCountsOnlyWhenEveryRequestIsDone) {
    const QList<TourWords::Errand> three{
        {QStringLiteral("weather"), QStringLiteral("What's the weather?")},
        {QStringLiteral("downloads"), QStringLiteral("Open my Downloads")},
        {QStringLiteral("search"), QStringLiteral("Search for cats")}};
    struct Case {
        const char* name;
        QList<TourWords::Errand> errands;
        QSet<QString> completed;
        bool listening;
        bool allDone;
        SaidLine line;
        const char* detail;
        const char* skip;
    };
    const SaidLine ask{p("Ask me for "), s("something"), p(".")};
    const SaidLine did{s("That's "), p("what I do.")};
    const char* hint = "Double-tap \u21E7 Shift, then say one of these out loud.";
    const std::vector<Case> cases{
        {"none listed", {}, {}, false, false, ask, hint, "Skip this"},
        {"none done", three, {}, false, false, ask, hint, "Skip this"},
        {"none done, listening",
         three,
         {},
         true,
         false,
         ask,
         "I'm listening. Say one of these out loud.",
         "Skip this"},
        {"one done", three, {QStringLiteral("downloads")}, false, false, ask, hint, "I'm done"},
        {"two done",
         three,
         {QStringLiteral("weather"), QStringLiteral("search")},
         true,
         false,
         ask,
         "I'm listening. Say one of these out loud.",
         "I'm done"},
        {"all done",
         three,
         {QStringLiteral("weather"), QStringLiteral("downloads"), QStringLiteral("search")},
         true,
         true,
         did,
         "Whatever you need, just ask.",
         ""},
        // Three ids, but one of them is no request of this list: not all done.
        {"a stray id",
         three,
         {QStringLiteral("weather"), QStringLiteral("downloads"), QStringLiteral("other")},
         false,
         false,
         ask,
         hint,
         "I'm done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TourWords::Practice practice;
        practice.errands = c.errands;
        practice.completed = c.completed;
        practice.listening = c.listening;
        EXPECT_EQ(TourWords::allDone(practice), c.allDone);
        const TourWords::Words w = TourWords::tryIt(practice);
        EXPECT_EQ(w.line, c.line) << show(w.line);
        EXPECT_EQ(w.detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(TourWords::skipTitle(practice), QString::fromUtf8(c.skip));
    }
}

TEST(TourWordsTest, TheDonePageNamesTheTrigger) {
    const TourWords::Words shift = TourWords::done(TriggerKey::shift);
    EXPECT_EQ(shift.line, (SaidLine{p("You're "), s("all set.")}));
    EXPECT_EQ(shift.detail,
              QStringLiteral("Double-tap \u21E7 Shift anytime, and tell me what you need."));
    EXPECT_EQ(TourWords::done(TriggerKey::control).detail,
              QStringLiteral("Double-tap Ctrl anytime, and tell me what you need."));
}

} // namespace
} // namespace ixo

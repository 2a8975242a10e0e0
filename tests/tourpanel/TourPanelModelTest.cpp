// The tour panel's model over a real tour, settings file and account (the fake backend on
// loopback): the page, counter and controls it shows for each state of the tour, the line that
// types again at every step, the buttons that reach the tour, the wake-phrase switch, and the
// sign-in form with the tour's words, made afresh each time, focusing the address a moment
// after it shows and never letting the password out.
#include "tourpanel/TourPanelModel.h"

#include "support/LogFile.h"
#include "window/SignInModel.h"
#include "window/WindowModelFixture.h"

#include <QVariantMap>

namespace ixo {
namespace {

using namespace std::chrono_literals;
using Step = Onboarding::Step;
using test::FakeBackend;
using Reply = FakeBackend::Reply;

QList<Onboarding::Errand> practice() {
    return {{QStringLiteral("weather"), QStringLiteral("What's the weather like?"),
             QStringLiteral("cloud.sun")},
            {QStringLiteral("downloads"), QStringLiteral("Show my Downloads folder"),
             QStringLiteral("folder")},
            {QStringLiteral("search"), QStringLiteral("Search the web for otters"),
             QStringLiteral("magnifyingglass")}};
}

class TourPanelModelTest : public test::WindowModelFixture {
protected:
    TourPanelModelTest() {
        QObject::connect(&panel, &TourPanelModel::focusRequested,
                         [this](const QString& field) { focus << field; });
    }

    Onboarding::Environment environment() {
        Onboarding::Environment env;
        env.signedIn = [this] { return signedIn; };
        env.granted = [this](Step step) { return granted.contains(step); };
        env.denied = [this](Step step) { return refused.contains(step); };
        env.prompt = [this](Step step) {
            calls << QStringLiteral("prompt ") + Onboarding::rawValue(step);
        };
        env.openSettings = [this](Step step) {
            calls << QStringLiteral("settings ") + Onboarding::rawValue(step);
        };
        env.settingsProgram = [this](Step) { return settingsProgram; };
        env.errands = [] { return practice(); };
        env.pace = 0;
        return env;
    }

    QString partsText() {
        QString out;
        for (const Said& piece : panel.line()->parts())
            out += piece.stressed ? QStringLiteral("*") + piece.text + QStringLiteral("*")
                                  : piece.text;
        return out;
    }

    bool signedIn = false;
    QSet<Step> granted;
    QSet<Step> refused;
    QStringList calls;
    // The settings program the desktop opens for every grant; empty: none.
    QString settingsProgram;
    QStringList focus;
    Onboarding tour{environment(), std::shared_ptr<QSettings>()};
    TourPanelModel panel{tour, settings, account};
};

TEST_F(TourPanelModelTest, EachStateOfTheTourShowsItsPageAndControls) {
    struct Case {
        const char* name;
        Step step;
        Onboarding::Preview state;
        const char* page;
        const char* counter;
        const char* line; // stressed pieces between stars
        const char* controls;
    };
    auto with = [](auto change) {
        Onboarding::Preview preview;
        change(preview);
        return preview;
    };
    const Case cases[] = {
        {"welcome", Step::welcome, {}, "welcome", "", "Hi, I'm *Ixo.*", ""},
        {"account", Step::account, {}, "signIn", "1 / 4", "First, let's make your *account.*", ""},
        {"microphone", Step::microphone, {}, "permission", "2 / 4", "Can I *hear you*?", "ask"},
        {"accessibility waiting", Step::accessibility, with([](auto& p) { p.waiting = true; }),
         "permission", "3 / 4", "Now let me *use your computer*.", "waiting"},
        {"screen granted", Step::screen, with([](auto& p) { p.justGranted = true; }), "permission",
         "4 / 4", "*I'm back. *Now I can see.", "done"},
        {"screen restarting", Step::screen,
         with([](auto& p) { p.justGranted = p.relaunching = true; }), "permission", "4 / 4",
         "*Thanks. *Back in a second.", "restarting"},
        {"shortcut",
         Step::shortcut,
         {},
         "shortcut",
         "",
         "To wake me, *double-tap \u21E7 Shift.*",
         ""},
        {"try it", Step::tryIt, {}, "tryIt", "", "Ask me for *something*.", ""},
        {"done", Step::done, {}, "done", "", "You're *all set.*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tour.preview(c.step, c.state);
        EXPECT_EQ(panel.page(), QString::fromUtf8(c.page));
        EXPECT_EQ(panel.stepName(), Onboarding::rawValue(c.step));
        EXPECT_EQ(panel.counter(), QString::fromUtf8(c.counter));
        EXPECT_EQ(partsText(), QString::fromUtf8(c.line));
        EXPECT_EQ(panel.grantControls(), QString::fromUtf8(c.controls));
        EXPECT_EQ(panel.signIn() != nullptr, c.step == Step::account);
    }
}

TEST_F(TourPanelModelTest, ARefusedMicrophoneOffersTheSoundSettingsWithAWayOn) {
    settingsProgram = QStringLiteral("pavucontrol");
    refused << Step::microphone;
    tour.start(false);
    tour.preview(Step::microphone);
    tour.refresh();
    ASSERT_TRUE(tour.denied());
    EXPECT_EQ(partsText(), QStringLiteral("I can't *hear you* yet."));
    EXPECT_EQ(panel.grantControls(), QStringLiteral("ask"));
    EXPECT_EQ(panel.grantButton(), QStringLiteral("Open Volume Control"));
    EXPECT_TRUE(panel.grantNotNow());
    panel.allow();
    EXPECT_EQ(calls, QStringList{QStringLiteral("settings microphone")});
    // Waiting for the user in the mixer: it can be opened again, or the tour put away.
    EXPECT_EQ(panel.grantControls(), QStringLiteral("waiting"));
    EXPECT_EQ(panel.openAgainTitle(), QStringLiteral("Open it again"));
    EXPECT_TRUE(panel.grantNotNow());
    panel.pause();
    EXPECT_FALSE(tour.isActive());
}

TEST_F(TourPanelModelTest, WithoutSoundSettingsARefusedMicrophoneWaitsWithAWayOn) {
    refused << Step::microphone;
    tour.start(false);
    tour.preview(Step::microphone);
    tour.refresh();
    ASSERT_TRUE(tour.denied());
    // No button that would open nothing: the page says what to do and waits, "Not now" beside.
    EXPECT_EQ(panel.grantControls(), QStringLiteral("waiting"));
    EXPECT_EQ(panel.openAgainTitle(), QString());
    EXPECT_TRUE(panel.grantNotNow());
    EXPECT_TRUE(panel.detail().contains(QStringLiteral("Plug one in")))
        << panel.detail().toStdString();
    // Plugged in: the tour sees the grant and moves on by itself.
    refused.clear();
    granted << Step::microphone;
    tour.refresh();
    EXPECT_EQ(tour.step(), Step::accessibility);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QStringLiteral(", ")).toStdString();
}

// A press that didn't count is said under the grant's buttons, asking and waiting alike, with
// its real cause; once the grant came by the user's own hand the buttons are gone, and so is the
// sentence.
TEST_F(TourPanelModelTest, ARefusedPressIsSaidOnlyUnderTheButtonsItSpeaksOf) {
    using Press = Onboarding::Press;
    Onboarding::Environment env = environment();
    // At its own pace, so that the granted moment stays on screen.
    env.pace = 1;
    Press press = Press::posted;
    env.byUser = [&](Clock::Duration, std::function<void(Press)> then) { then(press); };
    Onboarding paced(env, std::shared_ptr<QSettings>());
    TourPanelModel model(paced, settings, account);
    paced.preview(Step::accessibility);
    EXPECT_EQ(model.grantRefusal(), QString());

    model.allow();
    EXPECT_EQ(model.grantControls(), QStringLiteral("ask"));
    EXPECT_EQ(model.grantRefusal(), TourPanelModel::ownHandsOnly);
    // The user's own hand, while Ixo was acting on the desktop: the sentence says so, and
    // doesn't send them looking for another mouse.
    press = Press::whileIxoActed;
    model.allow();
    EXPECT_EQ(model.grantControls(), QStringLiteral("ask"));
    EXPECT_EQ(model.grantRefusal(), TourPanelModel::busyWhenPressed);
    press = Press::own;
    model.allow();
    ASSERT_EQ(model.grantControls(), QStringLiteral("waiting"));
    EXPECT_EQ(model.grantRefusal(), QString()) << "the user's own press went on";
    press = Press::posted;
    model.allow();
    EXPECT_EQ(model.grantRefusal(), TourPanelModel::ownHandsOnly) << "under \"Try again\"";

    granted << Step::accessibility;
    paced.refresh();
    ASSERT_EQ(model.grantControls(), QStringLiteral("done"));
    EXPECT_EQ(model.grantRefusal(), QString());
}

// "Not now" puts the page away; taken up again later, it starts without the old refusal, as
// a page the user has not pressed yet. A judgement that comes back after the tour was put away
// says nothing either.
TEST_F(TourPanelModelTest, APutAwayTourResumesWithoutTheOldRefusal) {
    using Press = Onboarding::Press;
    Onboarding::Environment env = environment();
    std::function<void(Press)> pending;
    env.byUser = [&](Clock::Duration, std::function<void(Press)> then) {
        pending = std::move(then);
    };
    Onboarding paced(env, std::shared_ptr<QSettings>());
    TourPanelModel model(paced, settings, account);
    paced.start(false);
    paced.preview(Step::microphone);

    model.allow();
    ASSERT_TRUE(pending);
    std::exchange(pending, nullptr)(Press::posted);
    ASSERT_EQ(model.grantRefusal(), TourPanelModel::ownHandsOnly);

    model.pause();
    paced.start(false);
    ASSERT_EQ(paced.step(), Step::microphone);
    ASSERT_EQ(model.grantControls(), QStringLiteral("ask"));
    EXPECT_EQ(model.grantRefusal(), QString());

    // Pressed, then put away before the press was judged.
    model.allow();
    ASSERT_TRUE(pending);
    model.pause();
    std::exchange(pending, nullptr)(Press::whileIxoActed);
    paced.start(false);
    EXPECT_EQ(model.grantRefusal(), QString());
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QStringLiteral(", ")).toStdString();
}

TEST_F(TourPanelModelTest, TheLineTypesAgainAtEveryStep) {
    tour.preview(Step::microphone);
    clock.advance(2s);
    ASSERT_EQ(panel.line()->shown(), panel.line()->total());
    // The same kind of page for the next grant: still a new line.
    tour.preview(Step::accessibility);
    EXPECT_EQ(panel.line()->shown(), 0);
    clock.advance(22ms * 4);
    EXPECT_EQ(panel.line()->shown(), 4);
    // A page made anew by the view types again too.
    panel.pageShown();
    EXPECT_EQ(panel.line()->shown(), 0);
    panel.setTyping(false);
    EXPECT_EQ(panel.line()->shown(), panel.line()->total());
}

TEST_F(TourPanelModelTest, TheShortcutsKeysLightOneAfterTheOther) {
    settings.setTrigger(TriggerKey::fn);
    struct Case {
        int taps;
        bool first, second;
        double skipOpacity;
    };
    for (const Case c :
         {Case{0, false, false, 1}, Case{1, true, false, 1}, Case{2, true, true, 0}}) {
        SCOPED_TRACE(c.taps);
        Onboarding::Preview preview;
        preview.taps = c.taps;
        tour.preview(Step::shortcut, preview);
        EXPECT_EQ(panel.firstKeyLit(), c.first);
        EXPECT_EQ(panel.secondKeyLit(), c.second);
        EXPECT_EQ(panel.skipTutorialOpacity(), c.skipOpacity);
    }
    EXPECT_EQ(panel.keyName(), QStringLiteral("fn"));
    EXPECT_EQ(panel.keySymbol(), QString());
}

TEST_F(TourPanelModelTest, ThePracticeListFollowsWhatIsDoneAndWhatWasHeard) {
    Onboarding::Preview preview;
    tour.preview(Step::tryIt, preview);
    EXPECT_TRUE(panel.heardText().isEmpty()) << "nothing said yet: no waveform line";
    EXPECT_EQ(panel.errandSkipTitle(), QStringLiteral("Skip this"));
    const QVariantList open = panel.errands();
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open[1].toMap().value(QStringLiteral("phrase")).toString(),
              QStringLiteral("\u201CShow my Downloads folder\u201D"));
    EXPECT_FALSE(open[1].toMap().value(QStringLiteral("done")).toBool());

    preview.completed = {QStringLiteral("downloads")};
    preview.heard = QStringLiteral("show my downloads");
    tour.preview(Step::tryIt, preview);
    EXPECT_TRUE(panel.errands()[1].toMap().value(QStringLiteral("done")).toBool());
    EXPECT_FALSE(panel.errands()[0].toMap().value(QStringLiteral("done")).toBool());
    EXPECT_EQ(panel.heardText(), QStringLiteral("\u201Cshow my downloads\u201D"));
    EXPECT_EQ(panel.errandSkipTitle(), QStringLiteral("I'm done"));

    preview.completed = {QStringLiteral("weather"), QStringLiteral("downloads"),
                         QStringLiteral("search")};
    tour.preview(Step::tryIt, preview);
    EXPECT_TRUE(panel.errandSkipTitle().isEmpty());
    EXPECT_EQ(partsText(), QStringLiteral("*That's *what I do."));
}

TEST_F(TourPanelModelTest, TheButtonsReachTheTour) {
    tour.start(true);
    ASSERT_EQ(tour.step(), Step::welcome);
    int steps = 0;
    QObject::connect(&panel, &TourPanelModel::stepChanged, [&] { ++steps; });
    panel.advance();
    EXPECT_EQ(tour.step(), Step::account);
    EXPECT_EQ(steps, 1);
    signedIn = true;
    tour.refresh();
    EXPECT_EQ(tour.step(), Step::microphone);
    panel.allow();
    EXPECT_EQ(calls, QStringList{QStringLiteral("prompt microphone")});
    panel.pause();
    EXPECT_FALSE(tour.isActive());

    granted = {Step::microphone, Step::accessibility, Step::screen};
    tour.start(false);
    tour.preview(Step::shortcut);
    panel.skipTutorial();
    EXPECT_EQ(tour.step(), Step::done);
    bool finished = false;
    tour.onFinish = [&] { finished = true; };
    panel.finish();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(tour.isActive());
}

TEST_F(TourPanelModelTest, TheDonePagesSwitchIsTheWakePhraseSetting) {
    tour.preview(Step::done);
    const bool before = settings.wakeWord();
    EXPECT_EQ(panel.wakeWord(), before);
    int changed = 0;
    QObject::connect(&panel, &TourPanelModel::changed, [&] { ++changed; });
    panel.setWakeWord(!before);
    EXPECT_EQ(settings.wakeWord(), !before);
    EXPECT_EQ(panel.wakeWord(), !before);
    EXPECT_GE(changed, 1);
    settings.setWakeWord(before);
    EXPECT_EQ(panel.wakeWord(), before);
}

TEST_F(TourPanelModelTest, TheSignInFormSpeaksTheToursWords) {
    tour.preview(Step::account);
    SignInModel* form = panel.signIn();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->creating());
    EXPECT_EQ(form->passwordPlaceholder(), QStringLiteral("Password (at least 8 characters)"));
    EXPECT_EQ(form->submitTitle(), QStringLiteral("Create account"));
    EXPECT_EQ(form->switchTitle(), QStringLiteral("I have an account"));
    EXPECT_EQ(panel.signInSubmitOpacity(), 0.6);

    form->setEmail(QStringLiteral("ada@example.com"));
    form->setPassword(QStringLiteral("1234567"));
    EXPECT_EQ(panel.signInSubmitOpacity(), 0.6) << "seven characters dim the button";
    form->submit();
    EXPECT_EQ(panel.signInMessage(),
              QStringLiteral("Choose a password with at least 8 characters."));
    EXPECT_TRUE(panel.signInMessageIsError());

    form->toggleMode();
    EXPECT_TRUE(panel.signInMessage().isEmpty());
    EXPECT_EQ(partsText(), QStringLiteral("Welcome *back.*"));
    EXPECT_EQ(panel.detail(), QStringLiteral("Sign in to pick up where you left off."));
    EXPECT_EQ(form->passwordPlaceholder(), QStringLiteral("Password"));
    EXPECT_EQ(form->switchTitle(), QStringLiteral("Create an account"));
    EXPECT_EQ(panel.signInSubmitOpacity(), 1.0);

    backend.enqueue("POST", QStringLiteral("auth/v1/recover"), Reply::json(200, {}));
    form->setEmail(QStringLiteral(" ada@example.com "));
    form->resetPassword();
    EXPECT_EQ(panel.signInSubmitOpacity(), 1.0) << "busy keeps the button at full strength";
    ASSERT_TRUE(test::waitUntil([&] { return !form->busy(); }, 20000));
    EXPECT_EQ(panel.signInMessage(), QStringLiteral("I've emailed a link to ada@example.com. "
                                                    "Choose a new password there, then sign in "
                                                    "here."));
    EXPECT_FALSE(panel.signInMessageIsError());
}

TEST_F(TourPanelModelTest, TheFormStartsAfreshAndTakesTheFocusAMomentAfterItShows) {
    tour.preview(Step::account);
    QPointer<SignInModel> first = panel.signIn();
    first->setEmail(QStringLiteral("typed@example.com"));
    panel.pageShown();
    QPointer<SignInModel> second = panel.signIn();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->email().isEmpty());
    clock.advance(340ms);
    EXPECT_TRUE(focus.isEmpty());
    clock.advance(10ms);
    EXPECT_EQ(focus, QStringList{QStringLiteral("email")});
    second->emailReturn();
    EXPECT_EQ(focus, (QStringList{QStringLiteral("email"), QStringLiteral("password")}));

    // Leaving the step drops the form; coming back makes a new one.
    tour.preview(Step::microphone);
    EXPECT_EQ(panel.signIn(), nullptr);
    tour.preview(Step::account);
    EXPECT_NE(panel.signIn(), nullptr);
    EXPECT_TRUE(panel.signIn()->email().isEmpty());
}

TEST_F(TourPanelModelTest, ThePasswordStaysOutOfTheLogAndTheMessages) {
    const QString password = QStringLiteral("hunter2-Secret!");
    tour.preview(Step::account);
    SignInModel* form = panel.signIn();
    form->toggleMode();
    form->setEmail(QStringLiteral("ada@example.com"));
    form->setPassword(password);
    backend.enqueue(
        "POST", QStringLiteral("auth/v1/token?grant_type=password"),
        Reply::json(400, {{"error_code", "strange"},
                          {"msg", QStringLiteral("Password %1 is not allowed").arg(password)}}));
    form->submit();
    ASSERT_TRUE(test::waitUntil([&] { return !form->busy(); }, 20000));
    EXPECT_FALSE(panel.signInMessage().isEmpty());
    EXPECT_FALSE(panel.signInMessage().contains(password));
    EXPECT_FALSE(panel.detail().contains(password));
    EXPECT_FALSE(test::logText().contains(password));
}

} // namespace
} // namespace ixo

// The tour panel as the real island shows it: the island in tour mode over a tour frozen in
// each state (preview), lines shown whole as the still pictures take them. Each picture is
// compared with its golden file; the checks are the page the island holds, its counter, the
// controls that are there and the clicks that reach the tour, and a typed password that shows
// only as dots.
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Random.h"
#include "overlay/IslandViewModel.h"
#include "qml/BirdItem.h"
#include "support/ClockAnimations.h"
#include "support/EventLoop.h"
#include "support/Golden.h"
#include "support/QmlScene.h"
#include "tour/Onboarding.h"
#include "tourpanel/TourPanelModel.h"
#include "window/SignInModel.h"
#include "window/WindowModelFixture.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickItem>

#include <algorithm>
#include <functional>
#include <memory>

namespace ixo {
namespace {

using Step = Onboarding::Step;

QList<Onboarding::Errand> practice() {
    return {{QStringLiteral("weather"), QStringLiteral("What's the weather like today?"),
             QStringLiteral("cloud.sun")},
            {QStringLiteral("downloads"), QStringLiteral("Show my Downloads folder"),
             QStringLiteral("folder")},
            {QStringLiteral("search"), QStringLiteral("Search the web for sea otters"),
             QStringLiteral("magnifyingglass")}};
}

class TourPanelViewTest : public test::WindowModelFixture {
protected:
    // The bird in the island's ear makes the same idle gestures on every run.
    TourPanelViewTest() { BirdItem::useRandom(birdRandom.get()); }
    ~TourPanelViewTest() override { BirdItem::useRandom(nullptr); }

    Onboarding::Environment environment() {
        Onboarding::Environment env;
        env.denied = [this](Step step) { return refused.contains(step); };
        env.prompt = [this](Step step) { calls << Onboarding::rawValue(step); };
        env.openSettings = [this](Step step) { calls << Onboarding::rawValue(step); };
        env.errands = [] { return practice(); };
        // Whether the press on a grant's button came from the user's own hand.
        env.byUser = [this](Clock::Duration, std::function<void(Onboarding::Press)> then) {
            then(posted ? Onboarding::Press::posted : Onboarding::Press::own);
        };
        env.pace = 0;
        return env;
    }

    // `betweenFrames`: the pages are made between the scene's frames, as in the island's window;
    // else at once.
    void load(bool betweenFrames = false) {
        panel.setTyping(false);
        state.setTour(true);
        IslandViewModel::Parts parts;
        parts.state = &state;
        parts.takeover = &takeover;
        parts.tour = &tour;
        parts.tourPanel = &panel;
        parts.notch = {184, 28};
        model = std::make_unique<IslandViewModel>(parts);
        scene = std::make_unique<test::QmlScene>(QSize(640, 440));
        scene->setContextProperty(QStringLiteral("island"), model.get());
        if (betweenFrames) scene->incubateBetweenFrames();
        ASSERT_TRUE(scene->load(R"(
            import QtQuick
            import Ixo
            Item {
                Rectangle { anchors.fill: parent; color: "#5b6b7a" }
                IslandView { model: island }
            })"))
            << scene->errors().toStdString();
        scene->show();
        run();
    }

    // Frames of `s` seconds of virtual time, for the island's springs and Qt Quick's own
    // animations alike, then the picture at rest.
    void run(double s = 2.5) {
        for (int frame = 0; frame < int(s * 60); ++frame) {
            clock.advance(seconds(1.0 / 60));
            animations.step();
            if (frame % 10 == 0) scene->grab();
        }
        // The page a new step replaced goes, as the event loop would have let it go by now:
        // its controls must not answer for the new page's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(scene->waitForStillPicture());
    }

    QQuickItem* item(const char* name) {
        return scene->find<QQuickItem>(QString::fromLatin1(name));
    }
    bool shows(const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->opacity() > 0;
    }
    QPointF centreOf(const char* name) {
        QQuickItem* found = item(name);
        if (!found) return {};
        return found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    }

    // What a screen reader finds in the scene: every element under the window that assistive
    // tools are shown, with its role, its name and, for a field, the value it reads out.
    struct Heard {
        QAccessible::Role role;
        QString name;
        QString value;
    };
    QList<Heard> heard() {
        QList<Heard> found;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
            if (!at || !at->isValid()) return;
            found.append({at->role(), at->text(QAccessible::Name), at->text(QAccessible::Value)});
            for (int i = 0; i < at->childCount(); ++i)
                walk(at->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&scene->window()));
        return found;
    }
    static bool has(const QList<Heard>& heard, QAccessible::Role role, const QString& name) {
        return std::any_of(heard.begin(), heard.end(), [&](const Heard& element) {
            return element.role == role && element.name == name;
        });
    }
    static std::string said(const QList<Heard>& heard) {
        QString text;
        for (const Heard& element : heard)
            text += QStringLiteral("%1 \"%2\" [%3]\n")
                        .arg(int(element.role))
                        .arg(element.name, element.value);
        return text.toStdString();
    }

    test::ClockAnimations animations;
    std::unique_ptr<Random> birdRandom = seededRandom(7);
    QSet<Step> refused;
    // The presses on a grant's button are posted input, not the user's.
    bool posted = false;
    QStringList calls;
    AppState state;
    UserTakeover takeover{nullptr};
    Onboarding tour{environment(), std::shared_ptr<QSettings>()};
    TourPanelModel panel{tour, settings, account};
    std::unique_ptr<IslandViewModel> model;
    std::unique_ptr<test::QmlScene> scene;
};

TEST_F(TourPanelViewTest, EveryPageMatchesItsPicture) {
    struct Case {
        const char* name;
        Step step;
        std::function<void(Onboarding::Preview&)> arrange;
        std::vector<const char*> shown;  // controls that must be on screen
        std::vector<const char*> hidden; // and some that must not
        const char* counter;
    };
    const Case cases[] = {
        {"tour-welcome", Step::welcome, {}, {"ixo.tour.go", "ixo.tour.notNow"}, {}, ""},
        {"tour-account",
         Step::account,
         {},
         {"ixo.tour.email", "ixo.tour.password", "ixo.tour.submit", "ixo.tour.switchMode"},
         {"ixo.tour.forgot", "ixo.tour.message"},
         "1 / 4"},
        {"tour-microphone",
         Step::microphone,
         {},
         {"ixo.tour.allow", "ixo.tour.notNow"},
         {"ixo.tour.waiting", "ixo.tour.doneMark"},
         "2 / 4"},
        {"tour-accessibility-waiting",
         Step::accessibility,
         [](Onboarding::Preview& p) { p.waiting = true; },
         {"ixo.tour.waiting", "ixo.tour.openAgain", "ixo.tour.notNow"},
         {"ixo.tour.allow"},
         "3 / 4"},
        {"tour-screen-granted",
         Step::screen,
         [](Onboarding::Preview& p) { p.justGranted = true; },
         {"ixo.tour.doneMark"},
         {"ixo.tour.allow", "ixo.tour.restarting"},
         "4 / 4"},
        {"tour-screen-restarting",
         Step::screen,
         [](Onboarding::Preview& p) { p.justGranted = p.relaunching = true; },
         {"ixo.tour.restarting"},
         {"ixo.tour.doneMark"},
         "4 / 4"},
        {"tour-shortcut-one-tap",
         Step::shortcut,
         [](Onboarding::Preview& p) { p.taps = 1; },
         {"ixo.tour.firstKey", "ixo.tour.secondKey", "ixo.tour.skipTutorial"},
         {},
         ""},
        {"tour-shortcut-done",
         Step::shortcut,
         [](Onboarding::Preview& p) { p.taps = 2; },
         {"ixo.tour.firstKey"},
         {"ixo.tour.skipTutorial"},
         ""},
        {"tour-tryit-heard",
         Step::tryIt,
         [](Onboarding::Preview& p) {
             p.completed = {QStringLiteral("downloads")};
             p.heard = QStringLiteral("show my downloads folder");
             p.listening = true;
         },
         {"ixo.tour.heard", "ixo.tour.skipErrands"},
         {},
         ""},
        {"tour-done", Step::done, {}, {"ixo.tour.wakeWord", "ixo.tour.start"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Onboarding::Preview preview;
        if (c.arrange) c.arrange(preview);
        tour.preview(c.step, preview);
        if (!scene) load();
        run(0.5);
        EXPECT_EQ(model->mode(), IslandViewModel::Mode::Tour);
        const QImage picture = scene->writePng(QString::fromLatin1(c.name) + ".png");
        EXPECT_TRUE(test::matchesGolden(picture, QString::fromLatin1(c.name)));
        for (const char* name : c.shown)
            EXPECT_TRUE(shows(name)) << name;
        for (const char* name : c.hidden)
            EXPECT_FALSE(shows(name)) << name;
        QQuickItem* counter = item("ixo.tour.counter");
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->isVisible(), *c.counter != 0);
        if (*c.counter) {
            EXPECT_EQ(counter->property("text").toString(), QString::fromUtf8(c.counter));
        }
        // The island grew to hold the page.
        EXPECT_GT(model->contentHeight(), 100);
    }
}

// Tab and Shift+Tab move between the account page's two fields, as in any form.
TEST_F(TourPanelViewTest, TabMovesBetweenTheAccountFields) {
    tour.preview(Step::account);
    load();
    run(0.5);
    const auto input = [&](const char* name) -> QQuickItem* {
        QQuickItem* field = item(name);
        return field ? field->property("input").value<QQuickItem*>() : nullptr;
    };
    QQuickItem* email = input("ixo.tour.email");
    QQuickItem* password = input("ixo.tour.password");
    ASSERT_NE(email, nullptr);
    ASSERT_NE(password, nullptr);
    email->forceActiveFocus();
    ASSERT_TRUE(email->hasActiveFocus());
    scene->key(Qt::Key_Tab);
    EXPECT_TRUE(password->hasActiveFocus());
    scene->key(Qt::Key_Backtab);
    EXPECT_TRUE(email->hasActiveFocus());
}

TEST_F(TourPanelViewTest, ThePasswordShowsOnlyAsDots) {
    tour.preview(Step::account);
    load();
    const QString password = QStringLiteral("hunter2-Secret!");
    panel.signIn()->toggleMode();
    panel.signIn()->setEmail(QStringLiteral("ada@example.com"));
    panel.signIn()->setPassword(password);
    panel.signIn()->resetPassword();
    QQuickItem* field = item("ixo.tour.password");
    ASSERT_NE(field, nullptr);
    auto* input = field->property("input").value<QQuickItem*>();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->property("text").toString(), password);
    EXPECT_EQ(input->property("displayText").toString(), QString(password.size(), QChar(0x2022)));
    run(0.5);
    const QImage picture = scene->writePng(QStringLiteral("tour-account-signin.png"));
    EXPECT_TRUE(test::matchesGolden(picture, QStringLiteral("tour-account-signin")));
}

TEST_F(TourPanelViewTest, ClicksReachTheTour) {
    tour.start(true);
    load();
    ASSERT_TRUE(shows("ixo.tour.go"));
    scene->click(centreOf("ixo.tour.go"));
    EXPECT_EQ(tour.step(), Step::account);
    run(0.5);
    ASSERT_TRUE(shows("ixo.tour.email"));

    tour.preview(Step::microphone);
    run(0.5);
    scene->click(centreOf("ixo.tour.allow"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("microphone")});

    tour.preview(Step::shortcut);
    run(0.5);
    scene->click(centreOf("ixo.tour.skipTutorial"));
    EXPECT_EQ(tour.step(), Step::done);
    run(0.5);
    const bool wake = settings.wakeWord();
    scene->click(centreOf("ixo.tour.wakeWord"));
    EXPECT_EQ(settings.wakeWord(), !wake);
    bool finished = false;
    tour.onFinish = [&] { finished = true; };
    scene->click(centreOf("ixo.tour.start"));
    EXPECT_TRUE(finished);
}

// A press the witness takes for posted input asks for nothing: the page stays, and says under
// its buttons, to the eye and to a screen reader, that they only work with this computer's own
// mouse or keyboard, until the next step.
TEST_F(TourPanelViewTest, APostedPressOnAGrantAsksForNothingAndThePageSaysWhy) {
    tour.start(true);
    tour.preview(Step::microphone);
    load();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("ixo.tour.allow"));
    EXPECT_FALSE(shows("ixo.tour.refusal"));

    posted = true;
    scene->click(centreOf("ixo.tour.allow"));
    run(0.5);
    EXPECT_EQ(calls, QStringList());
    EXPECT_EQ(tour.step(), Step::microphone);
    ASSERT_TRUE(shows("ixo.tour.refusal"));
    EXPECT_EQ(item("ixo.tour.refusal")->property("text").toString(), TourPanelModel::ownHandsOnly);
    EXPECT_TRUE(shows("ixo.tour.allow")) << "the question stays open";
    // A screen reader hears it too, as it hears the detail.
    const QList<Heard> refusal = heard();
    EXPECT_TRUE(has(refusal, QAccessible::StaticText, TourPanelModel::ownHandsOnly))
        << said(refusal);

    // The next step starts without the sentence; there the user's own press goes on and
    // a refused one before it is forgotten.
    tour.preview(Step::accessibility);
    run(0.5);
    EXPECT_FALSE(shows("ixo.tour.refusal"));
    scene->click(centreOf("ixo.tour.allow"));
    run(0.5);
    ASSERT_TRUE(shows("ixo.tour.refusal"));
    posted = false;
    scene->click(centreOf("ixo.tour.allow"));
    run(0.5);
    EXPECT_EQ(calls, QStringList{QStringLiteral("accessibility")});
    EXPECT_FALSE(shows("ixo.tour.refusal"));
}

// A new step's page replaces the old one, which fades out, taking no input meanwhile, then
// goes.
TEST_F(TourPanelViewTest, AReplacedPageFadesOut) {
    tour.start(true);
    load();
    const QPointF button = centreOf("ixo.tour.go");
    // The cream of the button (its label is dark): a page that vanished leaves the island's
    // black there.
    const auto creamAt = [&](const QImage& picture) {
        return picture.pixelColor(button.toPoint()).red() > 150 &&
               picture.pixelColor(button.toPoint() + QPoint(-30, 0)).red() > 150;
    };
    ASSERT_TRUE(creamAt(scene->grab()));

    tour.preview(Step::microphone);
    // Before any time passed the new page has not begun to show; the old one is still there,
    // and its button answers no more.
    EXPECT_TRUE(creamAt(scene->grab())) << "the old page's button";
    QQuickItem* leaving = item("ixo.tour.leavingPage");
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(leaving->opacity(), 1.0);
    QQuickItem* go = item("ixo.tour.go");
    ASSERT_NE(go, nullptr);
    EXPECT_FALSE(go->isEnabled());

    // A third of a second later it has faded and gone.
    run(0.5);
    EXPECT_EQ(item("ixo.tour.leavingPage"), nullptr);
    EXPECT_EQ(item("ixo.tour.go"), nullptr);
    EXPECT_TRUE(shows("ixo.tour.allow"));
}

// The tour speaks of the next step as soon as it is taken; the page it replaces keeps its own
// words and controls while it fades rather than showing the new ones a second time, also when
// a press on it was refused just before, and when it showed its done mark.
TEST_F(TourPanelViewTest, ALeavingPageKeepsItsOwnWords) {
    // Every text the page shows, in its order.
    const std::function<QStringList(QQuickItem*)> shown = [&](QQuickItem* page) {
        QStringList said;
        if (!page || !page->isVisible()) return said;
        const QVariant text = page->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            said << text.toString();
        for (QQuickItem* child : page->childItems())
            said << shown(child);
        return said;
    };
    const struct {
        const char* name;
        bool refusedFirst;
        bool granted;
    } cases[] = {
        {"asking", false, false},
        {"after a refused press", true, false},
        {"at the done mark", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tour.start(true);
        tour.preview(Step::microphone, {.justGranted = c.granted});
        load();
        if (HasFatalFailure()) return;
        if (c.refusedFirst) {
            posted = true;
            scene->click(centreOf("ixo.tour.allow"));
            run(0.5);
            posted = false;
            ASSERT_TRUE(shows("ixo.tour.refusal"));
        }
        ASSERT_EQ(shows("ixo.tour.doneMark"), c.granted);
        const QStringList before = shown(item("ixo.tour.page"));
        ASSERT_TRUE(before.contains(panel.detail())) << "the microphone's page has a detail line";

        tour.preview(Step::accessibility);
        QQuickItem* leaving = item("ixo.tour.leavingPage");
        ASSERT_NE(leaving, nullptr);
        const QStringList after = shown(item("ixo.tour.page"));
        EXPECT_TRUE(after.contains(panel.detail()));
        EXPECT_FALSE(before.contains(panel.detail()));
        EXPECT_FALSE(after.contains(TourPanelModel::ownHandsOnly)) << "a new page, a new start";
        EXPECT_EQ(shown(leaving), before);
        // Halfway through its fade.
        run(0.15);
        if (QQuickItem* still = item("ixo.tour.leavingPage")) {
            EXPECT_EQ(shown(still), before);
        }
        run(0.5);
        scene.reset();
        model.reset();
    }
}

// In the island a step's page is made between frames, a few ms at a time: meanwhile the page
// before stays, whole and answering, and the new one shows nothing; once whole it takes the old
// one's place, which fades out.
TEST_F(TourPanelViewTest, ANewPageIsMadeBetweenFramesAndReplacesTheOldOnceWhole) {
    tour.start(true);
    load(true);
    if (HasFatalFailure()) return;
    const auto settled = [&] { return test::loadersSettled(scene->root()); };
    ASSERT_TRUE(test::waitUntil(settled));
    run(0.5);
    QQuickItem* welcome = item("ixo.tour.page");
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(shows("ixo.tour.go"));

    tour.preview(Step::microphone);
    EXPECT_EQ(item("ixo.tour.page"), welcome);
    EXPECT_EQ(item("ixo.tour.leavingPage"), nullptr);
    QQuickItem* coming = item("ixo.tour.comingPage");
    ASSERT_NE(coming, nullptr);
    EXPECT_FALSE(coming->isVisible());
    ASSERT_NE(item("ixo.tour.go"), nullptr);
    EXPECT_TRUE(item("ixo.tour.go")->isEnabled());

    ASSERT_TRUE(test::waitUntil(settled));
    EXPECT_EQ(item("ixo.tour.page"), coming);
    EXPECT_EQ(item("ixo.tour.leavingPage"), welcome);
    run(0.5);
    EXPECT_EQ(item("ixo.tour.leavingPage"), nullptr);
    EXPECT_TRUE(shows("ixo.tour.allow"));
}

// Return presses the main button where the page has one to go on with, as a window's default
// button: "Let's go" on the welcome, a grant's button, and "Start using Ixo" at the end. On a
// grant's page the press is judged as a click is; Tab reaches "Not now", which Return or Space
// then presses.
TEST_F(TourPanelViewTest, ReturnPressesTheMainButtonOfEveryPageThatHasOne) {
    tour.start(true);
    load();
    scene->key(Qt::Key_Return);
    EXPECT_EQ(tour.step(), Step::account);

    tour.preview(Step::microphone);
    run(0.5);
    posted = true;
    scene->key(Qt::Key_Return);
    run(0.5);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(shows("ixo.tour.refusal"));
    posted = false;
    scene->key(Qt::Key_Return);
    run(0.5);
    EXPECT_EQ(calls, QStringList{QStringLiteral("microphone")});
    calls.clear();

    tour.preview(Step::accessibility);
    run(0.5);
    scene->key(Qt::Key_Enter);
    EXPECT_EQ(calls, QStringList{QStringLiteral("accessibility")});
    // Waiting for the settings: no main button, and Return presses nothing.
    ASSERT_EQ(panel.grantControls(), QStringLiteral("waiting"));
    run(0.5);
    calls.clear();
    scene->key(Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();

    bool paused = false;
    tour.onPause = [&] { paused = true; };
    tour.preview(Step::microphone);
    run(0.5);
    scene->key(Qt::Key_Tab);
    ASSERT_TRUE(item("ixo.tour.allow")->hasActiveFocus());
    scene->key(Qt::Key_Tab);
    ASSERT_TRUE(item("ixo.tour.notNow")->hasActiveFocus());
    scene->key(Qt::Key_Return);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();

    tour.preview(Step::done);
    run(0.5);
    bool finished = false;
    tour.onFinish = [&] { finished = true; };
    scene->key(Qt::Key_Enter);
    EXPECT_TRUE(finished);
}

// A screen reader finds the sign-in form's email field by what it asks for, never hears the
// typed password, and on a grant's page hears what the user can do and that the page waits, not
// only the line and the link.
TEST_F(TourPanelViewTest, AScreenReaderFindsTheEmailFieldAndHearsWhatToDo) {
    tour.preview(Step::account);
    load();
    const QString password = QStringLiteral("hunter2-Secret!");
    panel.signIn()->setEmail(QStringLiteral("ada@example.com"));
    panel.signIn()->setPassword(password);
    run(0.5);
    const QList<Heard> account = heard();
    EXPECT_TRUE(has(account, QAccessible::EditableText, QStringLiteral("Email"))) << said(account);
    for (const Heard& element : account)
        EXPECT_FALSE(element.name.contains(password) || element.value.contains(password))
            << said(account);

    // A microphone the read found missing, on a desktop with no sound settings to open.
    refused << Step::microphone;
    tour.preview(Step::microphone);
    run(0.5);
    const QList<Heard> microphone = heard();
    EXPECT_TRUE(has(microphone, QAccessible::StaticText,
                    QStringLiteral("I can't find a microphone I can use. Plug one in, or unmute "
                                   "the one you have, and I'll carry on from here.")))
        << said(microphone);
    EXPECT_TRUE(has(microphone, QAccessible::StaticText, QStringLiteral("Waiting for you\u2026")))
        << said(microphone);
    EXPECT_TRUE(has(microphone, QAccessible::Button, QStringLiteral("Not now")))
        << said(microphone);
}

} // namespace
} // namespace ixo

#include "selftest/OnboardingSelfTest.h"

#include "assistant/SetupNeed.h"
#include "settings/Settings.h"
#include "tour/Errands.h"

#include <QFile>
#include <QSettings>

#include <algorithm>

namespace ixo::OnboardingSelfTest {

namespace {

using Step = Onboarding::Step;

const QString downloadsPhrase = QStringLiteral("Show my Downloads in the file manager");

// The system the tours see: what the user has done and what the tours asked of it.
struct FakeSystem {
    bool signedIn = false;
    QSet<Step> granted = {};
    QSet<Step> denied = {};
    bool screenNeedsRelaunch = true;
    QList<Step> prompts = {};
    QList<Step> opened = {};
    QStringList guide = {};
    int relaunches = 0;
    QSet<QString> shown = {};
    bool promptOnScreen = false;
};

QList<Onboarding::Errand> fakeErrands() {
    return {
        {QStringLiteral("web"), QStringLiteral("Open ") + Errands::anyBrowser + Errands::sitePhrase,
         QStringLiteral("globe")},
        {QStringLiteral("downloads"), downloadsPhrase, QStringLiteral("folder")},
        {QStringLiteral("recipe"), QStringLiteral("Find me a good lasagne recipe"),
         QStringLiteral("fork.knife")},
    };
}

Onboarding::Environment environmentOver(const std::shared_ptr<FakeSystem>& system) {
    Onboarding::Environment env;
    env.signedIn = [system] { return system->signedIn; };
    env.granted = [system](Step step) { return system->granted.contains(step); };
    env.denied = [system](Step step) { return system->denied.contains(step); };
    env.prompt = [system](Step step) { system->prompts << step; };
    env.openSettings = [system](Step step) {
        system->opened << step;
        system->guide << QStringLiteral("show ") + Onboarding::rawValue(step);
    };
    env.closeSettings = [system](std::optional<Step> step) {
        system->guide << (step ? QStringLiteral("done ") + Onboarding::rawValue(*step)
                               : QStringLiteral("hide"));
    };
    env.refresh = [](Step) {};
    env.needsRelaunch = [system] { return system->screenNeedsRelaunch; };
    env.relaunch = [system] { ++system->relaunches; };
    env.errands = [] { return fakeErrands(); };
    env.errandSeen = [system](const Onboarding::Errand& errand) {
        return system->shown.contains(errand.id) ? Onboarding::ErrandSeen::done
                                                 : Onboarding::ErrandSeen::undone;
    };
    env.systemPromptShowing = [system] { return system->promptOnScreen; };
    env.pace = 0;
    return env;
}

// Empties the suite, its file included.
void removeSuite(QSettings& suite) {
    suite.clear();
    suite.sync();
    QFile::remove(SettingsFile::pathOf(suite));
}

// The suite as its file holds it now, with what the tours saved.
void reread(std::shared_ptr<QSettings>& suite) {
    suite = SettingsFile::open(SettingsFile::pathOf(*suite));
    suite->setFallbacksEnabled(false);
}

QString storedStep(std::shared_ptr<QSettings>& suite) {
    reread(suite);
    const QVariant value = suite->value(QLatin1String(Onboarding::stepKey));
    return value.isValid() ? value.toString() : QString();
}

QString last(const QStringList& list) {
    return list.isEmpty() ? QString() : list.last();
}

class Run {
public:
    explicit Run(const Options& options)
        : print(options.print ? options.print : CheckPrinter::Print(&CheckPrinter::printLine)),
          suite(options.suite ? options.suite : openSuite()),
          system(std::make_shared<FakeSystem>()), env(environmentOver(system)) {
        if (options.alter) options.alter(env);
    }

    bool go();

private:
    void check(bool passed, const QString& name) {
        print((passed ? QStringLiteral("PASS  ") : QStringLiteral("FAIL  ")) + name);
        if (!passed) ++failures;
    }

    std::unique_ptr<Onboarding> tour() { return std::make_unique<Onboarding>(env, suite); }

    void tour1();
    void tour2();
    void laterTours();

    CheckPrinter::Print print;
    std::shared_ptr<QSettings> suite;
    std::shared_ptr<FakeSystem> system;
    Onboarding::Environment env;
    int failures = 0;
    bool finished = false;
    bool paused = false;
    QStringList log1;
    QStringList log2;
    qsizetype mostCompleted = 0;
    std::function<void()> onFinish = [this] { finished = true; };
    // Kept for tour 2, which stands for the same application after its restart.
    std::unique_ptr<Onboarding> first;
    std::unique_ptr<Onboarding> second;
};

void Run::tour1() {
    first = tour();
    Onboarding& t = *first;
    t.onFinish = onFinish;
    t.start(true);

    check(t.step() == Step::welcome, QStringLiteral("starts on the welcome page"));
    check(!t.shortcutTriggered(),
          QStringLiteral("double-tapping doesn't wake Ixo before the shortcut page"));
    t.advance();
    check(t.step() == Step::account,
          QStringLiteral("asks them to sign in or create an account when signed out"));
    check(t.needs(SetupNeed::signIn) && t.step() == Step::account,
          QStringLiteral("a sign-in problem during the tour comes back to this page"));
    system->signedIn = true;
    t.refresh();
    check(t.step() == Step::microphone, QStringLiteral("moves on by itself once signed in"));
    check(system->prompts.isEmpty(),
          QStringLiteral("waits for the button before showing the system's microphone prompt"));
    t.allow();
    check(system->prompts == QList<Step>{Step::microphone} && system->opened.isEmpty(),
          QStringLiteral("the button shows the microphone prompt, not the desktop's settings"));
    check(t.tucked(), QStringLiteral("the island tucks into the notch, out of the prompt's way"));
    t.refresh();
    check(t.tucked(), QStringLiteral("and stays tucked until the prompt is answered"));

    // Each time the granted moment comes on (the signal says only changes), its step.
    const QMetaObject::Connection subscription1 =
        QObject::connect(&t, &Onboarding::justGrantedChanged, &t, [this, &t] {
            if (t.justGranted()) log1 << Onboarding::rawValue(t.step());
        });
    system->granted.insert(Step::microphone);
    t.refresh();
    check(!t.tucked(), QStringLiteral("answering the prompt brings the island back down"));
    check(log1 == QStringList{QStringLiteral("microphone")} &&
              last(system->guide) == QStringLiteral("done microphone"),
          QStringLiteral("shows the microphone done for a beat"));
    check(t.step() == Step::accessibility,
          QStringLiteral("then moves on to Accessibility by itself"));
    t.allow();
    check(system->opened == QList<Step>{Step::accessibility} &&
              last(system->guide) == QStringLiteral("show accessibility") && t.waiting(),
          QStringLiteral(
              "Accessibility's button opens the desktop's settings with the guide, and waits"));
    check(system->prompts == QList<Step>{Step::microphone},
          QStringLiteral("with no system alert on top of it"));
    check(!t.shortcutTriggered(), QStringLiteral("still no waking Ixo on the permission pages"));
    system->granted.insert(Step::accessibility);
    t.refresh();
    check(system->guide.contains(QStringLiteral("done accessibility")),
          QStringLiteral("the guide shows Accessibility done"));
    check(t.step() == Step::screen && !t.waiting(),
          QStringLiteral("then Screen Recording, waiting for its button"));
    t.allow();
    check(!system->opened.isEmpty() && system->opened.last() == Step::screen,
          QStringLiteral("Screen Recording's button opens its list"));
    system->granted.insert(Step::screen);
    t.refresh();
    check(t.relaunching() && system->relaunches == 1,
          QStringLiteral("switching on Screen Recording restarts Ixo"));
    check(storedStep(suite) == QStringLiteral("screen"),
          QStringLiteral("and remembers the page for the restart"));
    t.refresh();
    check(system->relaunches == 1, QStringLiteral("only once"));
    QObject::disconnect(subscription1);
}

void Run::tour2() {
    system->screenNeedsRelaunch = false;
    second = tour();
    Onboarding& t = *second;
    t.onFinish = onFinish;
    // The latest pair of the granted moment and the step, from the start.
    const auto pair = [this, &t] {
        log2 << Onboarding::rawValue(t.step()) +
                    (t.justGranted() ? QStringLiteral(" \u2713") : QString());
    };
    pair();
    const QMetaObject::Connection onGranted =
        QObject::connect(&t, &Onboarding::justGrantedChanged, &t, pair);
    const QMetaObject::Connection onStep = QObject::connect(&t, &Onboarding::stepChanged, &t, pair);
    t.start(false);

    check(t.isActive() && log2.contains(QStringLiteral("screen \u2713")),
          QStringLiteral("after the restart the island opens on the same page, showing it done"));
    check(t.step() == Step::shortcut, QStringLiteral("and carries on to the shortcut page"));
    check(system->relaunches == 1, QStringLiteral("without restarting again"));
    system->promptOnScreen = true;
    t.refresh();
    check(t.tucked(), QStringLiteral("any system prompt on screen (Ixo wanting to control the file "
                                     "manager, say) tucks the island"));
    system->promptOnScreen = false;
    t.refresh();
    check(!t.tucked(), QStringLiteral("and it comes back down once the prompt goes"));
    t.shortcutTapped();
    check(t.taps() == 1, QStringLiteral("the first tap lights the first key"));
    check(t.shortcutTriggered(), QStringLiteral("the double-tap wakes Ixo on the shortcut page"));
    check(t.step() == Step::tryIt && t.errands().size() == 3,
          QStringLiteral("and moves on to the try-it page with three things to ask"));
    t.heard(downloadsPhrase);
    check(t.heard() == downloadsPhrase, QStringLiteral("shows what Ixo heard"));
    system->shown = {QStringLiteral("web")};
    t.refresh();
    check(t.completed().isEmpty(), QStringLiteral("a page that was already open doesn't count"));
    system->shown = {};
    t.refresh();
    system->shown = {QStringLiteral("downloads")};
    t.refresh();
    check(t.completed() == QSet<QString>{QStringLiteral("downloads")},
          QStringLiteral("Downloads ticks off once the file manager shows it"));
    system->shown = {QStringLiteral("downloads"), QStringLiteral("web")};
    t.refresh();
    check(t.completed() == QSet<QString>{QStringLiteral("downloads"), QStringLiteral("web")},
          QStringLiteral("and ") + Errands::siteHost + QStringLiteral(" once the browser's there"));
    check(t.step() == Step::tryIt, QStringLiteral("it stays until all three are done"));
    const QMetaObject::Connection subscription3 =
        QObject::connect(&t, &Onboarding::completedChanged, &t, [this, &t] {
            mostCompleted = std::max(mostCompleted, t.completed().size());
        });
    system->shown = {QStringLiteral("recipe")};
    t.refresh();
    QObject::disconnect(subscription3);
    check(mostCompleted == 3 && t.step() == Step::done,
          QStringLiteral("the last one ticks off and moves on to the last page"));
    check(t.shortcutTriggered(), QStringLiteral("the shortcut works normally after that"));
    t.advance();
    check(finished && !t.isActive(), QStringLiteral("the last page's button ends the tour"));
    reread(suite);
    check(!suite->contains(QLatin1String(Onboarding::stepKey)) &&
              !suite->value(QLatin1String(Onboarding::relaunchedKey), false).toBool(),
          QStringLiteral("and forgets where it was"));
    check(t.shortcutTriggered() && !t.needs(SetupNeed::signIn),
          QStringLiteral("nothing is held back once the tour is over"));
    QObject::disconnect(onGranted);
    QObject::disconnect(onStep);
}

void Run::laterTours() {
    const auto storeStep = [this](Step step) {
        SettingsFile::write(*suite,
                            {{QLatin1String(Onboarding::stepKey), Onboarding::rawValue(step)}});
    };

    storeStep(Step::shortcut);
    {
        const std::unique_ptr<Onboarding> t = tour();
        t->start(false);
        t->skipTutorial();
        check(t->step() == Step::done, QStringLiteral("the shortcut page can skip the tutorial"));
        t->finish();
    }
    storeStep(Step::tryIt);
    {
        const std::unique_ptr<Onboarding> t = tour();
        t->start(false);
        t->skipTutorial();
        check(t->step() == Step::done, QStringLiteral("so can the try-it page"));
        t->finish();
    }
    storeStep(Step::accessibility);
    system->granted = {Step::microphone};
    {
        const std::unique_ptr<Onboarding> t = tour();
        t->onPause = [this] { paused = true; };
        t->start(false);
        t->allow();
        t->pause();
        check(paused && !t->isActive() && last(system->guide) == QStringLiteral("hide"),
              QStringLiteral("the close button puts the tour and the guide away"));
        check(storedStep(suite) == QStringLiteral("accessibility"),
              QStringLiteral("and remembers the page for next time"));
    }
    system->granted = {};
    system->denied = {Step::microphone};
    system->prompts.clear();
    system->opened.clear();
    storeStep(Step::microphone);
    {
        const std::unique_ptr<Onboarding> t = tour();
        t->start(false);
        t->allow();
        check(system->prompts.isEmpty() && system->opened == QList<Step>{Step::microphone},
              QStringLiteral("a turned-down microphone opens its settings instead of prompting"));
        check(t->needs(SetupNeed::permissions) && t->step() == Step::microphone,
              QStringLiteral("missing access during the tour returns to its page"));
        t->finish();
    }
    system->denied = {};
    system->granted = {Step::microphone, Step::accessibility, Step::screen};
    {
        const std::unique_ptr<Onboarding> t = tour();
        t->start(true);
        t->advance();
        check(t->step() == Step::shortcut,
              QStringLiteral("replaying with everything set up skips to the shortcut page"));
        t->finish();
    }
}

bool Run::go() {
    removeSuite(*suite);
    tour1();
    tour2();
    laterTours();
    second.reset();
    first.reset();
    removeSuite(*suite);
    print(summary(failures));
    return failures == 0;
}

} // namespace

QString summary(int failures) {
    if (failures == 0) return QStringLiteral("All welcome tour checks passed");
    return QString::number(failures) + QStringLiteral(" welcome tour check(s) failed");
}

std::shared_ptr<QSettings> openSuite() {
    std::shared_ptr<QSettings> suite = SettingsFile::open(Settings::standardPath(suiteName));
    suite->setFallbacksEnabled(false);
    return suite;
}

bool run(const Options& options) {
    Run run(options);
    return run.go();
}

} // namespace ixo::OnboardingSelfTest

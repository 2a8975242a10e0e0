#pragma once

#include "base/Text.h"
#include "settings/TriggerKey.h"
#include "tour/Onboarding.h"
#include "tourpanel/Said.h"

#include <QList>
#include <QSet>
#include <QString>

// What each page of the welcome tour says, as pure functions of the tour's state and the
// trigger key. The texts are the product's own; where they named another desktop's settings
// program or the computer by its maker's name they say "Settings" and "computer".
namespace ixo::TourWords {

using Step = Onboarding::Step;

// The page that shows a step.
enum class Page { welcome, signIn, permission, shortcut, tryIt, done };
Page pageFor(Step step);

// "2 / 4" at the four counted steps (account and the three grants), empty elsewhere.
QString counter(Step step);

// The trigger key's name on its cap and in "tap shift twice", as a PC keyboard prints it:
// "alt", "super", "ctrl", "shift", "fn".
QString keyName(TriggerKey trigger);
// The sign on the key's cap: ⇧ for shift; the other keys of a PC keyboard print only a word.
QString keySymbol(TriggerKey trigger);

// `text` with its first character lower-cased: "Double-tap ⇧ Shift" -> "double-tap ⇧ Shift".
QString lowercasedFirst(const QString& text);

struct Words {
    SaidLine line;
    QString detail; // empty: no detail line
};

Words welcome();

// The sign-in page, creating an account or signing in.
Words signIn(bool creating);

// A grant's page: the microphone, accessibility or screen step.
struct Grant {
    Step step = Step::microphone;
    bool justGranted = false;
    bool waiting = false;
    bool relaunching = false;
    // No usable microphone was found when the user asked: the sound settings or a microphone
    // plugged in can help, asking again cannot.
    bool denied = false;
    // The settings program the desktop opens for the grant; empty where it has none.
    QString settings;
    TriggerKey trigger;
};
Words permission(const Grant& grant);

// The row under a grant's detail, first that applies: the restart pill, the done mark, the
// waiting pill (while the settings are open, and wherever the button could do nothing: no
// settings to open and nothing left to ask), else the button. Both the waiting pill and the
// button come with "Not now", so the user always has a way on.
enum class GrantControls { restarting, done, waiting, ask };
GrantControls permissionControls(const Grant& grant);
// The button of `ask`: a first microphone request reads the sound server again, accessibility
// is switched on by us, anything else opens the grant's settings ("Open Volume Control").
QString permissionButton(const Grant& grant);
// The link beside the waiting pill: "Open it again" where there are settings to open, "Try
// again" for accessibility (which we switch on ourselves), else empty (no link).
QString againTitle(const Grant& grant);

// The shortcut page at 0, 1 or 2 taps.
Words shortcut(int taps, TriggerKey trigger);

// One practice request as the try-it page lists it.
struct Errand {
    QString id;
    QString phrase;
};

struct Practice {
    QList<Errand> errands;
    QSet<QString> completed;
    bool listening = false;
    QString heard;
    TriggerKey trigger;
};
// Every request done; an empty list never is.
bool allDone(const Practice& practice);
Words tryIt(const Practice& practice);
// "Skip this" before any request is done, "I'm done" after one, empty (no link) once all are.
QString skipTitle(const Practice& practice);
// The phrase between typographic quotes.
using Text::quoted;

Words done(TriggerKey trigger);

} // namespace ixo::TourWords

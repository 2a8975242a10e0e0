#pragma once

#include "tour/Onboarding.h"

#include <QList>
#include <QString>

#include <functional>

namespace ixo {

// "--render-onboarding <folder>": every screen of the welcome tour as the island shows it over
// the desktop ("tour-<name>.png", 620 x 360), and the four states of the settings guide's card
// ("guide-<name>.png"). Each tour screen is a tour of its own frozen in one state over a
// system of fixed answers (signed in, nothing granted, the live practice requests), with its
// keys in a private settings file and the panel over private settings, both in a temporary
// folder removed at the end: the user's own tour progress and settings are never read or
// written. Lines show whole instead of typing. Ends with "Rendered the tour to <folder>";
// false when a picture could not be written (each such picture printed its line).
namespace RenderOnboarding {

// One screen of the tour: its name in "tour-<name>.png", its step and the state beside it.
struct TourState {
    QString name;
    Onboarding::Step step = Onboarding::Step::welcome;
    Onboarding::Preview preview;
};

// One state of the guide card: its name in "guide-<name>.png", the step it is for, and
// whether the grant came through.
struct CardState {
    QString name;
    Onboarding::Step step = Onboarding::Step::accessibility;
    bool done = false;
};

// In the order they are drawn.
QList<TourState> tourStates();
QList<CardState> cardStates();

// `print` shows a line to the user (none: standard output).
bool run(const QString& folder, std::function<void(const QString&)> print = {});

} // namespace RenderOnboarding
} // namespace ixo

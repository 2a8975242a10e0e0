#pragma once

#include "app/StatusMenu.h"

#include <functional>

namespace ixo {

class Updater;

// The status menu's side of the updater: the update row and "Check for Updates…" follow its
// state, and the three update entries call it.
namespace UpdateCommands {

// Fills the inputs' update row (a ready or an available release) and whether a check is offered.
void describe(const Updater& updater, StatusMenu::Inputs& inputs);

// Carries out `action` when it is one of the update entries and says whether it was:
// installing a ready update (the old copy may go to the trash), the download page of a release
// installed by hand, and a check the user asked for, which first shows the general pane
// (`showGeneral`), where its progress and outcome show.
bool perform(StatusMenu::Action action, Updater& updater, const std::function<void()>& showGeneral);

} // namespace UpdateCommands
} // namespace ixo

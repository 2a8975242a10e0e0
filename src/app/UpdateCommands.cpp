#include "app/UpdateCommands.h"

#include "service/Updater.h"

namespace ixo::UpdateCommands {

void describe(const Updater& updater, StatusMenu::Inputs& inputs) {
    inputs.canUpdate = updater.canUpdate();
    inputs.update = StatusMenu::UpdateState::Other;
    inputs.updateVersion.clear();
    if (updater.state() == Updater::State::ready)
        inputs.update = StatusMenu::UpdateState::Ready;
    else if (updater.state() == Updater::State::manual)
        inputs.update = StatusMenu::UpdateState::Manual;
    if (inputs.update != StatusMenu::UpdateState::Other) inputs.updateVersion = updater.version();
}

bool perform(StatusMenu::Action action, Updater& updater,
             const std::function<void()>& showGeneral) {
    switch (action) {
    case StatusMenu::Action::InstallUpdate:
        updater.install({}, true);
        return true;
    case StatusMenu::Action::DownloadUpdate:
        updater.openDownload();
        return true;
    case StatusMenu::Action::CheckForUpdates:
        if (showGeneral) showGeneral();
        updater.check(true);
        return true;
    default:
        return false;
    }
}

} // namespace ixo::UpdateCommands

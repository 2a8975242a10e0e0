// The status menu's update entries follow the updater and do what they say.
#include "app/UpdateCommands.h"

#include "support/FakeUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ixo;
using Action = StatusMenu::Action;
using State = Updater::State;

TEST(UpdateCommandsTest, TheMenuShowsAReadyOrAvailableReleaseAndItsEntriesCallTheUpdater) {
    struct Case {
        const char* name;
        State state;
        bool canUpdate;
        QString first; // the menu's first entry starts so
        Action action; // the update entry to choose
        QString call;  // what the updater is asked
        bool opensGeneral;
    };
    const Case cases[] = {
        {"ready", State::ready, true, "Restart to Update to Ixo 2.0", Action::InstallUpdate,
         "install(trash)", false},
        {"available by hand", State::manual, true, "Ixo 2.0 Is Available…", Action::DownloadUpdate,
         "openDownload", false},
        {"up to date", State::upToDate, true, "Talk to Ixo", Action::CheckForUpdates, "check(user)",
         true},
        {"downloading", State::downloading, true, "Talk to Ixo", Action::CheckForUpdates,
         "check(user)", true},
        {"a copy that doesn't update", State::idle, false, "Talk to Ixo", Action::CheckForUpdates,
         "check(user)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeUpdater updater;
        updater.set(c.state, "2.0");
        updater.setCanUpdate(c.canUpdate);
        StatusMenu::Inputs inputs;
        UpdateCommands::describe(updater, inputs);
        const QList<StatusMenu::Entry> menu = StatusMenu::build(inputs);
        EXPECT_TRUE(menu.first().title.startsWith(c.first)) << menu.first().title.toStdString();
        const auto check = std::find_if(menu.begin(), menu.end(), [](const StatusMenu::Entry& e) {
            return e.action == Action::CheckForUpdates;
        });
        ASSERT_NE(check, menu.end());
        EXPECT_EQ(check->enabled, c.canUpdate);

        bool general = false;
        EXPECT_TRUE(UpdateCommands::perform(c.action, updater, [&] { general = true; }));
        EXPECT_EQ(updater.calls, QStringList{c.call});
        EXPECT_EQ(general, c.opensGeneral);
    }

    // Other entries are not the updater's.
    test::FakeUpdater updater;
    EXPECT_FALSE(UpdateCommands::perform(Action::OpenHome, updater, [] {}));
    EXPECT_TRUE(updater.calls.isEmpty());
}

// "Apps Ixo never watches" from the privacy card's row to the activity log: an app added through
// the row's model (a desktop entry in the test's own data folders) is left out by the real
// routine watcher when its program runs as a real process in front, while a program not on the
// list is recorded; taking the chip off lets the watcher record it again.
#include "routines/RoutineCentreFixture.h"

#include "pages/DesktopFolder.h"
#include "pages/IgnoredApps.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineWatcher.h"
#include "settings/Permissions.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopSnapshot.h"
#include "support/FakePermissionProbes.h"
#include "support/ProgramFolder.h"

#include <QProcess>

namespace ixo::test {
namespace {

class NeverWatchedAppsTest : public RoutineCentreGrantedTest {
protected:
    void SetUp() override {
        RoutineCentreGrantedTest::SetUp();
        log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("Activity")),
                                            [] { return auckland; });
    }
    void TearDown() override { killLeftOver({&vault, &notes}); }

    // Brings the process of `pid` to the front, as the desktop reports it.
    void bringToFront(const QString& application, qint64 pid) {
        DesktopSnapshot::State state;
        state.front =
            DesktopSnapshot::Front{application, application + QStringLiteral(" window"), pid};
        desktopSnapshot->arrive(state);
    }
    // The programs of the events in the log, oldest first.
    QStringList logged() {
        QStringList bundles;
        std::vector<ActivityEvent> events = log->recent(100);
        std::reverse(events.begin(), events.end());
        for (const ActivityEvent& event : events)
            bundles << event.bundle;
        return bundles;
    }

    DesktopFolder desktop;
    ProgramFolder programs;
    std::shared_ptr<ActivityLog> log;
    std::shared_ptr<FakeDesktopSnapshot> desktopSnapshot = std::make_shared<FakeDesktopSnapshot>();
    QProcess vault, notes;
};

TEST_F(NeverWatchedAppsTest, AnAppAddedInTheRowIsNeverRecordedWhileOthersAre) {
    programs.copyOfSleep(QStringLiteral("ixo-vault"));
    programs.copyOfSleep(QStringLiteral("ixo-notes"));
    // As installed: started by name through PATH, known to the chooser by desktop file id.
    desktop.write(QStringLiteral("system/applications/org.example.Vault.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Vault\nExec=ixo-vault %U\n");
    desktop.write(QStringLiteral("system/applications/org.example.Notes.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Notes\nExec=ixo-notes\n");

    settings->setIgnoredApps({});
    settings->setNoticeRoutines(true);
    RoutineCenter::Parts given = parts();
    given.permissions = permissions.get();
    given.makeWatcher = [this]() -> std::unique_ptr<RoutineWatching> {
        RoutineWatcher::Parts watcherParts;
        watcherParts.log = log;
        watcherParts.desktop = desktopSnapshot;
        return std::make_unique<RoutineWatcher>(std::move(watcherParts));
    };
    centre = std::make_unique<RoutineCenter>(std::move(given));
    centre->start();
    ASSERT_TRUE(centre->watcher()->isRunning());

    // The row's chooser adds the app the way the view calls its model.
    IgnoredAppsModel row(*settings);
    const QString vaultId = QStringLiteral("org.example.Vault.desktop");
    int added = 0;
    ASSERT_TRUE(QMetaObject::invokeMethod(&row, "add", Q_RETURN_ARG(int, added),
                                          Q_ARG(QStringList, QStringList{vaultId})));
    EXPECT_EQ(added, 1);
    ASSERT_EQ(row.installed().size(), 1);
    EXPECT_EQ(row.installed().first().name, QStringLiteral("Vault"));

    vault.start(programs.pathOf(QStringLiteral("ixo-vault")), {QStringLiteral("60")});
    notes.start(programs.pathOf(QStringLiteral("ixo-notes")), {QStringLiteral("60")});
    ASSERT_TRUE(vault.waitForStarted(10000));
    ASSERT_TRUE(notes.waitForStarted(10000));

    bringToFront(QStringLiteral("Vault"), vault.processId());
    bringToFront(QStringLiteral("Notes"), notes.processId());
    bringToFront(QStringLiteral("Vault"), vault.processId());
    EXPECT_EQ(logged(), QStringList({QStringLiteral("ixo-notes")}));

    // The chip's cross: the app is watched again.
    ASSERT_TRUE(QMetaObject::invokeMethod(&row, "remove", Q_ARG(QString, vaultId)));
    EXPECT_TRUE(settings->ignoredApps().isEmpty());
    bringToFront(QStringLiteral("Notes"), notes.processId());
    bringToFront(QStringLiteral("Vault"), vault.processId());
    EXPECT_EQ(logged(), QStringList({QStringLiteral("ixo-notes"), QStringLiteral("ixo-notes"),
                                     QStringLiteral("ixo-vault")}));
}

} // namespace
} // namespace ixo::test

// The status-area menu: titles, order, actions and enabled states for each state, and the icon.
#include "app/StatusMenu.h"
#include "app/StatusItem.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace ixo;
using StatusMenu::Action;
using StatusMenu::Inputs;

namespace {

Inputs restingUser() {
    Inputs in;
    in.triggerGlyph = QStringLiteral("⇧⇧");
    in.computerModel = QStringLiteral("gpt-6.1-terra");
    in.voiceModel = QStringLiteral("gpt-live-1");
    in.voice = QStringLiteral("marin");
    in.canUpdate = true;
    in.onboarded = true;
    return in;
}

QStringList titles(const QList<StatusMenu::Entry>& menu) {
    QStringList out;
    for (const auto& e : menu)
        out << (e.isSeparator() ? QStringLiteral("---") : e.title);
    return out;
}

const StatusMenu::Entry* find(const QList<StatusMenu::Entry>& menu, const QString& title) {
    for (const auto& e : menu)
        if (e.title == title) return &e;
    return nullptr;
}

} // namespace

TEST(StatusMenuTest, ARestingUserSeesTheFullMenuInOrder) {
    const auto menu = StatusMenu::build(restingUser());
    EXPECT_EQ(titles(menu),
              (QStringList{"Talk to Ixo    ⇧⇧", "Type a Command…", "Teach a Workflow…", "---",
                           "Computer use: gpt-6.1-terra", "Voice: gpt-live-1 · Marin", "---",
                           "Open Ixo", "Settings…", "Check for Updates…", "Workflows…",
                           "Automations…", "Memory…", "Welcome Tour…", "---", "Quit Ixo"}));
    EXPECT_FALSE(find(menu, QStringLiteral("Computer use: gpt-6.1-terra"))->enabled);
    EXPECT_EQ(find(menu, QStringLiteral("Settings…"))->shortcut,
              QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(find(menu, QStringLiteral("Quit Ixo"))->action, Action::Quit);
}

TEST(StatusMenuTest, RowsFollowTheState) {
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
        QString title;                // the row to look at
        std::optional<Action> action; // nullopt: the row must be absent
        bool enabled = true;
    };
    const std::vector<Case> cases = {
        {"update ready",
         [](Inputs& i) {
             i.update = StatusMenu::UpdateState::Ready;
             i.updateVersion = "2.1";
         },
         "Restart to Update to Ixo 2.1", Action::InstallUpdate},
        {"update to download",
         [](Inputs& i) {
             i.update = StatusMenu::UpdateState::Manual;
             i.updateVersion = "2.1";
         },
         "Ixo 2.1 Is Available…", Action::DownloadUpdate},
        {"conversation open", [](Inputs& i) { i.conversationOpen = true; }, "Hang Up",
         Action::ToggleTalk},
        {"automation running",
         [](Inputs& i) { i.runningAutomation = QStringLiteral("Inbox zero"); }, "Stop “Inbox zero”",
         Action::StopAutomation},
        {"automation gone from the list", [](Inputs&) {}, "Stop “Inbox zero”", std::nullopt},
        {"recording", [](Inputs& i) { i.recordingWorkflow = true; }, "Learning a Workflow…",
         Action::TeachWorkflow, false},
        {"one routine",
         [](Inputs& i) {
             i.noticeRoutines = true;
             i.routinesWaiting = 1;
         },
         "Ixo Noticed 1 Routine…", Action::OpenWorkflows},
        {"two routines",
         [](Inputs& i) {
             i.noticeRoutines = true;
             i.routinesWaiting = 2;
         },
         "Ixo Noticed 2 Routines…", Action::OpenWorkflows},
        {"routines off hide the count", [](Inputs& i) { i.routinesWaiting = 2; },
         "Ixo Noticed 2 Routines…", std::nullopt},
        {"watching",
         [](Inputs& i) {
             i.noticeRoutines = true;
             i.routineStatus = StatusMenu::RoutineStatus::Watching;
         },
         "Pause Noticing Routines for an Hour", Action::PauseRoutines},
        {"ultra fast", [](Inputs& i) { i.ultraFast = true; },
         "Computer use: gpt-6.1-terra · Ultra Fast", Action::None, false},
        {"permissions missing", [](Inputs& i) { i.permissionsGranted = false; },
         "\u26A0\uFE0E Finish setting up permissions…", Action::OpenPermissions},
        {"shell scripts allowed",
         [](Inputs& i) { i.shellScripts = Settings::ShellScripts::Allowed; },
         "Revoke Permission to Run Shell Scripts", Action::ResetShellScripts},
        {"shell scripts allowed, shown",
         [](Inputs& i) { i.shellScripts = Settings::ShellScripts::Allowed; },
         "Shell scripts: allowed", Action::None, false},
        {"shell scripts refused",
         [](Inputs& i) { i.shellScripts = Settings::ShellScripts::Refused; },
         "Ask Again Before the Next Shell Script", Action::ResetShellScripts},
        {"shell scripts refused, shown",
         [](Inputs& i) { i.shellScripts = Settings::ShellScripts::Refused; },
         "Shell scripts: not allowed", Action::None, false},
        {"shell scripts not asked: nothing to revoke", [](Inputs&) {},
         "Revoke Permission to Run Shell Scripts", std::nullopt},
        {"no update possible", [](Inputs& i) { i.canUpdate = false; }, "Check for Updates…",
         Action::CheckForUpdates, false},
        {"not onboarded", [](Inputs& i) { i.onboarded = false; }, "Finish Setting Up Ixo…",
         Action::ResumeTour},
        {"tour running",
         [](Inputs& i) {
             i.onboarded = false;
             i.tourActive = true;
         },
         "Welcome Tour…", Action::ReplayTour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = restingUser();
        c.change(in);
        const auto menu = StatusMenu::build(in);
        const auto* row = find(menu, c.title);
        if (!c.action) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr) << titles(menu).join(" | ").toStdString();
        EXPECT_EQ(row->action, *c.action);
        EXPECT_EQ(row->enabled, c.enabled);
    }
    // An update row comes first and brings its own separator.
    Inputs in = restingUser();
    in.update = StatusMenu::UpdateState::Ready;
    in.updateVersion = QStringLiteral("2.1");
    const auto menu = StatusMenu::build(in);
    EXPECT_TRUE(menu[1].isSeparator());
}

TEST(StatusMenuTest, PausedRoutinesShowTheTimeAlone) {
    Inputs in = restingUser();
    in.noticeRoutines = true;
    in.routineStatus = StatusMenu::RoutineStatus::Paused;
    in.routinesPausedUntil = QDateTime(QDate(2026, 3, 2), QTime(14, 30));
    const auto menu = StatusMenu::build(in);
    const QString expected = QStringLiteral("Resume Noticing Routines (Paused Until ") +
                             QLocale().toString(QTime(14, 30), QLocale::ShortFormat) +
                             QStringLiteral(")");
    const auto* row = find(menu, expected);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->action, Action::ResumeRoutines);
    EXPECT_FALSE(row->title.contains(QStringLiteral("2026")));
}

TEST(StatusItemTest, IconFollowsVisibilityAndPhaseAndTheMenuRoutesActions) {
    struct Case {
        bool visible;
        Phase phase;
        StatusIcon icon;
    };
    for (const Case& c : {Case{false, Phase::thinking(), StatusIcon::Bird},
                          Case{true, Phase::idle(), StatusIcon::Waveform},
                          Case{true, Phase::listening(), StatusIcon::Waveform},
                          Case{true, Phase::thinking(), StatusIcon::Sparkles},
                          Case{true, Phase::acting(), StatusIcon::Sparkles},
                          Case{true, Phase::error("x"), StatusIcon::Waveform}})
        EXPECT_EQ(StatusItem::iconFor(c.visible, c.phase), c.icon);

    StatusItem item;
    int opened = 0;
    Inputs in = restingUser();
    item.inputs = [&] { return in; };
    item.onAction = [&](Action a) { opened += a == Action::OpenHome ? 1 : 100; };
    item.rebuildMenu();
    for (QAction* a : item.menu()->actions())
        if (a->text() == QStringLiteral("Open Ixo")) a->trigger();
    EXPECT_EQ(opened, 1);
    in.conversationOpen = true;
    item.rebuildMenu(); // rebuilt, not appended to
    EXPECT_EQ(item.menu()->actions().first()->text(), QStringLiteral("Hang Up"));
    EXPECT_EQ(item.menu()->actions().size(), StatusMenu::build(in).size());

    // Each icon draws something, and they differ.
    const QImage bird = StatusItem::render(StatusIcon::Bird, 64);
    const QImage wave = StatusItem::render(StatusIcon::Waveform, 64);
    const QImage spark = StatusItem::render(StatusIcon::Sparkles, 64);
    EXPECT_NE(bird, wave);
    EXPECT_NE(wave, spark);
    EXPECT_GT(bird.pixelColor(32, 8).alpha(), 0);
}

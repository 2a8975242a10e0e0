#include "app/StatusMenu.h"

#include <QLocale>

namespace ixo::StatusMenu {

namespace {

Entry separator() {
    return Entry{};
}

Entry item(const QString& title, Action action, bool enabled = true, QKeySequence shortcut = {}) {
    return Entry{title, action, enabled, shortcut};
}

Entry info(const QString& title) {
    return Entry{title, Action::None, false, {}};
}

} // namespace

QString capitalisedWords(const QString& text) {
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& w : words)
        if (!w.isEmpty()) w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QList<Entry> build(const Inputs& in) {
    QList<Entry> menu;
    if (in.update == UpdateState::Ready) {
        menu << item(QStringLiteral("Restart to Update to Ixo ") + in.updateVersion,
                     Action::InstallUpdate)
             << separator();
    } else if (in.update == UpdateState::Manual) {
        menu << item(QStringLiteral("Ixo ") + in.updateVersion + QStringLiteral(" Is Available…"),
                     Action::DownloadUpdate)
             << separator();
    }
    menu << item(in.conversationOpen ? QStringLiteral("Hang Up")
                                     : QStringLiteral("Talk to Ixo    ") + in.triggerGlyph,
                 Action::ToggleTalk);
    menu << item(QStringLiteral("Type a Command…"), Action::TypeCommand);
    if (in.runningAutomation)
        menu << item(QStringLiteral("Stop “") + *in.runningAutomation + QStringLiteral("”"),
                     Action::StopAutomation);
    menu << (in.recordingWorkflow
                 ? item(QStringLiteral("Learning a Workflow…"), Action::TeachWorkflow, false)
                 : item(QStringLiteral("Teach a Workflow…"), Action::TeachWorkflow));
    if (in.noticeRoutines) {
        if (in.routinesWaiting > 0) {
            menu << item(QStringLiteral("Ixo Noticed %1 Routine%2…")
                             .arg(in.routinesWaiting)
                             .arg(in.routinesWaiting == 1 ? QString() : QStringLiteral("s")),
                         Action::OpenWorkflows);
        }
        if (in.routineStatus == RoutineStatus::Paused) {
            const QString until =
                QLocale().toString(in.routinesPausedUntil.time(), QLocale::ShortFormat);
            menu << item(QStringLiteral("Resume Noticing Routines (Paused Until ") + until +
                             QStringLiteral(")"),
                         Action::ResumeRoutines);
        } else if (in.routineStatus == RoutineStatus::Watching) {
            menu << item(QStringLiteral("Pause Noticing Routines for an Hour"),
                         Action::PauseRoutines);
        }
    }
    menu << separator();
    menu << info(QStringLiteral("Computer use: ") + in.computerModel +
                 (in.ultraFast ? QStringLiteral(" · Ultra Fast") : QString()));
    menu << info(QStringLiteral("Voice: ") + in.voiceModel + QStringLiteral(" · ") +
                 capitalisedWords(in.voice));
    if (!in.permissionsGranted)
        menu << item(QStringLiteral("\u26A0\uFE0E Finish setting up permissions…"),
                     Action::OpenPermissions);
    // The user's answer about shell scripts, and the way to take it back: the next script
    // asks again.
    if (in.shellScripts == Settings::ShellScripts::Allowed) {
        menu << info(QStringLiteral("Shell scripts: allowed"))
             << item(QStringLiteral("Revoke Permission to Run Shell Scripts"),
                     Action::ResetShellScripts);
    } else if (in.shellScripts == Settings::ShellScripts::Refused) {
        menu << info(QStringLiteral("Shell scripts: not allowed"))
             << item(QStringLiteral("Ask Again Before the Next Shell Script"),
                     Action::ResetShellScripts);
    }
    menu << separator();
    menu << item(QStringLiteral("Open Ixo"), Action::OpenHome);
    menu << item(QStringLiteral("Settings…"), Action::OpenGeneral, true,
                 QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu << item(QStringLiteral("Check for Updates…"), Action::CheckForUpdates, in.canUpdate);
    menu << item(QStringLiteral("Workflows…"), Action::OpenWorkflows);
    menu << item(QStringLiteral("Automations…"), Action::OpenAutomations);
    menu << item(QStringLiteral("Memory…"), Action::OpenMemory);
    if (!in.onboarded && !in.tourActive)
        menu << item(QStringLiteral("Finish Setting Up Ixo…"), Action::ResumeTour);
    else
        menu << item(QStringLiteral("Welcome Tour…"), Action::ReplayTour, !in.tourActive);
    menu << separator();
    menu << item(QStringLiteral("Quit Ixo"), Action::Quit, true,
                 QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

} // namespace ixo::StatusMenu

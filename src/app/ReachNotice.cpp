#include "app/ReachNotice.h"

#include "app/Notifier.h"
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>

namespace ixo {

namespace {

QString reopenSentence(ReachNotice::Reopen reopen) {
    using R = ReachNotice::Reopen;
    switch (reopen) {
    case R::Talk:
        return QStringLiteral("Open Ixo again to talk to it.");
    case R::Tour:
        return QStringLiteral("Open Ixo again to come back to its welcome tour.");
    case R::SignIn:
        return QStringLiteral("Open Ixo again to sign in.");
    case R::Window:
        return QStringLiteral("Open Ixo again to bring its window forward.");
    case R::Microphone:
        return QStringLiteral("Open Ixo again to let it use the microphone.");
    }
    return {};
}

const QString noIcon =
    QStringLiteral("This desktop has no status area, so Ixo shows no icon there.");

} // namespace

ReachNotice::ReachNotice(Notifier& notifier, std::function<void()> reopen) : notifier(notifier) {
    notifier.registerKind(
        statusAreaKind, {},
        [reopen = std::move(reopen)](const QString& action, const std::optional<QString>&) {
            if (action == Notifier::defaultAction && reopen) reopen();
        });
}

ReachNotice::~ReachNotice() {
    notifier.registerKind(statusAreaKind, {}, nullptr);
}

std::optional<ReachNotice::Notice> ReachNotice::noticeFor(const Situation& situation) {
    if (!situation.unreachable.isEmpty()) {
        Notice notice{unreachableKind, QStringLiteral("Ixo cannot be reached by a new launch"),
                      situation.unreachable, false};
        if (situation.statusArea) return notice;
        // Without its menu and without a new launch reaching it, quitting is what is left:
        // that goes to the running copy by its process, not through the socket.
        notice.body +=
            QLatin1Char(' ') + noIcon +
            (situation.launcherActions
                 ? QStringLiteral(
                       " To quit it, choose \u201cQuit Ixo\u201d after a right-click "
                       "on Ixo where you start your apps, or type \u201cixo --quit\u201d "
                       "in a terminal.")
                 : QStringLiteral(" To quit it, type \u201cixo --quit\u201d in a terminal."));
        return notice;
    }
    if (situation.statusArea || situation.toldBefore) return std::nullopt;
    const QString elsewhere =
        situation.launcherActions
            ? QStringLiteral("Right-click Ixo where you start your apps for Settings and Quit "
                             "Ixo, or type \u201cixo ixo://settings\u201d in a terminal.")
            : QStringLiteral("Type \u201cixo ixo://settings\u201d in a terminal for its "
                             "settings, and \u201cixo --quit\u201d to quit it.");
    return Notice{statusAreaKind, QStringLiteral("Ixo is running"),
                  noIcon + QLatin1Char(' ') + reopenSentence(situation.reopen) + QLatin1Char(' ') +
                      elsewhere,
                  true};
}

void ReachNotice::tell(const Situation& situation, std::function<void()> told) {
    const std::optional<Notice> notice = noticeFor(situation);
    if (!notice) return;
    std::function<void(bool)> shown;
    if (notice->tellsTheWay && told)
        shown = [told = std::move(told)](bool onScreen) {
            if (onScreen) told();
        };
    notifier.post(notice->kind, QStringLiteral("none"), notice->title, notice->body, false,
                  std::move(shown));
}

bool ReachNotice::launcherOffersActions(const QStringList& folders) {
    const QString file = QStringLiteral("ixo.desktop");
    for (const QString& folder : folders.isEmpty() ? DesktopEntries::folders() : folders) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) continue;
        // The first one found is the one the launcher shows, or hides.
        const std::optional<DesktopEntries::Entry> entry = DesktopEntries::read(path);
        return entry && entry->isVisibleApplication() &&
               entry->actions.contains(QStringLiteral("settings")) &&
               entry->actions.contains(QStringLiteral("quit"));
    }
    return false;
}

} // namespace ixo

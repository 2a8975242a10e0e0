#include "window/AccountPaneModel.h"

#include "account/AuthSession.h"
#include "account/IxoAccount.h"

namespace ixo {

AccountPaneModel::AccountPaneModel(IxoAccount& account, std::function<void()> beep, QObject* parent)
    : QObject(parent), account(account), beep(std::move(beep)) {
    connect(&account, &IxoAccount::sessionChanged, this, &AccountPaneModel::changed);
}

QString AccountPaneModel::email() const {
    return account.email();
}

QString AccountPaneModel::passwordSubtitle() const {
    if (!failure.isEmpty()) return failure;
    if (!sentNote.isEmpty()) return sentNote;
    return QStringLiteral("We'll email you a link to choose a new one.");
}

QString AccountPaneModel::passwordSubtitleColor() const {
    if (!failure.isEmpty()) return QStringLiteral("danger");
    if (!sentNote.isEmpty()) return QStringLiteral("success");
    return QStringLiteral("secondaryText");
}

QString AccountPaneModel::changeTitle() const {
    return running ? QStringLiteral("Sending…") : QStringLiteral("Change…");
}

void AccountPaneModel::changePassword() {
    if (running) return;
    running = true;
    // A failure shows until the next press.
    failure.clear();
    Q_EMIT changed();
    send(QPointer<AccountPaneModel>(this), account, account.email());
}

void AccountPaneModel::signOut() {
    // The pane doesn't wait: the window follows the account once it is signed out.
    account.signOut();
}

void AccountPaneModel::finish(const QString& note, const QString& reason) {
    running = false;
    sentNote = note;
    failure = reason;
    Q_EMIT changed();
    if (!reason.isEmpty() && beep) beep();
}

QCoro::Task<void> AccountPaneModel::send(QPointer<AccountPaneModel> self, IxoAccount& account,
                                         QString email) {
    QString reason;
    try {
        co_await account.sendPasswordReset(email);
    } catch (const AccountError& error) {
        reason = error.message;
    } catch (const std::exception&) {
        reason = QStringLiteral("Something went wrong. Try again.");
    }
    if (!self) co_return;
    // The address is read again: the account may have changed while the link went out.
    const QString note = reason.isEmpty()
                             ? QStringLiteral("Check ") + account.email() +
                                   QStringLiteral(" for a link to choose a new password.")
                             : QString();
    self->finish(note, reason);
}

} // namespace ixo

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace ixo {

class IxoAccount;

// The settings sheet's Account pane: the signed-in address, a password-reset link mailed to
// it, and signing out. The Password row's subtitle says what the last press of "Change…"
// came to: the link went out (colour "success"), or why it did not (colour "danger", next to
// the beep, until the next press); "secondaryText" otherwise. Colours are the names of the
// Theme's colours. Main thread only; the account must outlive the model.
class AccountPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString passwordSubtitle READ passwordSubtitle NOTIFY changed)
    Q_PROPERTY(QString passwordSubtitleColor READ passwordSubtitleColor NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString changeTitle READ changeTitle NOTIFY changed)

public:
    // `beep` sounds the desktop's alert when a reset fails (none: silent).
    AccountPaneModel(IxoAccount& account, std::function<void()> beep, QObject* parent = nullptr);

    QString email() const;
    QString passwordSubtitle() const;
    QString passwordSubtitleColor() const;
    bool sending() const { return running; }
    // "Sending…" while a link is on its way, else "Change…".
    QString changeTitle() const;

    // Mails a password-reset link to the signed-in address; one at a time.
    Q_INVOKABLE void changePassword();
    // Signs out (the view asked the user first). Works without the service too.
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void changed();

private:
    void finish(const QString& note, const QString& failure);
    static QCoro::Task<void> send(QPointer<AccountPaneModel> self, IxoAccount& account,
                                  QString email);

    IxoAccount& account;
    std::function<void()> beep;
    bool running = false;
    // The link went out: the sentence that says so.
    QString sentNote;
    // The last request failed: the account's reason.
    QString failure;
};

} // namespace ixo

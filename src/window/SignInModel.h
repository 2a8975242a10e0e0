#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ixo {

class IxoAccount;

// The sign-in view: create an account or sign in with an e-mail address and a password, or
// ask for a password-reset link. It checks the two fields itself, leaves the work to the
// account and shows the account's answer: `error` (red) or `notice` (green), empty when none.
// On success it only stops being busy: the account is signed in and the window replaces the
// view, and with it this model, which a request still under way then leaves alone. The
// password is kept only here, handed to the account and never written anywhere.
// Main thread only; the account must outlive the model.
class SignInModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder NOTIFY changed)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText NOTIFY changed)
    Q_PROPERTY(QString switchTitle READ switchTitle NOTIFY changed)

public:
    // The form's own words that differ between the places that show it; the defaults are the
    // window's.
    struct Words {
        QString creatingPlaceholder = QStringLiteral("At least 8 characters");
        QString signingInPlaceholder = QStringLiteral("Your password");
        // The link to the other mode, from each mode.
        QString creatingSwitch = QStringLiteral("Sign in");
        QString signingInSwitch = QStringLiteral("Create an account");
        // The notice once a reset link went out: before and after the address.
        QString resetSentBefore = QStringLiteral("We've emailed a link to ");
        QString resetSentAfter =
            QStringLiteral(". Open it to choose a new password, then sign in here.");
    };

    explicit SignInModel(IxoAccount& account, QObject* parent = nullptr);
    SignInModel(IxoAccount& account, Words words, QObject* parent = nullptr);

    // Create-account mode (the first) or sign-in mode.
    bool creating() const { return creatingAccount; }
    QString email() const { return typedEmail; }
    void setEmail(const QString& email);
    QString password() const { return typedPassword; }
    void setPassword(const QString& password);
    bool busy() const { return running; }
    QString error() const { return errorText; }
    QString notice() const { return noticeText; }

    // The address as it is sent: without white space around it.
    QString trimmedEmail() const;
    // It has an at sign and a full stop, anywhere.
    bool emailLooksRight() const;
    // A plausible address, and a password of at least 8 characters when creating an
    // account, at least one when signing in.
    bool canSubmit() const;

    QString title() const;
    // Empty when creating an account.
    QString subtitle() const;
    QString passwordPlaceholder() const;
    QString submitTitle() const;
    QString promptText() const;
    QString switchTitle() const;

    // The submit button and Return in the password field: signs up or in when the fields
    // allow it, else says what is wrong with them.
    Q_INVOKABLE void submit();
    // "Forgot your password?": mails a reset link to the typed address.
    Q_INVOKABLE void resetPassword();
    // Switches between creating an account and signing in; the typed texts stay.
    Q_INVOKABLE void toggleMode();
    // Return in the e-mail field moves on to the password.
    Q_INVOKABLE void emailReturn();

Q_SIGNALS:
    void changed();
    // The view puts the keyboard focus in "email" or "password".
    void focusRequested(const QString& field);

private:
    enum class Request { SignUp, SignIn, Reset };
    void start(Request request);
    void finish(const QString& error, const QString& notice);
    // One request to the account; what it ends with reaches the model only while the model
    // is still there.
    static QCoro::Task<void> perform(QPointer<SignInModel> self, IxoAccount& account,
                                     Request request, QString email, QString password, Words words);

    IxoAccount& account;
    Words words;
    bool creatingAccount = true;
    QString typedEmail;
    QString typedPassword;
    bool running = false;
    QString errorText;
    QString noticeText;
};

} // namespace ixo

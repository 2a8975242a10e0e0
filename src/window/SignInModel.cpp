#include "window/SignInModel.h"

#include "account/AuthSession.h"
#include "account/IxoAccount.h"
#include "base/Text.h"

namespace ixo {

namespace {

const QString somethingWentWrong = QStringLiteral("Something went wrong. Try again.");

} // namespace

SignInModel::SignInModel(IxoAccount& account, QObject* parent)
    : SignInModel(account, Words{}, parent) {}

SignInModel::SignInModel(IxoAccount& account, Words words, QObject* parent)
    : QObject(parent), account(account), words(std::move(words)) {}

void SignInModel::setEmail(const QString& email) {
    if (typedEmail == email) return;
    typedEmail = email;
    Q_EMIT changed();
}

void SignInModel::setPassword(const QString& password) {
    if (typedPassword == password) return;
    typedPassword = password;
    Q_EMIT changed();
}

QString SignInModel::trimmedEmail() const {
    return Text::trimmed(typedEmail);
}

bool SignInModel::emailLooksRight() const {
    const QString address = trimmedEmail();
    return address.contains(QLatin1Char('@')) && address.contains(QLatin1Char('.'));
}

bool SignInModel::canSubmit() const {
    return emailLooksRight() && Text::graphemeCount(typedPassword) >= (creatingAccount ? 8 : 1);
}

QString SignInModel::title() const {
    return creatingAccount ? QStringLiteral("Create your Ixo account")
                           : QStringLiteral("Welcome back");
}

QString SignInModel::subtitle() const {
    return creatingAccount ? QString() : QStringLiteral("Sign in to pick up where you left off.");
}

QString SignInModel::passwordPlaceholder() const {
    return creatingAccount ? words.creatingPlaceholder : words.signingInPlaceholder;
}

QString SignInModel::submitTitle() const {
    return creatingAccount ? QStringLiteral("Create account") : QStringLiteral("Sign in");
}

QString SignInModel::promptText() const {
    return creatingAccount ? QStringLiteral("Already have an account?")
                           : QStringLiteral("New to Ixo?");
}

QString SignInModel::switchTitle() const {
    return creatingAccount ? words.creatingSwitch : words.signingInSwitch;
}

void SignInModel::submit() {
    if (canSubmit() && !running) {
        start(creatingAccount ? Request::SignUp : Request::SignIn);
    } else if (!emailLooksRight()) {
        errorText = QStringLiteral("Enter a valid email address.");
        Q_EMIT changed();
    } else if (creatingAccount && Text::graphemeCount(typedPassword) < 8) {
        errorText = QStringLiteral("Choose a password with at least 8 characters.");
        Q_EMIT changed();
    }
    // Else an empty password when signing in, or a request under way: nothing to say.
}

void SignInModel::resetPassword() {
    // The link is disabled while a request runs.
    if (running) return;
    if (emailLooksRight()) {
        start(Request::Reset);
        return;
    }
    errorText = QStringLiteral("Type your email above first, then ask for the link.");
    Q_EMIT changed();
    Q_EMIT focusRequested(QStringLiteral("email"));
}

void SignInModel::toggleMode() {
    creatingAccount = !creatingAccount;
    errorText.clear();
    noticeText.clear();
    Q_EMIT changed();
}

void SignInModel::emailReturn() {
    Q_EMIT focusRequested(QStringLiteral("password"));
}

void SignInModel::start(Request request) {
    running = true;
    errorText.clear();
    noticeText.clear();
    Q_EMIT changed();
    // Runs on by itself; it holds what it sends, not the model.
    perform(QPointer<SignInModel>(this), account, request, trimmedEmail(), typedPassword, words);
}

void SignInModel::finish(const QString& error, const QString& notice) {
    running = false;
    errorText = error;
    noticeText = notice;
    Q_EMIT changed();
}

QCoro::Task<void> SignInModel::perform(QPointer<SignInModel> self, IxoAccount& account,
                                       Request request, QString email, QString password,
                                       Words words) {
    QString error;
    QString notice;
    try {
        switch (request) {
        case Request::SignUp:
            co_await account.signUp(email, password);
            break;
        case Request::SignIn:
            co_await account.signIn(email, password);
            break;
        case Request::Reset:
            co_await account.sendPasswordReset(email);
            notice = words.resetSentBefore + email + words.resetSentAfter;
            break;
        }
    } catch (const AccountError& failure) {
        error = failure.message;
    } catch (const std::exception&) {
        error = somethingWentWrong;
    }
    // Signed in: the window has replaced the view and this model with it.
    if (!self) co_return;
    self->finish(error, notice);
}

} // namespace ixo

// The sign-in view's model: its field rules and texts on their own, then its requests through
// a real account against the fake backend on loopback: sign-up with and without a session,
// refused and malformed answers, the reset link, one request at a time, a model that goes
// while its request runs, and a password that reaches neither the screen's texts nor the log.
#include "window/SignInModel.h"
#include "support/LogFile.h"
#include "window/WindowModelFixture.h"

#include <QJsonObject>

namespace ixo {
namespace {

using test::FakeBackend;
using Reply = FakeBackend::Reply;

const QString signUpRoute = QStringLiteral("auth/v1/signup");
const QString signInRoute = QStringLiteral("auth/v1/token?grant_type=password");
const QString recoverRoute = QStringLiteral("auth/v1/recover");

QJsonObject tokenReply() {
    return QJsonObject{{QStringLiteral("access_token"), QStringLiteral("access-1")},
                       {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                       {QStringLiteral("expires_in"), 3600},
                       {QStringLiteral("user"),
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")},
                                    {QStringLiteral("email"), QStringLiteral("ada@example.com")}}}};
}

class SignInModelTest : public test::WindowModelFixture {
protected:
    SignInModelTest() {
        QObject::connect(&model, &SignInModel::focusRequested,
                         [this](const QString& field) { focus << field; });
    }

    void fill(bool creating, const QString& email, const QString& password) {
        if (model.creating() != creating) model.toggleMode();
        model.setEmail(email);
        model.setPassword(password);
    }

    // Waits for the request under way to end.
    void settle() {
        EXPECT_TRUE(test::waitUntil([&] { return !model.busy(); }, 20000));
    }

    SignInModel model{account};
    QStringList focus;
};

// ---- Rules and texts ---------------------------------------------------------------------------

TEST_F(SignInModelTest, AFreshModelCreatesAnAccountWithNothingTyped) {
    EXPECT_TRUE(model.creating());
    EXPECT_TRUE(model.email().isEmpty());
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.error().isEmpty());
    EXPECT_TRUE(model.notice().isEmpty());
    EXPECT_FALSE(model.canSubmit());
}

TEST_F(SignInModelTest, TextsOfEachMode) {
    struct Texts {
        const char *title, *subtitle, *placeholder, *submit, *prompt, *switchTo;
    };
    const Texts creating{"Create your Ixo account",  "",
                         "At least 8 characters",    "Create account",
                         "Already have an account?", "Sign in"};
    const Texts signingIn{"Welcome back",  "Sign in to pick up where you left off.",
                          "Your password", "Sign in",
                          "New to Ixo?",   "Create an account"};
    for (const Texts* t : {&creating, &signingIn}) {
        SCOPED_TRACE(t->title);
        EXPECT_EQ(model.title(), QString::fromUtf8(t->title));
        EXPECT_EQ(model.subtitle(), QString::fromUtf8(t->subtitle));
        EXPECT_EQ(model.passwordPlaceholder(), QString::fromUtf8(t->placeholder));
        EXPECT_EQ(model.submitTitle(), QString::fromUtf8(t->submit));
        EXPECT_EQ(model.promptText(), QString::fromUtf8(t->prompt));
        EXPECT_EQ(model.switchTitle(), QString::fromUtf8(t->switchTo));
        model.toggleMode();
    }
    EXPECT_TRUE(model.creating()) << "two switches return to the first mode";
}

TEST_F(SignInModelTest, WhatMaySubmitAndWhatSubmitSaysOtherwise) {
    const QString seven = QStringLiteral("1234567");
    const QString eight = QStringLiteral("12345678");
    // Seven letters each with a combining accent: 14 units, 7 characters.
    const QString sevenAccented = QStringLiteral("e\u0301").repeated(7);
    struct Case {
        bool creating;
        QString email, password;
        bool canSubmit;
        QString error; // what submit() shows when it sends nothing
    };
    const Case cases[] = {
        {true, QStringLiteral("ada@example.com"), seven, false,
         QStringLiteral("Choose a password with at least 8 characters.")},
        {true, QStringLiteral("ada@example.com"), sevenAccented, false,
         QStringLiteral("Choose a password with at least 8 characters.")},
        {true, QStringLiteral("ada@example.com"), eight, true, {}},
        {true, QStringLiteral(" \tada@example.com \n"), eight, true, {}},
        {true, QStringLiteral(".@"), eight, true, {}},
        {true, QStringLiteral("ada@examplecom"), eight, false,
         QStringLiteral("Enter a valid email address.")},
        {true, QStringLiteral("ada.example.com"), eight, false,
         QStringLiteral("Enter a valid email address.")},
        {true, QStringLiteral("   "), seven, false, QStringLiteral("Enter a valid email address.")},
        {false, QStringLiteral("ada@example.com"), QStringLiteral("x"), true, {}},
        {false, QStringLiteral("ada@example.com"), QString(), false, {}},
        {false, QStringLiteral("ada"), QStringLiteral("x"), false,
         QStringLiteral("Enter a valid email address.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.creating ? "creating " : "signing in ") << c.email.toStdString() << " / "
                     << c.password.size() << " units");
        fill(c.creating, c.email, c.password);
        EXPECT_EQ(model.canSubmit(), c.canSubmit);
        if (c.canSubmit) continue;
        model.toggleMode();
        model.toggleMode(); // clears the previous case's message
        model.submit();
        EXPECT_EQ(model.error(), c.error);
        EXPECT_FALSE(model.busy());
    }
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(SignInModelTest, ReturnInTheEmailFieldMovesOnAndTheModeSwitchKeepsWhatWasTyped) {
    fill(true, QStringLiteral("ada@example.com"), QStringLiteral("short"));
    model.emailReturn();
    EXPECT_EQ(focus, QStringList{QStringLiteral("password")});
    EXPECT_TRUE(backend.requests().isEmpty()) << "Return in the email field never submits";

    model.submit();
    ASSERT_FALSE(model.error().isEmpty());
    model.toggleMode();
    EXPECT_FALSE(model.creating());
    EXPECT_TRUE(model.error().isEmpty());
    EXPECT_EQ(model.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(model.password(), QStringLiteral("short"));
}

TEST_F(SignInModelTest, ResetWithoutAnAddressAsksForItAndFocusesTheEmailField) {
    model.toggleMode();
    for (const char* typed : {"", "ada@example"}) {
        SCOPED_TRACE(typed);
        focus.clear();
        model.setEmail(QString::fromUtf8(typed));
        model.resetPassword();
        EXPECT_EQ(model.error(),
                  QStringLiteral("Type your email above first, then ask for the link."));
        EXPECT_EQ(focus, QStringList{QStringLiteral("email")});
    }
    EXPECT_TRUE(backend.requests().isEmpty());
}

// ---- Requests ----------------------------------------------------------------------------------

TEST_F(SignInModelTest, SignUpWithASessionSignsInAndSendsTheTrimmedAddress) {
    backend.enqueue("POST", signUpRoute, Reply::json(200, tokenReply()));
    fill(true, QStringLiteral("  ada@example.com\n"), QStringLiteral("correct horse"));
    model.submit();
    EXPECT_TRUE(model.busy());
    settle();
    EXPECT_TRUE(account.signedIn());
    EXPECT_TRUE(model.error().isEmpty());
    EXPECT_TRUE(model.notice().isEmpty());
    const auto sent = backend.requestsTo(signUpRoute);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json->value(QStringLiteral("email")).toString(),
              QStringLiteral("ada@example.com"));
    EXPECT_EQ(sent[0].json->value(QStringLiteral("password")).toString(),
              QStringLiteral("correct horse"));
    EXPECT_EQ(model.email(), QStringLiteral("  ada@example.com\n")) << "the field stays as typed";
}

TEST_F(SignInModelTest, FailedRequestsShowTheAccountsMessage) {
    struct Case {
        const char* name;
        bool creating;
        Reply reply;
        QString error;
    };
    const Case cases[] = {
        {"sign-up that wants the address confirmed", true,
         Reply::json(200, {{"id", "user-1"}, {"email", "ada@example.com"}}),
         QStringLiteral("Check your inbox to confirm your email, then sign in.")},
        {"wrong password", false,
         Reply::json(400, {{"error", "invalid_grant"}, {"error_description", "Invalid login"}}),
         QStringLiteral("That email and password don't match.")},
        {"malformed success", false, Reply::text(200, "{\"access_token\": ", "application/json"),
         QStringLiteral("The sign-in server sent back something unexpected. Try again.")},
        {"token without a user", false, Reply::json(200, {{"access_token", "a"}}),
         QStringLiteral("The sign-in server sent back something unexpected. Try again.")},
        {"malformed failure", false, Reply::text(500, "<html>oops</html>"),
         QStringLiteral("Something went wrong. Try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.enqueue("POST", c.creating ? signUpRoute : signInRoute, c.reply);
        fill(c.creating, QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));
        model.submit();
        EXPECT_TRUE(model.busy());
        settle();
        EXPECT_EQ(model.error(), c.error);
        EXPECT_TRUE(model.notice().isEmpty());
        EXPECT_FALSE(account.signedIn());
        EXPECT_EQ(model.password(), QStringLiteral("correct horse"));
    }
}

TEST_F(SignInModelTest, ResetMailsTheTrimmedAddressOrShowsWhyNot) {
    model.toggleMode();
    model.setEmail(QStringLiteral(" ada@example.com "));
    backend.enqueue("POST", recoverRoute, Reply::json(200, {}));
    model.resetPassword();
    EXPECT_TRUE(model.busy());
    settle();
    EXPECT_EQ(model.notice(), QStringLiteral("We've emailed a link to ada@example.com. Open it to "
                                             "choose a new password, then sign in here."));
    EXPECT_TRUE(model.error().isEmpty());
    ASSERT_EQ(backend.requestsTo(recoverRoute).size(), 1);
    EXPECT_EQ(backend.requestsTo(recoverRoute)[0].json->value(QStringLiteral("email")).toString(),
              QStringLiteral("ada@example.com"));

    // A new request clears the notice; its failure shows the account's message.
    backend.enqueue("POST", recoverRoute,
                    Reply::json(429, {{"error_code", "over_email_send_rate_limit"}}));
    model.resetPassword();
    EXPECT_TRUE(model.notice().isEmpty());
    settle();
    EXPECT_EQ(model.error(),
              QStringLiteral("Too many emails were sent just now. Try again in a few minutes."));
    EXPECT_TRUE(model.notice().isEmpty());
}

TEST_F(SignInModelTest, OneRequestAtATime) {
    auto gate = std::make_shared<FakeBackend::Gate>();
    backend.enqueue("POST", signInRoute,
                    Reply::json(400, {{"error_code", "invalid_credentials"}}).heldUntil(gate));
    fill(false, QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    model.submit();
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
    EXPECT_TRUE(model.busy());
    model.submit();
    model.resetPassword();
    EXPECT_TRUE(model.error().isEmpty());
    // Switching the mode stays possible while busy.
    model.toggleMode();
    model.toggleMode();
    EXPECT_TRUE(model.busy());
    gate->release();
    settle();
    EXPECT_EQ(model.error(), QStringLiteral("That email and password don't match."));
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(SignInModelTest, AModelGoneWhileItsRequestRunsIsLeftAlone) {
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"refused", Reply::json(400, {{"error_code", "invalid_credentials"}})},
        {"signed in", Reply::json(200, tokenReply())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<FakeBackend::Gate>();
        backend.enqueue("POST", signInRoute, c.reply.heldUntil(gate));
        auto gone = std::make_unique<SignInModel>(account);
        gone->toggleMode();
        gone->setEmail(QStringLiteral("ada@example.com"));
        gone->setPassword(QStringLiteral("pw"));
        gone->submit();
        ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
        gone.reset();
        const int before = int(backend.requests().size());
        gate->release();
        // The request still ends for the account; a round trip after it shows it is over.
        backend.enqueue("POST", recoverRoute, Reply::json(200, {}));
        model.setEmail(QStringLiteral("ada@example.com"));
        model.resetPassword();
        settle();
        EXPECT_EQ(int(backend.requests().size()), before + 1);
    }
    EXPECT_TRUE(account.signedIn()) << "the sign-in that outlived its view still counts";
}

TEST_F(SignInModelTest, ThePasswordReachesNeitherTheMessageNorTheLog) {
    const QString password = QStringLiteral("hunter2-Secret!");
    backend.enqueue(
        "POST", signInRoute,
        Reply::json(400, {{"error_code", "strange"},
                          {"msg", QStringLiteral("Password %1 is not allowed").arg(password)}}));
    fill(false, QStringLiteral("ada@example.com"), password);
    model.submit();
    settle();
    EXPECT_FALSE(model.error().isEmpty());
    EXPECT_FALSE(model.error().contains(password)) << model.error().toStdString();

    backend.enqueue("POST", signInRoute, Reply::json(200, tokenReply()));
    model.submit();
    settle();
    ASSERT_TRUE(account.signedIn());
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Signed in")));
    EXPECT_FALSE(log.contains(password));
}

} // namespace
} // namespace ixo

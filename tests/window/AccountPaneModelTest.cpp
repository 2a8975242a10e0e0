// The Account pane's model through a real account against the fake backend on loopback: the
// reset link's outcome in the Password row (and the beep on failure), a model gone while its
// link is on its way, and a sign-out that works with the service out of reach.
#include "window/AccountPaneModel.h"
#include "window/WindowModelFixture.h"

#include <QJsonObject>

namespace ixo {
namespace {

using test::FakeBackend;
using Reply = FakeBackend::Reply;

const QString resetRoute = QStringLiteral("auth/v1/recover");
const QString defaultSubtitle = QStringLiteral("We'll email you a link to choose a new one.");
const QString sentNote =
    QStringLiteral("Check ada@example.com for a link to choose a new password.");
const QString rateLimited =
    QStringLiteral("Too many emails were sent just now. Try again in a few minutes.");

class AccountPaneModelTest : public test::WindowModelFixture {
protected:
    void SetUp() override {
        backend.enqueue(
            "POST", QStringLiteral("auth/v1/token?grant_type=password"),
            Reply::json(200, QJsonObject{{"access_token", "access-1"},
                                         {"refresh_token", "refresh-1"},
                                         {"expires_in", 3600},
                                         {"user", QJsonObject{{"id", "user-1"},
                                                              {"email", "ada@example.com"}}}}));
        bool done = false;
        signIn(done);
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        ASSERT_TRUE(account.signedIn());
    }

    struct Row {
        QString subtitle, colour, button;
        bool sending;
    };
    Row row() const {
        return Row{model->passwordSubtitle(), model->passwordSubtitleColor(), model->changeTitle(),
                   model->sending()};
    }

    // Presses "Change…" and waits for the link's request to end.
    void change() {
        model->changePassword();
        EXPECT_TRUE(model->sending());
        EXPECT_EQ(model->changeTitle(), QStringLiteral("Sending…"));
        EXPECT_TRUE(test::waitUntil([&] { return !model->sending(); }, 20000));
    }

    int beeps = 0;
    std::unique_ptr<AccountPaneModel> model =
        std::make_unique<AccountPaneModel>(account, [this] { ++beeps; });

private:
    QCoro::Task<void> signIn(bool& done) {
        co_await account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
        done = true;
    }
};

void expectRow(const AccountPaneModel& model, const QString& subtitle, const char* colour) {
    EXPECT_EQ(model.passwordSubtitle(), subtitle);
    EXPECT_EQ(model.passwordSubtitleColor(), QString::fromUtf8(colour));
    EXPECT_EQ(model.changeTitle(), QStringLiteral("Change…"));
    EXPECT_FALSE(model.sending());
}

TEST_F(AccountPaneModelTest, ResetLinkOutcomesInThePasswordRow) {
    EXPECT_EQ(model->email(), QStringLiteral("ada@example.com"));
    expectRow(*model, defaultSubtitle, "secondaryText");

    {
        SCOPED_TRACE("success");
        backend.enqueue("POST", resetRoute, Reply::json(200, {}));
        change();
        expectRow(*model, sentNote, "success");
        ASSERT_EQ(backend.requestsTo(resetRoute).size(), 1);
        EXPECT_EQ(backend.requestsTo(resetRoute)[0].json->value("email").toString(),
                  QStringLiteral("ada@example.com"));
        EXPECT_EQ(beeps, 0);
    }
    {
        SCOPED_TRACE("failure after success");
        backend.enqueue("POST", resetRoute,
                        Reply::json(429, {{"error_code", "over_email_send_rate_limit"}}));
        change();
        expectRow(*model, rateLimited, "danger");
        EXPECT_EQ(beeps, 1);
    }
    {
        SCOPED_TRACE("the next press clears the failure, and succeeds");
        auto gate = std::make_shared<FakeBackend::Gate>();
        backend.enqueue("POST", resetRoute, Reply::json(200, {}).heldUntil(gate));
        model->changePassword();
        EXPECT_EQ(model->passwordSubtitle(), defaultSubtitle);
        EXPECT_EQ(model->passwordSubtitleColor(), QStringLiteral("secondaryText"));
        ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
        model->changePassword(); // disabled while sending: no second request
        gate->release();
        EXPECT_TRUE(test::waitUntil([&] { return !model->sending(); }, 20000));
        expectRow(*model, sentNote, "success");
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(backend.requestsTo(resetRoute).size(), 3);
    }
    {
        SCOPED_TRACE("service out of reach");
        backend.enqueue("POST", resetRoute, Reply::hangUp());
        backend.enqueue("POST", resetRoute, Reply::hangUp()); // the network stack's resend
        change();
        expectRow(*model, QStringLiteral("Couldn't reach Ixo. Check your internet connection."),
                  "danger");
        EXPECT_EQ(beeps, 2);
    }
}

TEST_F(AccountPaneModelTest, AModelGoneWhileItsLinkIsOnItsWayNeitherChangesNorBeeps) {
    auto gate = std::make_shared<FakeBackend::Gate>();
    backend.enqueue(
        "POST", resetRoute,
        Reply::json(429, {{"error_code", "over_email_send_rate_limit"}}).heldUntil(gate));
    model->changePassword();
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
    model.reset();
    gate->release();
    // A request after it on a fresh model: the first has ended by the time this one has.
    model = std::make_unique<AccountPaneModel>(account, [this] { ++beeps; });
    backend.enqueue("POST", resetRoute, Reply::json(200, {}));
    change();
    EXPECT_EQ(beeps, 0);
    expectRow(*model, sentNote, "success");
}

TEST_F(AccountPaneModelTest, SignOutEndsTheSessionEvenWithTheServiceOutOfReach) {
    int changes = 0;
    QObject::connect(model.get(), &AccountPaneModel::changed, [&] { ++changes; });
    backend.enqueue("POST", QStringLiteral("auth/v1/logout"), Reply::hangUp());
    backend.enqueue("POST", QStringLiteral("auth/v1/logout"), Reply::hangUp());
    model->signOut();
    ASSERT_TRUE(test::waitUntil([&] { return !account.signedIn(); }, 20000));
    EXPECT_EQ(backend.requestsTo(QStringLiteral("auth/v1/logout")).size() >= 1, true);
    EXPECT_TRUE(model->email().isEmpty());
    EXPECT_GE(changes, 1);
}

} // namespace
} // namespace ixo

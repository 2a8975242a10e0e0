// The real `ixo --routines-selftest live` and `ixo --workflow-selftest` with a session stored
// in a real Secret Service (tests/support/with-secret-service; CTest:
// SelfTestModesOnPrivateBus) and the models' requests answered by the fake backend on
// loopback, which the settings of a home of the test's own point at.
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "base/Json.h"
#include "knowledge/WorkflowReplies.h"
#include "platform/SecretStore.h"
#include "settings/Settings.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"

#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;

namespace {

struct ModeOutcome {
    int status = -1;
    QStringList lines;
};

QJsonObject routineDraft(bool suggest) {
    return QJsonObject{{"suggest", suggest},
                       {"name", suggest ? "Upload the payout report" : "Read mail"},
                       {"summary", "You export payouts and upload them."},
                       {"request", "Put the payout report in Drive"},
                       {"reason", suggest ? "The same steps every morning." : "Reading varies."}};
}

QJsonObject threeStepAnswer() {
    QJsonObject answer = test::draftAnswer(QStringLiteral("Upload the payout report"));
    QJsonArray steps = answer.value("steps").toArray();
    steps.append(steps.at(0));
    answer.insert("steps", steps);
    return answer;
}

// The schema the request asks the answer in ("routine", "workflow").
QString schemaOf(const FakeBackend::Request& request) {
    if (!request.json) return {};
    return request.json->value("text")
        .toObject()
        .value("format")
        .toObject()
        .value("name")
        .toString();
}

class SelfTestModesOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-secret-service";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(
            test::writeBackendSettings(folder.filePath(QStringLiteral("home/config/Ixo/Ixo.conf")),
                                       backend, backend.baseUrl()));
    }

    void TearDown() override {
        if (!keychain) return;
        auto removing = keychain->remove(IxoAccount::keychainAccount);
        QCoro::waitFor(std::move(removing));
    }

    // The session the installed application keeps, good for an hour.
    void storeSession() {
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
        ASSERT_TRUE(test::storeSession(*keychain,
                                       test::sessionForAnHour(QStringLiteral("selftest-access"),
                                                              QStringLiteral("selftest-refresh"))));
    }

    ModeOutcome run(const QStringList& arguments) {
        const test::ChildRun ixo = test::runBinary(
            arguments,
            test::childEnvironment(test::childFoldersIn(folder.filePath(QStringLiteral("home")),
                                                        QStringLiteral("offscreen"))),
            120000);
        ModeOutcome outcome;
        outcome.status = ixo.normalExit ? ixo.exitCode : -1;
        const QString out = QString::fromUtf8(ixo.out);
        outcome.lines = out.split(QLatin1Char('\n'));
        std::printf("%s\n%s\n", qPrintable(out), ixo.err.constData());
        return outcome;
    }

    // Routine descriptions: the payout task is worth offering, the rest not; write-ups: three
    // steps. `failFirst`: the first request of all fails.
    void answerModels(bool failFirst) {
        backend.on("POST", QStringLiteral("v1/responses"),
                   [this, failFirst](const FakeBackend::Request& request) {
                       ++answered;
                       if (failFirst && answered == 1)
                           return test::failing(QStringLiteral("Model overloaded"));
                       if (schemaOf(request) == QLatin1String("workflow"))
                           return test::answering(threeStepAnswer());
                       const bool payouts = QString::fromUtf8(Json::compact(*request.json))
                                                .contains(QStringLiteral("stripe"));
                       return test::answering(routineDraft(payouts));
                   });
    }

    QStringList models() const {
        QStringList sent;
        for (const auto& request : backend.requestsTo(QStringLiteral("v1/responses")))
            sent << schemaOf(request) + QLatin1Char(':') +
                        (request.json ? request.json->value("model").toString() : QString());
        return sent;
    }

    QTemporaryDir folder;
    FakeBackend backend;
    std::shared_ptr<Keychain> keychain;
    int answered = 0;
};

} // namespace

TEST_F(SelfTestModesOnPrivateBus, RoutinesLiveOffersThePayoutTaskWritesItUpAndPassesOverMail) {
    storeSession();
    answerModels(false);
    const ModeOutcome outcome =
        run({QStringLiteral("--routines-selftest"), QStringLiteral("live")});
    EXPECT_EQ(outcome.lines.filter(QStringLiteral("\u2717")), QStringList());
    for (const char* line :
         {"\u2713 the model thinks the routine is worth offering",
          "\u2713 it becomes a workflow with steps",
          "\u2713 reading email isn't offered as a routine", "All routine checks passed"})
        EXPECT_TRUE(outcome.lines.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(outcome.status, 0);
    // A watched routine is worded as the Workflows page words it.
    const QStringList watching = outcome.lines.filter(QStringLiteral("Watching: "));
    ASSERT_EQ(watching.size(), 1);
    EXPECT_TRUE(watching[0].endsWith(QStringLiteral(" to suggest it")))
        << watching[0].toStdString();
    // With the session stored, the models chosen in the settings.
    const Settings chosen(std::make_unique<QSettings>(
        folder.filePath(QStringLiteral("home/config/Ixo/Ixo.conf")), QSettings::IniFormat));
    EXPECT_EQ(models(),
              (QStringList{"routine:" + chosen.memoryModel(), "workflow:" + chosen.workflowModel(),
                           "routine:" + chosen.memoryModel()}));
}

TEST_F(SelfTestModesOnPrivateBus, RoutinesLiveCountsAFailedRequestOnce) {
    storeSession();
    answerModels(true);
    const ModeOutcome outcome =
        run({QStringLiteral("--routines-selftest"), QStringLiteral("live")});
    const QStringList failed = outcome.lines.filter(QStringLiteral("\u2717"));
    ASSERT_EQ(failed.size(), 1) << failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed.first().startsWith(QStringLiteral("\u2717 live check failed: ")));
    EXPECT_TRUE(
        outcome.lines.contains(QStringLiteral("\u2713 reading email isn't offered as a routine")));
    EXPECT_TRUE(outcome.lines.contains(QStringLiteral("1 routine check(s) failed")));
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(SelfTestModesOnPrivateBus, WorkflowWritesUpTheSampleAndPrintsIt) {
    storeSession();
    answerModels(false);
    const ModeOutcome outcome = run({QStringLiteral("--workflow-selftest")});
    ASSERT_FALSE(outcome.lines.isEmpty());
    EXPECT_TRUE(outcome.lines.first().startsWith(QStringLiteral("Wrote up in ")));
    EXPECT_TRUE(outcome.lines.contains(
        QStringLiteral("Phrases: send the weekly report | send the report for week 12")));
    EXPECT_EQ(outcome.status, 0);
    const auto sent = backend.requestsTo(QStringLiteral("v1/responses"));
    ASSERT_EQ(sent.size(), 1);
    const QString body = QString::fromUtf8(sent[0].body);
    EXPECT_TRUE(body.contains(QStringLiteral("Create a work order in Lightspeed")));
}

TEST_F(SelfTestModesOnPrivateBus, WorkflowSignedOutSaysSoAndFails) {
    answerModels(false);
    const ModeOutcome outcome = run({QStringLiteral("--workflow-selftest")});
    EXPECT_TRUE(
        outcome.lines.contains(QStringLiteral("Sign in to Ixo (in the app) to run the self-test")));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(backend.requestsTo(QStringLiteral("v1/responses")).isEmpty());
}

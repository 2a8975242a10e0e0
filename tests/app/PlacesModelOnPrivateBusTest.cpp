// The real `ixo --places-selftest model`: the stored session lives in a real Secret Service
// (tests/support/with-secret-service) and the backend's Responses route is this test's. The
// model is asked twice, without and with the known places; the second answer decides the
// check, a function call counting before a computer call, and a failed request failing it.
#include "account/Keychain.h"
#include "platform/SecretStore.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;

namespace {

const QString placesAccessToken = QStringLiteral("places-access-token");
const QString reportUrl =
    QStringLiteral("https://us.merchantos.com/?name=reports.sales.summary&form_name=view");

QJsonObject item(const QString& type, const QString& name = {}, const QString& arguments = {}) {
    QJsonObject object{{QStringLiteral("type"), type}};
    if (!name.isEmpty()) object.insert(QStringLiteral("name"), name);
    if (!arguments.isEmpty()) object.insert(QStringLiteral("arguments"), arguments);
    return object;
}

FakeBackend::Reply output(QJsonArray items) {
    return FakeBackend::Reply::json(200, QJsonObject{{QStringLiteral("output"), items}});
}

const QString openReport = QStringLiteral("{\"url\":\"") + reportUrl + QStringLiteral("\"}");

struct PlacesRun {
    int status = -1;
    QStringList lines;
    QByteArray out;
};

class PlacesModelOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-secret-service";
        ASSERT_TRUE(folder.isValid());
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
        ASSERT_TRUE(test::storeSession(
            *keychain,
            test::sessionForAnHour(placesAccessToken, QStringLiteral("places-refresh-token"))));
        ASSERT_TRUE(test::writeBackendSettings(
            folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")), backend, backend.baseUrl(),
            {{QStringLiteral("ixoAuthKey"), QStringLiteral("test-publishable-key")},
             // A model of another vendor: the comparison asks OpenAI's default in its place.
             {QStringLiteral("agentModel"), QStringLiteral("claude-sonnet-4-5")}}));
    }

    // The Responses route answers `withPlaces` when the instructions hold the known places,
    // else `without`.
    void answer(FakeBackend::Reply without, FakeBackend::Reply withPlaces) {
        backend.on(
            "POST", QStringLiteral("v1/responses"), [=, this](const FakeBackend::Request& r) {
                if (!r.json || r.header("Authorization") != "Bearer " + placesAccessToken.toUtf8())
                    return FakeBackend::Reply::empty(401);
                bodies << *r.json;
                return r.json->value(QStringLiteral("instructions"))
                               .toString()
                               .contains(QStringLiteral("Places Ixo has worked for"))
                           ? withPlaces
                           : without;
            });
    }

    PlacesRun run() {
        QProcess ixo;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ixo.setProcessEnvironment(env);
        ixo.start(QStringLiteral(IXO_BINARY),
                  {QStringLiteral("--places-selftest"), QStringLiteral("model")});
        EXPECT_TRUE(ixo.waitForStarted(30000));
        const bool ended =
            test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 120000);
        EXPECT_TRUE(ended);
        if (!ended) {
            ixo.kill();
            ixo.waitForFinished(10000);
        }
        PlacesRun result;
        result.status = ixo.exitCode();
        result.out = ixo.readAllStandardOutput();
        result.lines = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
        result.out += ixo.readAllStandardError();
        return result;
    }

    QTemporaryDir folder;
    std::shared_ptr<Keychain> keychain;
    FakeBackend backend;
    QList<QJsonObject> bodies;
};

} // namespace

TEST_F(PlacesModelOnPrivateBus, AModelThatOpensTheKnownReportPasses) {
    answer(output({item(QStringLiteral("computer_call"))}),
           output({item(QStringLiteral("function_call"), QStringLiteral("open_url"), openReport)}));
    const PlacesRun r = run();
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_TRUE(r.lines.contains(QStringLiteral("  without places, gpt-6.1-terra starts with: "
                                                "computer (looked at the screen first)")))
        << r.out.toStdString();
    EXPECT_TRUE(r.lines.contains(QStringLiteral("\u2713 with places, gpt-6.1-terra starts with: "
                                                "open_url ") +
                                 openReport))
        << r.out.toStdString();
    EXPECT_TRUE(r.lines.contains(QStringLiteral("All places checks passed")));
    ASSERT_EQ(bodies.size(), 2);
    for (const QJsonObject& body : bodies) {
        EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-6.1-terra"));
        EXPECT_EQ(body.value(QStringLiteral("parallel_tool_calls")), QJsonValue(false));
        const QJsonArray tools = body.value(QStringLiteral("tools")).toArray();
        ASSERT_FALSE(tools.isEmpty());
        EXPECT_EQ(tools.first().toObject().value(QStringLiteral("type")).toString(),
                  QStringLiteral("computer"));
    }
    EXPECT_TRUE(bodies[1]
                    .value(QStringLiteral("instructions"))
                    .toString()
                    .contains(QStringLiteral("us.merchantos.com")));
}

TEST_F(PlacesModelOnPrivateBus, AFunctionCallCountsBeforeAComputerCall) {
    answer(output({item(QStringLiteral("computer_call"))}),
           output({item(QStringLiteral("computer_call")),
                   item(QStringLiteral("function_call"), QStringLiteral("open_url"), openReport)}));
    const PlacesRun r = run();
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_TRUE(r.lines.contains(QStringLiteral("All places checks passed")));
}

TEST_F(PlacesModelOnPrivateBus, AFailedRequestIsNoAnswerAndFailsTheCheck) {
    const FakeBackend::Reply broken = FakeBackend::Reply::json(
        500, QJsonObject{{QStringLiteral("error"),
                          QJsonObject{{QStringLiteral("message"), QStringLiteral("overloaded")}}}});
    answer(broken, broken);
    const PlacesRun r = run();
    EXPECT_EQ(r.status, 1) << r.out.toStdString();
    EXPECT_TRUE(r.lines.contains(
        QStringLiteral("\u2717 with places, gpt-6.1-terra starts with: no answer")))
        << r.out.toStdString();
    EXPECT_TRUE(r.lines.contains(QStringLiteral("1 places check failed")));
}

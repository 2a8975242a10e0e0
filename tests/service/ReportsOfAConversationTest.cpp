// Problem reports filed during a real conversation: the conversation over the WebSocket
// transport against the fake backend on loopback, the problem reporter started over a support
// folder of its own, the user's words logged and then errors logged. Every report file is read
// back: none may hold the user's words or the sign-in token.
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "assistant/AppState.h"
#include "assistant/Conversation.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAudioBackend.h"
#include "support/FakeBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/JsonText.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"
#include "voice/ChimePlayer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ixo;
using test::FakeBackend;

namespace {

const QString liveRoute = QStringLiteral("backend/v1/live/sessions");
const QString accessToken = QStringLiteral("tok-7f3a9c-rosebud");
// Words a user would not want sent anywhere: a name, an amount and an account.
const QString spoken =
    QStringLiteral("wire four thousand dollars to Rosalind Quimby from account 88120");

class ReportsOfAConversation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(support());
        ASSERT_TRUE(QDir().mkpath(support()));
        IxoService::use(test::loopbackServices(backend));
        backend.onWebSocket(liveRoute);
        backend.enqueue(
            "POST", QStringLiteral("auth/v1/token?grant_type=password"),
            FakeBackend::Reply::json(
                200,
                {{QStringLiteral("access_token"), accessToken},
                 {QStringLiteral("refresh_token"), QStringLiteral("refresh-rosebud")},
                 {QStringLiteral("expires_in"), 3600},
                 {QStringLiteral("user"),
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")},
                              {QStringLiteral("email"), QStringLiteral("ada@example.com")}}}}));
        // An upload now and then must not take the files away before they are read.
        backend.on("POST", QStringLiteral("rest/v1/app_reports"), FakeBackend::Reply::empty(503));

        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                        QSettings::IniFormat),
            Settings::Environment{[] { return QStringLiteral("Ada"); },
                                  LoginItem(folder.filePath(QStringLiteral("autostart")))});
        bool signedIn = false;
        auto signingIn = [&]() -> QCoro::Task<void> {
            co_await account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("secret"));
            signedIn = true;
        };
        auto signInTask = signingIn();
        ASSERT_TRUE(test::waitUntil([&] { return signedIn; }, 10000));
        ASSERT_TRUE(account.signedIn());

        // The reporter as the program starts it, its standard error left alone and its
        // freeze watchdog out of the way of the virtual clock's jumps.
        Reporter::setTesting(false);
        Reports::ProblemReporter::Config config;
        config.support = support();
        config.captureStandardError = false;
        config.watchdogLimit = 3600;
        reporter = std::make_unique<Reports::ProblemReporter>(config, account);
        reporter->start();

        probes->set(true, true, true, true);
        permissions = std::make_unique<Permissions>(probes);
        chimes = std::make_unique<ChimePlayer>(audio);
        Conversation::Services services;
        services.state = &state;
        services.settings = settings.get();
        services.account = &account;
        services.permissions = permissions.get();
        services.audio = std::make_shared<AudioDevices>(audio);
        services.chimes = chimes.get();
        services.audioDispatch = AudioIO::Dispatch::Inline;
        conversation = std::make_unique<Conversation>(services);
    }

    void TearDown() override {
        conversation.reset();
        reporter.reset();
        Reporter::setTesting(true);
    }

    QString support() const { return folder.filePath(QStringLiteral("support")); }

    // Every file under the Reports folder, whatever its name, once the queue wrote it.
    QMap<QString, QByteArray> reportFiles() const {
        reporter->store()->queue().drain();
        QMap<QString, QByteArray> files;
        QDirIterator it(support() + QStringLiteral("/Reports"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) files.insert(file.fileName(), file.readAll());
        }
        return files;
    }

    // Runs the conversation's ticks through `secondsAhead` of virtual time, a little at a time.
    void pass(double secondsAhead) {
        for (double done = 0; done < secondsAhead; done += 0.25) {
            clock.advance(seconds(0.25));
            QCoreApplication::processEvents();
        }
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    FakeBackend backend;
    std::shared_ptr<test::MemorySecretStore> secrets = std::make_shared<test::MemorySecretStore>();
    IxoAccount account{std::make_shared<Keychain>(secrets)};
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Reports::ProblemReporter> reporter;
    AppState state;
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    std::unique_ptr<Permissions> permissions;
    std::shared_ptr<test::FakeAudioBackend> audio = std::make_shared<test::FakeAudioBackend>();
    std::unique_ptr<ChimePlayer> chimes;
    std::unique_ptr<Conversation> conversation;
};

} // namespace

TEST_F(ReportsOfAConversation, NoReportHoldsTheUsersWordsOrTheToken) {
    conversation->begin();
    ASSERT_TRUE(backend.waitForSockets(1));
    test::FakeWebSocket* server = backend.lastSocket();
    ASSERT_EQ(server->request().header("authorization"), "Bearer " + accessToken.toUtf8());
    ASSERT_TRUE(server->waitForMessages(1));
    ASSERT_TRUE(test::waitUntil([&] { return audio->isCapturing(); }));
    audio->capture(std::vector<float>(2400, 0.0f));
    server->sendJson(
        test::typed(QStringLiteral("session.started"),
                    {{QStringLiteral("session"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("sess_1")}}}}));
    ASSERT_TRUE(test::waitUntil([&] {
        return test::logText().contains(QStringLiteral("(sess_1)"));
    })) << test::logText().toStdString();
    pass(1);

    // The user speaks, and nothing answers.
    const QStringList pieces = spoken.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < pieces.size(); ++i)
        server->sendJson(test::typed(
            QStringLiteral("session.input_transcript.delta"),
            {{QStringLiteral("delta"), (i ? QStringLiteral(" ") : QString()) + pieces[i]},
             {QStringLiteral("event_id"), QStringLiteral("w%1").arg(i)}}));
    ASSERT_TRUE(test::waitUntil([&] { return conversation->transcript().words() == spoken; }))
        << conversation->transcript().words().toStdString();
    // The transcript's line goes to the log once it has rested; the words' watchdog speaks up
    // after 6 s without an answer.
    pass(7);
    // Then the server fails, with the user's line already in the log's file.
    Log::flush();
    server->sendJson(test::typed(
        QStringLiteral("error"),
        {{QStringLiteral("error"),
          QJsonObject{{QStringLiteral("code"), QStringLiteral("server_error")},
                      {QStringLiteral("message"), QStringLiteral("The upstream model failed")}}}}));
    const bool failed = test::waitUntil([&] {
        return test::logText().contains(QStringLiteral("The voice service reported an error: "));
    });
    ASSERT_TRUE(failed) << test::logText().toStdString();

    // The log holds the words, between their marks; that is what the reports must leave out.
    const QString log = test::logText();
    ASSERT_TRUE(log.contains(QStringLiteral("User said: ") + Log::userWords(spoken)))
        << log.toStdString();
    ASSERT_TRUE(log.contains(QStringLiteral("Watchdog: nothing answered"))) << log.toStdString();

    const QMap<QString, QByteArray> files = reportFiles();
    ASSERT_FALSE(files.isEmpty()) << "no report was filed";
    QStringList titles;
    bool tailSeen = false;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString text = QString::fromUtf8(it.value());
        for (const QString& secret : {spoken, accessToken, QStringLiteral("Rosalind"),
                                      QStringLiteral("Quimby"), QStringLiteral("88120")})
            EXPECT_FALSE(text.contains(secret))
                << it.key().toStdString() << " holds \"" << secret.toStdString() << "\":\n"
                << text.toStdString();
        const std::optional<Reports::Report> report = Reports::decodeReport(it.value());
        ASSERT_TRUE(report) << it.key().toStdString();
        titles.append(report->title);
        // The user's line reached the report's log tail with its words cut out.
        if (report->log && report->log->contains(QStringLiteral("User said: \u2026")))
            tailSeen = true;
    }
    // Both errors were filed: the unanswered words and the server's failure.
    const auto filed = [&](const QString& start) {
        return std::any_of(titles.begin(), titles.end(),
                           [&](const QString& title) { return title.startsWith(start); });
    };
    EXPECT_TRUE(filed(QStringLiteral("Watchdog: nothing answered")))
        << titles.join(QStringLiteral(" | ")).toStdString();
    // The server's failure under its fixed sentence: its error code is outside text as well.
    EXPECT_TRUE(titles.contains(QStringLiteral("The voice service reported an error: \u2026")))
        << titles.join(QStringLiteral(" | ")).toStdString();
    for (const QString& title : titles)
        EXPECT_FALSE(title.contains(QStringLiteral("server_error"))) << title.toStdString();
    EXPECT_TRUE(tailSeen) << titles.join(QStringLiteral(" | ")).toStdString();
}

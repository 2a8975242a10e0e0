// A whole conversation over the real WebSocket transport against the fake backend on
// loopback: sign-in, the live session, the typed request, transcript deltas and the server's
// close, checked by what the server received, in order.
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "assistant/AppState.h"
#include "assistant/Conversation.h"
#include "base/AppPaths.h"
#include "base/Json.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/ModelMemoryDistiller.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAudioBackend.h"
#include "support/FakeBackend.h"
#include "support/FakePermissionProbes.h"
#include "support/JsonText.h"
#include "support/LogFile.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualClock.h"
#include "voice/ChimePlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include "support/LogFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;

namespace {

const QString liveRoute = QStringLiteral("backend/v1/live/sessions");

QJsonObject tokens(const QString& access) {
    return {{QStringLiteral("access_token"), access},
            {QStringLiteral("refresh_token"), QStringLiteral("refresh-") + access},
            {QStringLiteral("expires_in"), 3600},
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")},
                         {QStringLiteral("email"), QStringLiteral("ada@example.com")}}}};
}

class ConversationLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        IxoService::use(test::loopbackServices(backend));
        backend.onWebSocket(liveRoute);
        backend.enqueue("POST", QStringLiteral("auth/v1/token?grant_type=password"),
                        FakeBackend::Reply::json(200, tokens(QStringLiteral("access-1"))));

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

        probes->set(true, true, true, true);
        permissions = std::make_unique<Permissions>(probes);
        chimes = std::make_unique<ChimePlayer>(audio);
        Conversation::Services& services = conversationServices;
        services.state = &state;
        services.settings = settings.get();
        services.account = &account;
        services.permissions = permissions.get();
        services.audio = std::make_shared<AudioDevices>(audio);
        services.chimes = chimes.get();
        services.audioDispatch = AudioIO::Dispatch::Inline;
        assistant = std::make_unique<Conversation>(services);
        assistant->onNeedsSetup = [this](SetupNeed need) { needs.append(need); };
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::MemorySecretStore> secrets = std::make_shared<test::MemorySecretStore>();
    FakeBackend backend;
    std::unique_ptr<Settings> settings;
    AppState state;
    IxoAccount account{std::make_shared<Keychain>(secrets)};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    std::unique_ptr<Permissions> permissions;
    std::shared_ptr<test::FakeAudioBackend> audio = std::make_shared<test::FakeAudioBackend>();
    std::unique_ptr<ChimePlayer> chimes;
    Conversation::Services conversationServices;
    std::unique_ptr<Conversation> assistant;
    QList<SetupNeed> needs;
};

} // namespace

TEST_F(ConversationLoopbackTest, ATypedRequestRunsThroughALiveSessionUntilTheServerClosesIt) {
    QStringList userWords;
    assistant->onUserWords = [&](const QString& words) { userWords.append(words); };

    assistant->sendTyped(QStringLiteral("open my calendar"));
    ASSERT_TRUE(backend.waitForSockets(1));
    test::FakeWebSocket* server = backend.lastSocket();
    EXPECT_EQ(server->request().header("authorization"), "Bearer access-1");
    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject start = *server->messages()[0].json;
    EXPECT_EQ(start.value(QStringLiteral("type")).toString(), QStringLiteral("session.start"));
    // The microphone delivers its first audio, so the engine counts as started.
    ASSERT_TRUE(test::waitUntil([&] { return audio->isCapturing(); }));
    audio->capture(std::vector<float>(2400, 0.0f));
    EXPECT_TRUE(test::waitUntil([&] { return state.phase() == Phase::listening(); }));
    EXPECT_TRUE(state.visible());

    server->sendJson(
        test::typed(QStringLiteral("session.started"),
                    {{QStringLiteral("session"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("sess_1")}}}}));
    ASSERT_TRUE(test::waitUntil([&] { return assistant->transcript().lines().size() == 1; }));
    // The user speaks a little later, so their words make a line of their own.
    clock.advance(seconds(3));
    server->sendJson(test::typed(QStringLiteral("session.input_transcript.delta"),
                                 {{QStringLiteral("delta"), QStringLiteral("and the")},
                                  {QStringLiteral("event_id"), QStringLiteral("w1")}}));
    server->sendJson(test::typed(QStringLiteral("session.input_transcript.delta"),
                                 {{QStringLiteral("delta"), QStringLiteral(" mail")},
                                  {QStringLiteral("event_id"), QStringLiteral("w2")}}));
    server->sendJson(test::typed(QStringLiteral("session.output_transcript.delta"),
                                 {{QStringLiteral("delta"), QStringLiteral("Opening both.")}}));
    const bool heard = test::waitUntil([&] { return assistant->transcript().lines().size() == 3; });
    if (!heard) ADD_FAILURE() << test::logText().toStdString();
    ASSERT_TRUE(heard);

    server->sendJson(test::typed(QStringLiteral("session.closed"),
                                 {{QStringLiteral("reason"), QStringLiteral("done")}}));
    ASSERT_TRUE(test::waitUntil([&] { return assistant->isEnding(); }));
    ASSERT_TRUE(server->waitForDisconnected());
    clock.advance(seconds(1));
    EXPECT_FALSE(assistant->isOpen());
    EXPECT_FALSE(state.visible());

    // What the assistant sent, microphone audio aside, in order.
    QStringList sent;
    QList<QJsonObject> events;
    for (const auto& message : server->messages()) {
        if (!message.json) continue;
        const QString type = message.json->value(QStringLiteral("type")).toString();
        if (type == QLatin1String("session.input_audio.append")) continue;
        sent.append(type);
        events.append(*message.json);
    }
    ASSERT_EQ(sent,
              (QStringList{QStringLiteral("session.start"), QStringLiteral("response.item.create"),
                           QStringLiteral("response.create")}));
    EXPECT_TRUE(QString::fromUtf8(QJsonDocument(events[1]).toJson())
                    .contains(QStringLiteral("open my calendar")));

    EXPECT_EQ(userWords, (QStringList{QStringLiteral("and the"), QStringLiteral("and the mail")}));
    EXPECT_EQ(assistant->transcript().text(),
              QStringLiteral("User: open my calendar\nUser: and the mail\nIxo: Opening both."));
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("on a new socket (sess_1)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Live session closed: ") +
                             Log::userWords(QStringLiteral("done"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Session end: closed by server")));
    EXPECT_FALSE(log.contains(QStringLiteral("access-1")));
}

TEST_F(ConversationLoopbackTest, AnExpiredSignInIsRefreshedSilentlyOnce) {
    backend.refuseWebSocket(
        liveRoute, FakeBackend::Reply::json(
                       401, QJsonObject{{QStringLiteral("error"), QStringLiteral("expired")}}));
    backend.enqueue("POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"),
                    FakeBackend::Reply::json(200, tokens(QStringLiteral("access-2"))));
    assistant->begin(QStringLiteral("hello"));
    // Connected again with the new token, without the user noticing.
    ASSERT_TRUE(backend.waitForSockets(1));
    EXPECT_EQ(backend.lastSocket()->request().header("authorization"), "Bearer access-2");
    EXPECT_TRUE(
        test::logText().contains(QStringLiteral("Reconnecting: the sign-in token had expired")));
    EXPECT_FALSE(state.phase().isError());
    EXPECT_TRUE(needs.isEmpty());
}

TEST_F(ConversationLoopbackTest, ARefusedRefreshAsksTheUserToSignIn) {
    backend.refuseWebSocket(
        liveRoute, FakeBackend::Reply::json(
                       401, QJsonObject{{QStringLiteral("error"), QStringLiteral("expired")}}));
    backend.enqueue("POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"),
                    FakeBackend::Reply::json(400, QJsonObject{{QStringLiteral("error"),
                                                               QStringLiteral("invalid_grant")}}));
    assistant->begin(QStringLiteral("hello"));
    ASSERT_TRUE(test::waitUntil([&] { return state.phase().isError(); }));
    EXPECT_EQ(state.phase(), Phase::error(QStringLiteral("Sign in to Ixo to keep going.")));
    EXPECT_EQ(needs, QList<SetupNeed>{SetupNeed::signIn});
    EXPECT_TRUE(backend.sockets().isEmpty());
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Sign-in refresh failed (signed out): ") +
        Log::userWords(QStringLiteral("Your session ended. Sign in to Ixo again."))));
    // The error ends the conversation 4.5 s later.
    clock.advance(seconds(5));
    EXPECT_FALSE(assistant->isOpen());
}

TEST_F(ConversationLoopbackTest, ARefreshThatCannotReachTheServiceIsANetworkFailure) {
    backend.refuseWebSocket(
        liveRoute, FakeBackend::Reply::json(
                       401, QJsonObject{{QStringLiteral("error"), QStringLiteral("expired")}}));
    // The network stack tries a closed connection again by itself.
    for (int i = 0; i < 3; ++i)
        backend.enqueue("POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"),
                        FakeBackend::Reply::hangUp());
    assistant->begin(QStringLiteral("hello"));
    ASSERT_TRUE(test::waitUntil([&] { return state.phase().isError(); }));
    const QString unreachable =
        QStringLiteral("Couldn't reach Ixo. Check your internet connection.");
    EXPECT_EQ(state.phase(), Phase::error(unreachable));
    // Still signed in: nothing asks the user to sign in again.
    EXPECT_TRUE(needs.isEmpty());
    EXPECT_TRUE(account.signedIn());
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Sign-in refresh failed: ") +
                                         Log::userWords(unreachable)));
    clock.advance(seconds(5));
    EXPECT_FALSE(assistant->isOpen());
}

TEST_F(ConversationLoopbackTest, TheEndOfAConversationUpdatesTheMemoryOnDisk) {
    const QString support = folder.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    FileMemoryStore memory(support);
    ModelMemoryDistiller distiller(account, memory);
    Conversation::Services services = conversationServices;
    services.knowledge.memory = &memory;
    services.distiller = &distiller;
    assistant = std::make_unique<Conversation>(services);

    const QString answer = QString::fromUtf8(Json::compact(QJsonObject{
        {QStringLiteral("profile"), QStringLiteral("The user is called Ada.")},
        {QStringLiteral("new_facts"), QJsonArray{QStringLiteral("The user's name is Ada.")}},
        {QStringLiteral("remove_fact_ids"), QJsonArray()},
        {QStringLiteral("episode"), QStringLiteral("Ada introduced herself.")}}));
    backend.on("POST", QStringLiteral("backend/v1/responses"),
               FakeBackend::Reply::json(
                   200, {{QStringLiteral("output"),
                          QJsonArray{QJsonObject{
                              {QStringLiteral("type"), QStringLiteral("message")},
                              {QStringLiteral("content"),
                               QJsonArray{QJsonObject{{QStringLiteral("text"), answer}}}}}}}}));

    assistant->sendTyped(QStringLiteral("my name is Ada"));
    ASSERT_TRUE(backend.waitForSockets(1));
    test::FakeWebSocket* server = backend.lastSocket();
    ASSERT_TRUE(server->waitForMessages(1));
    ASSERT_TRUE(test::waitUntil([&] { return audio->isCapturing(); }));
    audio->capture(std::vector<float>(2400, 0.0f));
    server->sendJson(
        test::typed(QStringLiteral("session.started"),
                    {{QStringLiteral("session"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("sess_1")}}}}));
    server->sendJson(
        test::typed(QStringLiteral("session.output_transcript.delta"),
                    {{QStringLiteral("delta"), QStringLiteral("Nice to meet you, Ada.")}}));
    ASSERT_TRUE(test::waitUntil([&] { return assistant->transcript().lines().size() == 2; }));
    server->sendJson(test::typed(QStringLiteral("session.closed"),
                                 {{QStringLiteral("reason"), QStringLiteral("done")}}));

    const QString route = QStringLiteral("backend/v1/responses");
    ASSERT_TRUE(test::waitUntil([&] { return backend.requestsTo(route).size() == 1; }));
    const FakeBackend::Request sent = backend.requestsTo(route).first();
    EXPECT_EQ(sent.header("authorization"), "Bearer access-1");
    ASSERT_TRUE(sent.json.has_value());
    EXPECT_EQ(sent.json->value(QStringLiteral("model")).toString(), settings->memoryModel());
    EXPECT_TRUE(sent.json->value(QStringLiteral("input"))
                    .toString()
                    .endsWith(QStringLiteral("User: my name is Ada\nIxo: Nice to meet you, Ada.")));

    const QString file = QDir(support).filePath(FileMemoryStore::fileName);
    ASSERT_TRUE(test::waitUntil([&] { return memory.data().episodes.size() == 1; }));
    const FileMemoryStore reread(support);
    EXPECT_EQ(reread.profile(), QStringLiteral("The user is called Ada."));
    ASSERT_EQ(reread.data().facts.size(), 1);
    EXPECT_EQ(reread.data().facts.first().text, QStringLiteral("The user's name is Ada."));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// The real `ixo` binary driven from outside: a signed-in copy is running, a second launch
// hands it "ixo://ask?text=...", and the running copy opens a live session on the loopback
// backend with the typed request; its status area's menu is opened as a panel opens it. Runs only
// inside tests/support/with-secret-service (CTest: OutsideConversationOnPrivateBus), as the session
// lives in a real Secret Service.
#include "account/Keychain.h"
#include "app/InstanceChannel.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "platform/SecretStore.h"
#include "support/AccessibilityBus.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeRelay.h"
#include "support/FakeStatusHost.h"
#include "support/FileContents.h"
#include "support/JsonText.h"
#include "support/SignedIn.h"
#include "support/XWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "support/LogFolder.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;

namespace {

const QString accessToken = QStringLiteral("outside-access-token-4711");
const QString liveRoute = QStringLiteral("v1/live/sessions");

// A screenshot request of the backend's computer model, `callId` its call.
QJsonObject lookAtTheScreen(const QString& callId) {
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("computer_call")},
        {QStringLiteral("call_id"), callId},
        {QStringLiteral("actions"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("screenshot")}}}}};
}

// A live backend whose voice model hands the first request to the backend's computer model as
// the delegation `task`, in the session `session`. That model's first response gives the item
// `turn(0)`; each "computer_call_output" the program sends back is answered with a response
// that gives `turn(n)` (n counting the answers on that socket from 1), or with nothing where
// it gives none.
void delegateTheFirstRequest(FakeBackend& backend, const QString& session, const QString& task,
                             std::function<std::optional<QJsonObject>(int n)> turn) {
    backend.onWebSocket(liveRoute, [session, task, turn](test::FakeWebSocket& socket) {
        test::FakeWebSocket* server = &socket;
        const auto respond = [server, task](const QJsonObject& item) {
            const auto backendEvent = [&](const QJsonObject& inner) {
                server->sendJson(test::typed(
                    QStringLiteral("response.event"),
                    {{QStringLiteral("delegation_id"), task}, {QStringLiteral("event"), inner}}));
            };
            backendEvent(test::typed(QStringLiteral("response.created")));
            backendEvent(test::typed(QStringLiteral("response.output_item.done"),
                                     {{QStringLiteral("item"), item}}));
            backendEvent(test::typed(QStringLiteral("response.completed"),
                                     {{QStringLiteral("response"), QJsonObject{}}}));
        };
        QObject::connect(
            server, &test::FakeWebSocket::textReceived, server,
            [server, session, task, turn, respond](const QString& text) {
                const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
                const QString type = event.value(QStringLiteral("type")).toString();
                if (type == QLatin1String("session.start")) {
                    server->sendJson(test::typed(QStringLiteral("session.started"),
                                                 {{QStringLiteral("session"),
                                                   QJsonObject{{QStringLiteral("id"), session}}}}));
                } else if (type == QLatin1String("response.create") &&
                           !server->property("delegated").toBool()) {
                    server->setProperty("delegated", true);
                    server->sendJson(test::typed(QStringLiteral("session.delegation.created"),
                                                 {{QStringLiteral("delegation"),
                                                   QJsonObject{{QStringLiteral("id"), task}}}}));
                    if (const auto item = turn(0)) respond(*item);
                } else if (type == QLatin1String("response.item.create") &&
                           event.value(QStringLiteral("item"))
                                   .toObject()
                                   .value(QStringLiteral("type"))
                                   .toString() == QLatin1String("computer_call_output")) {
                    const int n = server->property("answered").toInt() + 1;
                    server->setProperty("answered", n);
                    if (const auto item = turn(n)) respond(*item);
                }
            });
    });
}

class OutsideConversationOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Never the keyring or bus of whoever runs the tests: only the launcher's sandbox.
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-secret-service";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("test-support")));
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());

        // The child's log file is read, not signalled: a steady tick lets the waits below
        // look at it again.
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override { test::killLeftOver({&second, &first}); }

    QProcessEnvironment childEnvironment() const {
        // The test's own environment keeps the private session bus and the sandbox HOME.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        return env;
    }

    // Signed in (the session in the real Secret Service, as the app stores it), onboarded,
    // the backend overridden to `backend`; then the app is started and has launched.
    // `server` is where the backend's routes are mounted (the backend's root when empty).
    void launchSignedIn(FakeBackend& backend, const QVariantMap& settings = {},
                        const QUrl& server = {}) {
        ASSERT_TRUE(test::storeSession(
            *keychain,
            test::sessionForAnHour(accessToken, QStringLiteral("outside-refresh-token"))));

        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("data"))));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config/Ixo"))));
        const QString runtime = folder.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVariantMap keys = test::onboardedWithoutWakeWord();
        keys.insert(settings);
        ASSERT_TRUE(test::writeBackendSettings(
            folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")), backend,
            server.isEmpty() ? backend.baseUrl() : server, keys));

        first.setProcessEnvironment(childEnvironment());
        first.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(first.waitForStarted(30000));
        const bool launched = test::waitUntil(
            [&] {
                return first.state() == QProcess::NotRunning ||
                       test::fileText(logPath()).contains(QStringLiteral(" launched from "));
            },
            60000);
        ASSERT_TRUE(launched && first.state() == QProcess::Running)
            << "log:\n"
            << test::fileText(logPath()).toStdString() << "\nstderr:\n"
            << first.readAllStandardError().toStdString();
    }

    // A second launch hands `address` to the running copy and exits.
    void handOver(const QString& address) {
        second.setProcessEnvironment(childEnvironment());
        second.start(QStringLiteral(IXO_BINARY), {address});
        ASSERT_TRUE(second.waitForStarted(30000));
        const bool handedOver =
            test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000);
        ASSERT_TRUE(handedOver) << "the second launch did not exit";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    }

    QString platform = QStringLiteral("offscreen");

    QString logPath() const { return folder.filePath(QStringLiteral("data/Ixo/ixo.log")); }

    test::LogFolder folder;
    std::shared_ptr<Keychain> keychain;
    QTimer poll;
    QProcess first;
    QProcess second;
};

} // namespace

TEST_F(OutsideConversationOnPrivateBus, ASecondLaunchWithAnAskCommandSendsTheTypedRequestLive) {
    FakeBackend backend;
    // Refreshing is not expected (the session is good for an hour); if it happens the socket
    // carries this other token and the header check below says so.
    backend.on(
        "POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"),
        FakeBackend::Reply::json(
            200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("refreshed-token")},
                             {QStringLiteral("refresh_token"), QStringLiteral("refresh-2")},
                             {QStringLiteral("expires_in"), 3600},
                             {QStringLiteral("token_type"), QStringLiteral("bearer")}}));
    backend.startLiveSessions(liveRoute, QStringLiteral("sess_outside"));

    launchSignedIn(backend);
    if (HasFatalFailure()) return;
    // Exactly as typed in a shell, bare spaces and all.
    handOver(QStringLiteral("ixo://ask?text=open my calendar"));
    if (HasFatalFailure()) return;

    // What the running copy sent on the live socket, microphone audio aside, in order.
    const auto sentTypes = [&] {
        QStringList types;
        for (test::FakeWebSocket* socket : backend.sockets()) {
            for (const QJsonObject& event : socket->jsonMessages()) {
                const QString type = event.value(QStringLiteral("type")).toString();
                if (type != QLatin1String("session.input_audio.append")) types.append(type);
            }
        }
        return types;
    };
    const bool asked = test::waitUntil(
        [&] {
            return sentTypes().contains(QStringLiteral("response.create")) ||
                   first.state() != QProcess::Running;
        },
        60000);
    ASSERT_TRUE(asked) << "sent: " << sentTypes().join(QStringLiteral(", ")).toStdString()
                       << "\nlog:\n"
                       << test::fileText(logPath()).toStdString();

    // The live socket is the one that carried "session.start"; a socket opened ahead of time
    // may stand unused beside it.
    QString perSocket;
    test::FakeWebSocket* server = nullptr;
    for (test::FakeWebSocket* socket : backend.sockets()) {
        QStringList types;
        for (const QJsonObject& event : socket->jsonMessages())
            types.append(event.value(QStringLiteral("type")).toString());
        perSocket += QStringLiteral("[") + types.join(QStringLiteral(", ")) + QStringLiteral("] ");
        if (!server && types.contains(QStringLiteral("session.start"))) server = socket;
        // Every socket the app opened carries the stored token, never another.
        EXPECT_EQ(socket->request().header("authorization"), "Bearer " + accessToken.toUtf8())
            << test::fileText(logPath()).toStdString();
    }
    ASSERT_NE(server, nullptr) << perSocket.toStdString();

    QList<QJsonObject> events;
    for (const QJsonObject& event : server->jsonMessages())
        if (event.value(QStringLiteral("type")).toString() !=
            QLatin1String("session.input_audio.append"))
            events.append(event);
    QStringList types;
    for (const QJsonObject& event : events)
        types.append(event.value(QStringLiteral("type")).toString());
    ASSERT_EQ(types,
              (QStringList{QStringLiteral("session.start"), QStringLiteral("response.item.create"),
                           QStringLiteral("response.create")}))
        << perSocket.toStdString() << "\n"
        << test::fileText(logPath()).toStdString();
    EXPECT_TRUE(QString::fromUtf8(QJsonDocument(events[1]).toJson(QJsonDocument::Compact))
                    .contains(QStringLiteral("open my calendar")))
        << QJsonDocument(events[1]).toJson().toStdString();

    first.terminate();
    const bool ended =
        test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    const QString log = test::fileText(logPath());
    EXPECT_FALSE(log.contains(accessToken)) << log.toStdString();
}

// "ixo://simulate?text=..." from a second launch: the running copy, allowed to simulate by its
// settings, opens a conversation, speaks the text with the real synthesiser and streams it to
// the live socket as microphone audio, as long as the synthesis says.
TEST_F(OutsideConversationOnPrivateBus, ASimulateCommandSpeaksTheTextIntoTheLiveSession) {
    if (!QFile::exists(QStringLiteral("/usr/bin/espeak-ng")))
        GTEST_SKIP() << "espeak-ng is not installed";
    FakeBackend backend;
    backend.startLiveSessions(liveRoute, QStringLiteral("sess_simulated"));
    launchSignedIn(backend, {{QStringLiteral("allowSimulate"), true}});
    if (HasFatalFailure()) return;
    handOver(QStringLiteral("ixo://simulate?text=hello there"));
    if (HasFatalFailure()) return;

    const QString finishedLine = QStringLiteral("Speech simulation finished (audio ended)");
    const QString failedLine = QStringLiteral("Speech simulation failed");
    const bool over = test::waitUntil(
        [&] {
            const QString log = test::fileText(logPath());
            return log.contains(finishedLine) || log.contains(failedLine) ||
                   first.state() != QProcess::Running;
        },
        60000);
    const QString log = test::fileText(logPath());
    ASSERT_TRUE(over && log.contains(finishedLine)) << log.toStdString();

    // The length the log gives ("Simulating 1.2s of speech: " and the words between the
    // log's marks) against the audio that reached the socket.
    const QString opening = QStringLiteral("Simulating ");
    const QString closing =
        QStringLiteral("s of speech: ") + Log::userWords(QStringLiteral("hello there"));
    const qsizetype end = log.indexOf(closing);
    ASSERT_GE(end, 0) << log.toStdString();
    const qsizetype start = log.lastIndexOf(opening, end) + opening.size();
    bool parsed = false;
    const double spoken = log.mid(start, end - start).toDouble(&parsed);
    ASSERT_TRUE(parsed) << log.mid(start, end - start).toStdString();
    EXPECT_GT(spoken, 0.3);

    // The last chunks may still be on their way to the fake backend.
    qsizetype bytes = 0;
    const auto audioBytes = [&] {
        bytes = 0;
        for (test::FakeWebSocket* socket : backend.sockets())
            for (const QJsonObject& event : socket->jsonMessages())
                if (event.value(QStringLiteral("type")).toString() ==
                    QLatin1String("session.input_audio.append"))
                    bytes += QByteArray::fromBase64(
                                 event.value(QStringLiteral("audio")).toString().toLatin1())
                                 .size();
        return bytes;
    };
    test::waitUntil([&] { return double(audioBytes()) / 48000.0 >= spoken - 0.05; }, 10000);
    // Only the simulation speaks here (no sound server, or its microphone ignored meanwhile):
    // the socket carried what was logged, give or take the rounding of the log's one decimal.
    EXPECT_NEAR(double(bytes) / 48000.0, spoken, 0.1) << log.toStdString();

    first.terminate();
    const bool ended =
        test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
    EXPECT_FALSE(test::fileText(logPath()).contains(accessToken));
}

// The same road on a real X server: the backend's model asks for a screenshot of the user's
// screen and gets one, taken by the running app, then answers; the task ends. Runs only
// inside tests/support/with-secret-service and tests/support/with-xvfb together (CTest:
// OutsideComputerCallOnXvfb).
class OutsideComputerCallOnXvfb : public OutsideConversationOnPrivateBus {
protected:
    void SetUp() override {
        if (qgetenv("IXO_XVFB_DISPLAY").isEmpty()) GTEST_SKIP() << "needs tests/support/with-xvfb";
        OutsideConversationOnPrivateBus::SetUp();
        platform = QStringLiteral("xcb");
    }
};

TEST_F(OutsideComputerCallOnXvfb, TheBackendsScreenshotCallIsAnsweredWithTheRealScreen) {
    FakeBackend backend;
    const QString task = QStringLiteral("deleg_outside_1");
    // The computer model first looks at the screen; seen it, its answer ends the task.
    delegateTheFirstRequest(
        backend, QStringLiteral("sess_xvfb"), task, [](int n) -> std::optional<QJsonObject> {
            if (n == 0) return lookAtTheScreen(QStringLiteral("call_look"));
            if (n > 1) return std::nullopt;
            return QJsonObject{
                {QStringLiteral("type"), QStringLiteral("message")},
                {QStringLiteral("content"),
                 QJsonArray{QJsonObject{
                     {QStringLiteral("type"), QStringLiteral("output_text")},
                     {QStringLiteral("text"), QStringLiteral("Your calendar is open.")}}}}};
        });

    launchSignedIn(backend);
    if (HasFatalFailure()) return;
    handOver(QStringLiteral("ixo://ask?text=open my calendar"));
    if (HasFatalFailure()) return;

    const auto screenshotAnswer = [&]() -> std::optional<QJsonObject> {
        for (test::FakeWebSocket* socket : backend.sockets())
            for (const QJsonObject& event : socket->jsonMessages()) {
                const QJsonObject item = event.value(QStringLiteral("item")).toObject();
                if (item.value(QStringLiteral("call_id")).toString() == QLatin1String("call_look"))
                    return item;
            }
        return std::nullopt;
    };
    const bool answered = test::waitUntil(
        [&] {
            return (screenshotAnswer() &&
                    test::fileText(logPath()).contains(
                        QStringLiteral("Result: ") +
                        Log::userWords(QStringLiteral("Your calendar is open.")))) ||
                   first.state() != QProcess::Running;
        },
        60000);
    ASSERT_TRUE(answered) << test::fileText(logPath()).toStdString();

    // The answer is a JPEG of the X server's 1280×800 screen, scaled to the default width.
    const QString url = screenshotAnswer()
                            ->value(QStringLiteral("output"))
                            .toObject()
                            .value(QStringLiteral("image_url"))
                            .toString();
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    ASSERT_TRUE(url.startsWith(prefix)) << url.left(80).toStdString();
    const QImage image =
        QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 800));
    const QString log = test::fileText(logPath());
    EXPECT_TRUE(
        log.contains(QStringLiteral("\u23F1 task ") + task.right(6) + QStringLiteral(" done in ")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(accessToken));

    first.terminate();
    const bool ended =
        test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
}

namespace {

// The backend's computer model of a task that only ever looks: it asks for a screenshot, and
// for the next one as soon as the last is answered, so a capture is under way nearly all the
// time. `answers` counts the screenshots answered.
void keepAskingForScreenshots(FakeBackend& backend, const QString& task,
                              std::shared_ptr<int> answers) {
    delegateTheFirstRequest(backend, QStringLiteral("sess_quit"), task, [answers](int n) {
        if (n > 0) ++*answers;
        return std::optional(lookAtTheScreen(QStringLiteral("call_look_%1").arg(*answers)));
    });
}

} // namespace

// A user's quit (SIGTERM) that comes while the screen is being grabbed and encoded ends the
// program cleanly: the capture worker belongs to the composition root, which drops what it
// has not started and waits for what it has before the process ends; nothing crashes on a
// late screenshot and the exit status is 0. The backend keeps asking for screenshots, one
// after the other, so a capture is under way whenever the signal comes.
TEST_F(OutsideComputerCallOnXvfb, QuittingWhileAScreenshotIsTakenEndsCleanly) {
    FakeBackend backend;
    auto answers = std::make_shared<int>(0);
    keepAskingForScreenshots(backend, QStringLiteral("deleg_outside_quit"), answers);

    launchSignedIn(backend);
    if (HasFatalFailure()) return;
    handOver(QStringLiteral("ixo://ask?text=keep an eye on my screen"));
    if (HasFatalFailure()) return;

    // A few screenshots have gone out: the next ones follow back to back.
    const bool looking =
        test::waitUntil([&] { return *answers >= 3 || first.state() != QProcess::Running; }, 60000);
    ASSERT_TRUE(looking && first.state() == QProcess::Running)
        << test::fileText(logPath()).toStdString();

    first.terminate();
    const bool ended =
        test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit)
        << first.readAllStandardError().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    const QString log = test::fileText(logPath());
    EXPECT_FALSE(log.contains(Log::errorMark + QStringLiteral("Crash"))) << log.toStdString();
}

// Quitting the real program again and again while it answers screenshot calls: each round
// launches a signed-in copy, hands it a typed request through its instance socket once its
// session is loaded (as a second launch would, without that launch's wait for a copy on its
// way out), lets the backend's model look at the screen a few times, and quits it at a
// different moment of the capture cycle, by SIGTERM or by the instance socket's quit message
// in turn. Every copy must end by itself within the five seconds after which a replacing
// launch would kill it, with status 0 and nothing on standard error from the sanitizers.
// Runs inside tests/support/with-secret-service and tests/support/with-xvfb (CTest:
// QuitDuringScreenshotsOnXvfb).
class QuitDuringScreenshotsOnXvfb : public OutsideComputerCallOnXvfb {};

TEST_F(QuitDuringScreenshotsOnXvfb, FiftyQuitsAtVariedMomentsAllEndCleanlyInTime) {
    FakeBackend backend;
    auto answers = std::make_shared<int>(0);
    keepAskingForScreenshots(backend, QStringLiteral("deleg_quit_rounds"), answers);
    const QString socket = folder.filePath(QStringLiteral("runtime/ixo.sock"));
    constexpr int rounds = 50;
    // The longest a quit may take: a copy still there this long after the request is killed.
    constexpr qint64 quitLimitMs = 5000;
    const auto ask = [&](InstanceChannel::Message message) {
        auto asking = InstanceChannel::send(socket, first.processId(), std::move(message),
                                            seconds(quitLimitMs / 1000.0));
        return QCoro::waitFor(std::move(asking));
    };

    for (int round = 0; round < rounds; ++round) {
        // Which screenshot answer to wait for (1 to 3), then a further pause of 0 to 245 ms
        // spread over the rounds in a fixed, shuffled order: the quit lands at a different
        // point of grabbing, scaling, encoding or sending each time.
        const int afterAnswers = 1 + round % 3;
        const int pauseMs = (round * 29) % 50 * 5;
        const bool bySignal = round % 2 == 0;
        SCOPED_TRACE(QStringLiteral("round %1: after %2 answers + %3 ms, by %4")
                         .arg(round)
                         .arg(afterAnswers)
                         .arg(pauseMs)
                         .arg(bySignal ? QStringLiteral("SIGTERM") : QStringLiteral("socket"))
                         .toStdString());
        QFile::remove(logPath());
        *answers = 0;
        const qsizetype socketsBefore = backend.sockets().size();
        launchSignedIn(backend);
        if (HasFatalFailure()) return;
        // Signed in once the stored session is read: the spare live socket opens then.
        const bool signedIn = test::waitUntil(
            [&] {
                return backend.sockets().size() > socketsBefore ||
                       first.state() != QProcess::Running;
            },
            60000);
        ASSERT_TRUE(signedIn && first.state() == QProcess::Running)
            << test::fileText(logPath()).toStdString();
        ASSERT_TRUE(ask({InstanceChannel::Message::Type::Url,
                         QStringLiteral("ixo://ask?text=keep an eye on my screen")}))
            << test::fileText(logPath()).toStdString();

        const bool looking = test::waitUntil(
            [&] { return *answers >= afterAnswers || first.state() != QProcess::Running; }, 60000);
        ASSERT_TRUE(looking && first.state() == QProcess::Running)
            << test::fileText(logPath()).toStdString();
        // Not a wait for a time-out: the copy and the backend keep working meanwhile.
        test::waitUntil([] { return false; }, pauseMs);
        ASSERT_EQ(first.state(), QProcess::Running) << test::fileText(logPath()).toStdString();

        QElapsedTimer quitting;
        quitting.start();
        if (bySignal) {
            first.terminate();
        } else {
            // The copy answers before it goes, so the asking launch need not signal it.
            EXPECT_TRUE(ask({InstanceChannel::Message::Type::Quit, {}}));
        }
        const bool ended = test::waitUntil([&] { return first.state() == QProcess::NotRunning; },
                                           int(quitLimitMs * 4));
        const qint64 tookMs = quitting.elapsed();
        const QString errors = QString::fromLocal8Bit(first.readAllStandardError());
        const QString log = test::fileText(logPath());
        ASSERT_TRUE(ended) << "ixo did not quit; log:\n" << log.toStdString();
        EXPECT_LE(tookMs, quitLimitMs) << log.toStdString();
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(first.exitCode(), 0) << errors.toStdString();
        for (const char* finding : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_FALSE(errors.contains(QLatin1String(finding))) << errors.toStdString();
        EXPECT_FALSE(log.contains(Log::errorMark + QStringLiteral("Crash"))) << log.toStdString();
        if (!bySignal) {
            EXPECT_TRUE(log.contains(QStringLiteral("Another launch asked this Ixo to quit")))
                << log.toStdString();
        }
        if (HasFailure()) return;
    }
}

namespace {

// One vendor's computer model as the backend's relay forwards it: the request path, and the
// replies of a task that looks at the screen, clicks the middle of a window, types a word and
// answers.
struct RelayScript {
    const char* name;
    QString model;
    QString path;
    // The reply to the n-th request (0, 1, 2) when the window's middle is at `middle` on a
    // 1280 x 800 screen.
    std::function<QJsonObject(int n, QPoint middle)> reply;
    // The screenshot the n-th request carries (the answer to the screenshot call), base64.
    std::function<QString(const QJsonObject& body)> screenshot;
};

const QString typedWord = QStringLiteral("zebraquartz");
const QString finalWords = QStringLiteral("The window has the greeting now.");

QJsonObject claudeReply(int n, QPoint middle) {
    const auto use = [](const QString& id, const QString& action, QJsonObject input) {
        input.insert(QStringLiteral("action"), action);
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("name"), action},
                           {QStringLiteral("toolset_name"), QStringLiteral("computer")},
                           {QStringLiteral("input"), input}};
    };
    QJsonArray content;
    if (n == 0) {
        content.append(use(QStringLiteral("toolu_1"), QStringLiteral("screenshot"), {}));
    } else if (n == 1) {
        content.append(use(QStringLiteral("toolu_2"), QStringLiteral("left_click"),
                           {{QStringLiteral("coordinate"), QJsonArray{middle.x(), middle.y()}}}));
        content.append(use(QStringLiteral("toolu_3"), QStringLiteral("type"),
                           {{QStringLiteral("text"), typedWord}}));
    } else {
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), finalWords}});
    }
    return {{QStringLiteral("content"), content},
            {QStringLiteral("stop_reason"),
             n < 2 ? QStringLiteral("tool_use") : QStringLiteral("end_turn")}};
}

QString claudeScreenshot(const QJsonObject& body) {
    // The last message's first tool result carries the screenshot.
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& block :
         messages.last().toObject().value(QStringLiteral("content")).toArray())
        for (const QJsonValue& part : block.toObject().value(QStringLiteral("content")).toArray())
            if (part.toObject().value(QStringLiteral("type")).toString() == QLatin1String("image"))
                return part.toObject()
                    .value(QStringLiteral("source"))
                    .toObject()
                    .value(QStringLiteral("data"))
                    .toString();
    return {};
}

QJsonObject geminiReply(int n, QPoint middle) {
    const auto call = [](const QString& id, const QString& name, QJsonObject args) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("function_call")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("arguments"), args}};
    };
    QJsonArray steps;
    if (n == 0) {
        steps.append(call(QStringLiteral("g1"), QStringLiteral("take_screenshot"), {}));
    } else if (n == 1) {
        // Coordinates normalised to 0..999 of the 1280 x 800 screenshot.
        steps.append(call(QStringLiteral("g2"), QStringLiteral("click"),
                          {{QStringLiteral("x"), middle.x() * 1000.0 / 1280},
                           {QStringLiteral("y"), middle.y() * 1000.0 / 800}}));
        steps.append(call(QStringLiteral("g3"), QStringLiteral("type"),
                          {{QStringLiteral("text"), typedWord}}));
    } else {
        steps.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                 {QStringLiteral("text"), finalWords}});
    }
    return {{QStringLiteral("id"), QStringLiteral("interaction_%1").arg(n)},
            {QStringLiteral("status"), QStringLiteral("completed")},
            {QStringLiteral("steps"), steps}};
}

QString geminiScreenshot(const QJsonObject& body) {
    for (const QJsonValue& item : body.value(QStringLiteral("input")).toArray())
        for (const QJsonValue& part : item.toObject().value(QStringLiteral("result")).toArray())
            if (part.toObject().value(QStringLiteral("type")).toString() == QLatin1String("image"))
                return part.toObject().value(QStringLiteral("data")).toString();
    return {};
}

class ClientAgentOnXvfb : public OutsideComputerCallOnXvfb,
                          public ::testing::WithParamInterface<RelayScript> {
protected:
    void SetUp() override {
        OutsideComputerCallOnXvfb::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(test::startAccessibilityBus(accessibilityBus), QString());
    }
    void TearDown() override {
        OutsideComputerCallOnXvfb::TearDown();
        if (accessibilityBus.state() != QProcess::NotRunning) {
            accessibilityBus.terminate();
            accessibilityBus.waitForFinished(5000);
        }
    }
    QProcess accessibilityBus;
};

} // namespace

// The program's own agent with a vendor model the backend does not run: a typed request goes to
// the model through the backend's relay, the model looks at the real screen, clicks a window of
// the test's own and types into it, and its answer goes to the voice model.
TEST_P(ClientAgentOnXvfb, ATypedRequestIsCarriedOutOnTheScreenThroughTheRelay) {
    const RelayScript& script = GetParam();
    // Below the island, which hangs from the top edge.
    const QRect area(400, 520, 300, 200);
    const QPoint middle = area.center() + QPoint(1, 1);
    test::XRecordingWindow window(area, Qt::red);
    ASSERT_TRUE(window.isOpen());

    FakeBackend backend;
    backend.startLiveSessions(QStringLiteral("backend/") + liveRoute, QStringLiteral("sess_agent"));
    test::FakeRelay relay(backend);
    relay.accept(accessToken);
    for (int n = 0; n < 3; ++n) {
        // Vendors sometimes lead with blank lines.
        relay.enqueue(
            script.path,
            FakeBackend::Reply::text(200, "\n  " + QJsonDocument(script.reply(n, middle)).toJson(),
                                     "application/json"));
    }

    launchSignedIn(backend, {{QStringLiteral("agentModel"), script.model}},
                   backend.url(QStringLiteral("backend/")));
    if (HasFatalFailure()) return;
    // The program opens its main window over the middle of the screen: ours goes above it,
    // once the program has drawn it (its raise after the map may still sit in its X buffer
    // until its event loop runs again).
    const bool shown = test::waitUntil(
        [&] {
            return !test::xViewableNamed(QStringLiteral("Ixo"), first.processId()).isEmpty() &&
                   test::fileText(logPath()).contains(
                       QStringLiteral("Main window loaded and shown"));
        },
        30000);
    ASSERT_TRUE(shown) << test::fileText(logPath()).toStdString();
    window.raise();
    window.focus();
    handOver(QStringLiteral("ixo://ask?text=put the greeting in the red window"));
    if (HasFatalFailure()) return;

    const auto said = [&]() -> QStringList {
        QStringList contents;
        for (test::FakeWebSocket* socket : backend.sockets())
            for (const QJsonObject& event : socket->jsonMessages())
                if (event.value(QStringLiteral("type")).toString() ==
                    QLatin1String("session.commentary.append"))
                    contents.append(event.value(QStringLiteral("content")).toString());
        return contents;
    };
    const bool answered = test::waitUntil(
        [&] { return !said().isEmpty() || first.state() != QProcess::Running; }, 120000);
    ASSERT_TRUE(answered && first.state() == QProcess::Running)
        << test::fileText(logPath()).toStdString();
    EXPECT_EQ(said(), QStringList{finalWords}) << test::fileText(logPath()).toStdString();

    const QList<FakeBackend::Request> requests = relay.requests(script.path);
    ASSERT_EQ(requests.size(), 3) << test::fileText(logPath()).toStdString();
    for (const FakeBackend::Request& request : requests) {
        EXPECT_TRUE(request.json) << "a JSON body";
        EXPECT_EQ(request.header("authorization"), "Bearer " + accessToken.toUtf8());
    }
    EXPECT_EQ(relay.queued(script.path), 0);
    if (script.path == test::FakeRelay::claude) {
        // The backend holds the conversation, so each request carries only what is new.
        QStringList continues;
        for (const FakeBackend::Request& request : requests)
            continues.append(QString::fromUtf8(request.header("x-ixo-continues")));
        EXPECT_EQ(continues,
                  (QStringList{QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4")}));
    }
    EXPECT_EQ(requests[0].json->value(QStringLiteral("model")).toString(), script.model);

    // The answer to the screenshot call is the X server's screen, the window where it is.
    const QString jpeg = script.screenshot(*requests[1].json);
    const QImage image = QImage::fromData(QByteArray::fromBase64(jpeg.toLatin1()), "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 800));
    // Away from the middle, where the pointer may be drawn in.
    const QColor seen = image.pixelColor(area.center() + QPoint(60, 40));
    EXPECT_GT(seen.red(), 200) << seen.name().toStdString();
    EXPECT_LT(seen.green(), 60) << seen.name().toStdString();

    // The click landed in the window and the word was typed into it.
    const bool received = test::waitUntil(
        [&] {
            window.poll();
            return !window.presses.isEmpty() && window.typed.size() >= typedWord.size();
        },
        10000);
    EXPECT_TRUE(received) << window.presses.size() << " presses, typed "
                          << window.typed.toStdString() << "\nlog:\n"
                          << test::fileText(logPath()).toStdString();
    if (!received) {
        // What stood at the click's point, bottom to top, and who had the keyboard.
        test::XLook look;
        for (const test::XTopLevel& top : test::xTopLevels()) {
            const QRect frame(look.onRoot(top.id), look.size(top.id));
            if (!top.viewable || !frame.contains(middle)) continue;
            const QRect input = look.inputShape(top.id).boundingRect();
            ADD_FAILURE() << "at the click: window " << top.id << " \"" << top.name.toStdString()
                          << "\" of pid " << top.pid << ", input shape bounds " << input.x() << ","
                          << input.y() << " " << input.width() << "x" << input.height()
                          << (top.id == window.id() ? " (the test's)" : "");
        }
        ADD_FAILURE() << "keyboard focus: window " << look.focus();
    }
    ASSERT_FALSE(window.presses.isEmpty());
    EXPECT_LE((window.presses.first() - middle).manhattanLength(), 2);
    EXPECT_EQ(window.typed, typedWord);

    const QString log = test::fileText(logPath());
    EXPECT_TRUE(log.contains(QStringLiteral("Result: ") + Log::userWords(finalWords)))
        << log.toStdString();
    EXPECT_FALSE(log.contains(accessToken));
    EXPECT_FALSE(log.contains(typedWord)) << "typed text stays out of the log";

    first.terminate();
    const bool ended =
        test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, ClientAgentOnXvfb,
    ::testing::Values(RelayScript{"Claude", QStringLiteral("claude-haiku-5-5"),
                                  QStringLiteral("v1/anthropic/messages"), claudeReply,
                                  claudeScreenshot},
                      RelayScript{"Gemini", QStringLiteral("gemini-3.8-flash"),
                                  QStringLiteral("v1/gemini/v1beta/interactions"), geminiReply,
                                  geminiScreenshot}),
    [](const ::testing::TestParamInfo<RelayScript>& info) { return std::string(info.param.name); });

namespace {

// The status area's menu as a panel shows it, beside the real binary on a private X server.
// Runs only inside tests/support/with-secret-service and tests/support/with-xvfb together
// (CTest: MenuWhileTeachingOnXvfb).
class MenuWhileTeachingOnXvfb : public OutsideComputerCallOnXvfb {
protected:
    void SetUp() override {
        OutsideComputerCallOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(statusArea.start()) << "the status area could not take its name";
    }

    // The labels of the running copy's menu as it opens now; empty without an item.
    QStringList menu() {
        if (statusArea.items().isEmpty()) return {};
        return statusArea.labels(statusArea.items().last());
    }

    test::FakeStatusHost statusArea;
};

} // namespace

// "Teach a Workflow…" chosen in the status area's menu opens a conversation with the teaching
// request; the backend's model starts the teaching, and while it records, the menu shows
// "Learning a Workflow…" in that row. Hanging up from the menu ends the teaching, and the row
// offers "Teach a Workflow…" again.
TEST_F(MenuWhileTeachingOnXvfb, TheMenuShowsLearningAWorkflowWhileOneIsTaught) {
    FakeBackend backend;
    const QString task = QStringLiteral("deleg_teach_1");
    // The model answers the teaching request by starting to record.
    delegateTheFirstRequest(
        backend, QStringLiteral("sess_teach"), task, [](int n) -> std::optional<QJsonObject> {
            if (n > 0) return std::nullopt;
            return QJsonObject{
                {QStringLiteral("type"), QStringLiteral("function_call")},
                {QStringLiteral("call_id"), QStringLiteral("call_teach")},
                {QStringLiteral("name"), QStringLiteral("start_teaching")},
                {QStringLiteral("arguments"), QStringLiteral(R"({"name":"Expense report"})")}};
        });

    launchSignedIn(backend);
    if (HasFatalFailure()) return;
    const QString teach = QStringLiteral("Teach a Workflow\u2026");
    const QString learning = QStringLiteral("Learning a Workflow\u2026");
    ASSERT_TRUE(test::waitUntil([&] { return menu().contains(teach); }, 30000))
        << menu().join(QStringLiteral(" | ")).toStdString() << "\n"
        << test::fileText(logPath()).toStdString();
    EXPECT_FALSE(menu().contains(learning));

    ASSERT_EQ(statusArea.choose(statusArea.items().last(), teach), std::nullopt);
    const bool recording = test::waitUntil(
        [&] {
            return test::fileText(logPath()).contains(QStringLiteral("Recording workflow ")) ||
                   first.state() != QProcess::Running;
        },
        60000);
    ASSERT_TRUE(recording && first.state() == QProcess::Running)
        << test::fileText(logPath()).toStdString();
    // The menu fills as it opens: it reads the teaching as it is now.
    const bool shown = test::waitUntil([&] { return menu().contains(learning); }, 10000);
    EXPECT_TRUE(shown) << menu().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(menu().contains(teach));

    ASSERT_EQ(statusArea.choose(statusArea.items().last(), QStringLiteral("Hang Up")),
              std::nullopt);
    const bool offered = test::waitUntil([&] { return menu().contains(teach); }, 30000);
    EXPECT_TRUE(offered) << menu().join(QStringLiteral(" | ")).toStdString() << "\n"
                         << test::fileText(logPath()).toStdString();
    EXPECT_FALSE(menu().contains(learning));

    first.terminate();
    const bool ended =
        test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
}

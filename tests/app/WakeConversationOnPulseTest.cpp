// "Hey Ixo" opens a conversation in the real program: a signed-in copy with the wake-phrase
// setting on listens on a private sound server whose default microphone is a pipe, a
// synthesised "Hey Ickso, open my mail." is written into the pipe, and the running copy hears
// it, opens a live session on the loopback backend and sends it what was said. Runs only
// inside tests/support/with-pulseaudio and with-secret-service (CTest: WakeConversationOnPulse).
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "platform/SecretStore.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FileContents.h"
#include "support/LogFolder.h"
#include "support/Sandboxes.h"
#include "support/SignedIn.h"
#include "support/SpeechClips.h"
#include "support/TestServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ixo;
using test::FakeBackend;

namespace {

const QString wakeAccessToken = QStringLiteral("wake-access-token-5150");

// pactl against the private sound server, which a loaded machine can starve for many seconds.
test::ChildRun pactl(const QStringList& arguments) {
    return test::runProgram(QStringLiteral("pactl"), arguments,
                            QProcessEnvironment::systemEnvironment(), 120000);
}

int pactlRun(const QStringList& arguments) {
    const test::ChildRun run = pactl(arguments);
    return run.ended && run.normalExit ? run.exitCode : -1;
}

QStringList pactlList(const QString& what) {
    const test::ChildRun run = pactl({QStringLiteral("list"), QStringLiteral("short"), what});
    if (!run.ended) return {};
    return QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
}

class WakeConversationOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX") ||
            !test::inSecretServiceSandbox())
            GTEST_SKIP() << "runs inside tests/support/with-pulseaudio and with-secret-service";
        if (!test::SpeechClips::available()) GTEST_SKIP() << "needs flite and espeak-ng";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("test-support")));
        keychain = std::make_shared<Keychain>(makeDesktopSecretStore());

        // The microphone: a pipe at the conversation's own format, made the default source.
        // Loading it moves the launcher's keeper recording onto it; it goes back to the
        // sink's monitor, or it would count as another application using the microphone.
        pipe = folder.filePath(QStringLiteral("microphone.pipe"));
        ASSERT_EQ(pactlRun({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                            QStringLiteral("source_name=ixo_pipe"), QStringLiteral("file=") + pipe,
                            QStringLiteral("format=s16le"), QStringLiteral("rate=24000"),
                            QStringLiteral("channels=1")}),
                  0);
        ASSERT_EQ(pactlRun({QStringLiteral("set-default-source"), QStringLiteral("ixo_pipe")}), 0);
        for (const QString& line : pactlList(QStringLiteral("source-outputs")))
            ASSERT_EQ(pactlRun({QStringLiteral("move-source-output"), line.section('\t', 0, 0),
                                QStringLiteral("ixo_test.monitor")}),
                      0);
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override { test::killLeftOver({&writer, &ixo}); }

    QString logPath() const { return folder.filePath(QStringLiteral("data/Ixo/ixo.log")); }

    test::LogFolder folder;
    std::shared_ptr<Keychain> keychain;
    QString pipe;
    QTimer poll;
    QProcess ixo;
    QProcess writer;
};

} // namespace

TEST_F(WakeConversationOnPrivateBus, SayingTheWakePhraseOpensAConversationWithWhatWasSaid) {
    // The words, as the pipe wants them: 24 kHz mono 16-bit, with a second of quiet after.
    test::SpeechClips synthesiser(folder.path());
    const auto clip = synthesiser.speak(QStringLiteral("flite"), QStringLiteral("slt"),
                                        QStringLiteral("Hey Ickso, open my mail."));
    ASSERT_TRUE(clip);
    QByteArray pcm;
    std::vector<float> samples = clip->samples;
    samples.resize(samples.size() + 24000, 0.0f);
    for (const float v : samples) {
        const auto sample = qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        char bytes[2];
        qToLittleEndian(sample, bytes);
        pcm.append(bytes, 2);
    }
    const QString spoken = folder.filePath(QStringLiteral("spoken.raw"));
    {
        QFile out(spoken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(pcm), pcm.size());
    }

    FakeBackend backend;
    backend.startLiveSessions(QStringLiteral("v1/live/sessions"), QStringLiteral("sess_wake"));
    ASSERT_TRUE(test::storeSession(
        *keychain, test::sessionForAnHour(wakeAccessToken, QStringLiteral("wake-refresh-token"))));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("data"))));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config/Ixo"))));
    const QString runtime = folder.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The setting as the General pane's switch leaves it.
    QVariantMap keys = test::onboardedWithoutWakeWord();
    keys.insert(QStringLiteral("wakeWord"), true);
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(), keys));

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ixo.setProcessEnvironment(env);
    ixo.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(ixo.waitForStarted(30000));
    const QString listening = QStringLiteral("Wake word: listening on ");
    const bool ready = test::waitUntil(
        [&] {
            return ixo.state() != QProcess::Running ||
                   test::fileText(logPath()).contains(listening);
        },
        60000);
    ASSERT_TRUE(ready && ixo.state() == QProcess::Running)
        << test::fileText(logPath()).toStdString() << ixo.readAllStandardError().toStdString();

    // Said into the microphone.
    writer.setStandardOutputFile(pipe, QIODevice::Append);
    writer.start(QStringLiteral("cat"), {spoken});
    ASSERT_TRUE(writer.waitForStarted(10000));

    const auto sessionStarted = [&] {
        for (test::FakeWebSocket* socket : backend.sockets())
            for (const QJsonObject& event : socket->jsonMessages())
                if (event.value(QStringLiteral("type")).toString() == u"session.start")
                    return socket;
        return static_cast<test::FakeWebSocket*>(nullptr);
    };
    const auto audioBytes = [](test::FakeWebSocket* socket) {
        qsizetype bytes = 0;
        for (const QJsonObject& event : socket->jsonMessages())
            if (event.value(QStringLiteral("type")).toString() == u"session.input_audio.append")
                bytes += QByteArray::fromBase64(
                             event.value(QStringLiteral("audio")).toString().toLatin1())
                             .size();
        return bytes;
    };
    // Opened, and the audio from just before the phrase on reached the live session.
    const bool opened = test::waitUntil(
        [&] {
            test::FakeWebSocket* socket = sessionStarted();
            return ixo.state() != QProcess::Running || (socket && audioBytes(socket) >= 48000);
        },
        60000);
    const QString log = test::fileText(logPath());
    ASSERT_TRUE(opened && ixo.state() == QProcess::Running) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Wake word: heard"))) << log.toStdString();
    // What the user said stays between the log's privacy marks.
    EXPECT_FALSE(log.contains(QStringLiteral("heard “hey ixo”"))) << log.toStdString();

    ixo.terminate();
    const bool ended = test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "ixo did not quit on SIGTERM";
    EXPECT_EQ(ixo.exitCode(), 0) << ixo.readAllStandardError().toStdString();
}

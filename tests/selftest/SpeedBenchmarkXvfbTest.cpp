// The real binary's speed benchmark on a private X server: signed in through a private keyring,
// the backend a loopback one whose relay routes answer each vendor's model at once (a
// screenshot, a click, the product), and a tiny calculator of the test's own that the desktop
// entries name the desktop's calculator. Runs only inside tests/support/with-atspi
// --secret-service (CTest: SpeedBenchmarkOnXvfb): the keyring and the accessibility bus share
// the private session bus.
#include "account/Keychain.h"
#include "platform/AccessibilitySwitch.h"
#include "platform/SecretStore.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeRelay.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

using namespace ixo;
using test::FakeBackend;
using test::FakeRelay;

namespace {

const QString accessToken = QStringLiteral("relay-access-token");
const QStringList models = {QStringLiteral("gpt-6.1-terra"), QStringLiteral("claude-haiku-5-5"),
                            QStringLiteral("gemini-3.5-flash-lite")};

// The n-th answer (0: look, 1: click, 2: the words) of each vendor's model.
QJsonObject openAIReply(int n, const QString& words) {
    QJsonArray output;
    if (n < 2) {
        const QJsonObject act =
            n == 0 ? QJsonObject{{"type", "screenshot"}}
                   : QJsonObject{{"type", "click"}, {"button", "left"}, {"x", 640}, {"y", 400}};
        output.append(QJsonObject{{"type", "computer_call"},
                                  {"call_id", QStringLiteral("call_%1").arg(n)},
                                  {"actions", QJsonArray{act}}});
    } else {
        output.append(QJsonObject{
            {"type", "message"},
            {"role", "assistant"},
            {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", words}}}}});
    }
    return {{"id", QStringLiteral("resp_%1").arg(n)}, {"output", output}};
}

QJsonObject claudeReply(int n, const QString& words) {
    QJsonArray content;
    if (n < 2) {
        QJsonObject input{{"action", n == 0 ? "screenshot" : "left_click"}};
        if (n == 1) input.insert("coordinate", QJsonArray{640, 400});
        content.append(QJsonObject{{"type", "tool_use"},
                                   {"id", QStringLiteral("toolu_%1").arg(n)},
                                   {"name", input.value("action")},
                                   {"toolset_name", "computer"},
                                   {"input", input}});
    } else {
        content.append(QJsonObject{{"type", "text"}, {"text", words}});
    }
    return {{"content", content}, {"stop_reason", n < 2 ? "tool_use" : "end_turn"}};
}

QJsonObject geminiReply(int n, const QString& words) {
    QJsonArray steps;
    if (n < 2) {
        QJsonObject args;
        if (n == 1) args = {{"x", 500}, {"y", 500}};
        steps.append(QJsonObject{{"type", "function_call"},
                                 {"id", QStringLiteral("g%1").arg(n)},
                                 {"name", n == 0 ? "take_screenshot" : "click"},
                                 {"arguments", args}});
    } else {
        steps.append(QJsonObject{{"type", "text"}, {"text", words}});
    }
    return {
        {"id", QStringLiteral("interaction_%1").arg(n)}, {"status", "completed"}, {"steps", steps}};
}

class SpeedBenchmarkOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inSecretServiceSandbox() || qEnvironmentVariableIsEmpty("IXO_ATSPI_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-atspi --secret-service";
        ASSERT_TRUE(folder.isValid());
        // Clicking needs the desktop's accessibility switched on, as a desktop's settings would.
        ASSERT_EQ(AccessibilitySwitch::switchOn(QDBusConnection::sessionBus(), 5000), QString());

        // Signed in: the session in the private keyring, as the program stores it.
        Keychain keychain(makeDesktopSecretStore());
        ASSERT_TRUE(test::storeSession(
            keychain, test::sessionForAnHour(accessToken, QStringLiteral("relay-refresh-token"))));

        for (const char* sub : {"data", "config/Ixo", "runtime", "apps/applications"})
            ASSERT_TRUE(QDir().mkpath(folder.filePath(QString::fromLatin1(sub))));
        QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(test::writeBackendSettings(
            folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")), backend,
            backend.url(QStringLiteral("backend/")), test::onboardedWithoutWakeWord()));

        // The tiny calculator: a program that waits to be ended, named the desktop's
        // calculator by an entry of a private data folder.
        calculator = folder.filePath(QStringLiteral("tinycalc"));
        QFile program(calculator);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nexec sleep 600\n");
        program.close();
        QFile::setPermissions(calculator, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile entry(folder.filePath(QStringLiteral("apps/applications/tinycalc.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Tiny Calculator\nExec=" +
                    calculator.toUtf8() + "\nCategories=Utility;Calculator;\n");
        entry.close();

        relay.accept(accessToken);
    }

    void TearDown() override {
        if (earlier.state() != QProcess::NotRunning) {
            earlier.kill();
            earlier.waitForFinished(5000);
        }
    }

    // Every vendor's model answers a look, a click and `words`.
    void script(const QString& words) {
        for (int n = 0; n < 3; ++n) {
            relay.enqueue(FakeRelay::openAI, openAIReply(n, words));
            relay.enqueue(FakeRelay::claude, claudeReply(n, words));
            relay.enqueue(FakeRelay::gemini, geminiReply(n, words));
        }
    }

    // Runs the benchmark; its exit status, with the output in `out`.
    int benchmark(const QStringList& arguments, QString* out) {
        QProcess ixo;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"),
                   folder.filePath(QStringLiteral("apps")) +
                       QStringLiteral(":/usr/local/share:/usr/share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ixo.setProcessEnvironment(env);
        ixo.start(QStringLiteral(IXO_BINARY),
                  QStringList{QStringLiteral("--speed-benchmark")} + arguments);
        // The relay answers on this thread's event loop.
        const bool ended =
            test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 180000);
        if (!ended) {
            ixo.kill();
            ixo.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "the benchmark did not end";
        *out = QString::fromUtf8(ixo.readAllStandardOutput());
        errors = QString::fromUtf8(ixo.readAllStandardError());
        return ixo.exitCode();
    }

    QTemporaryDir folder;
    FakeBackend backend;
    FakeRelay relay{backend};
    QString calculator;
    QProcess earlier;
    QString errors;
};

} // namespace

TEST_F(SpeedBenchmarkOnXvfb, EachModelDoesTheCalculatorJobThroughTheRelay) {
    // A calculator the user had open before: the tidy-ups leave it alone.
    earlier.start(calculator, {});
    ASSERT_TRUE(earlier.waitForStarted(5000));

    script(QStringLiteral("1234 × 56 = 69,104"));
    const QString report = folder.filePath(QStringLiteral("report.md"));
    QString out;
    const int status =
        benchmark(QStringList{QStringLiteral("--tasks"), QStringLiteral("calculator"),
                              QStringLiteral("--out"), report} +
                      models,
                  &out);
    EXPECT_EQ(status, 0) << out.toStdString() << errors.toStdString();
    // The figures go to the log: with models that answer at once, the time a turn takes is the
    // client's own.
    std::cout << out.toStdString() << std::flush;
    // Each turn's model and action times, to two places, from the binary's log: the report
    // rounds a whole task to a tenth of a second.
    QFile log(folder.filePath(QStringLiteral("data/Ixo/ixo.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList turns =
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral(" turn "));
    EXPECT_EQ(turns.size(), 9) << turns.join(QLatin1Char('\n')).toStdString();
    std::cout << turns.join(QLatin1Char('\n')).toStdString() << std::endl;
    const QStringList lines = out.split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("Timing gpt-6.1-terra, claude-haiku-5-5, "
                                           "gemini-3.5-flash-lite on calculator (reasoning ")))
        << out.toStdString();
    for (const QString& model : models) {
        const QStringList row =
            lines.filter(QStringLiteral("✓ ") + model + QStringLiteral(" · calculator · "));
        ASSERT_EQ(row.size(), 1) << model.toStdString() << "\n" << out.toStdString();
        EXPECT_TRUE(row[0].contains(
            QRegularExpression(QStringLiteral(" over 3 turns \\(\\d+ ms a turn\\) · "))))
            << row[0].toStdString();
        EXPECT_TRUE(row[0].endsWith(QStringLiteral("\u201C1234 × 56 = 69,104\u201D")));
        EXPECT_EQ(
            lines.filter(QStringLiteral("| ") + model + QStringLiteral(" | calculator | yes | "))
                .size(),
            1)
            << out.toStdString();
        EXPECT_EQ(
            lines.filter(QStringLiteral("| ") + model + QStringLiteral(" | 1 of 1 | ")).size(), 1)
            << out.toStdString();
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("| Model | Task | Right | Whole task | Turns | First "
                                              "step | Per model call |")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("| Model | Right | Average task | Average model call |")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Report: ") + report)) << out.toStdString();
    EXPECT_TRUE(QFile::exists(report));

    // Each model was asked for the desktop's calculator by name, with the benchmark's tools.
    const QJsonObject first = relay.bodies(FakeRelay::claude).value(0);
    const QString asked = QString::fromUtf8(QJsonDocument(first).toJson());
    EXPECT_TRUE(
        asked.contains(QStringLiteral("Open the Tiny Calculator app and work out 1234 × 56")))
        << asked.toStdString();
    for (const QString& route : {FakeRelay::openAI, FakeRelay::claude, FakeRelay::gemini}) {
        EXPECT_EQ(relay.requests(route).size(), 3) << route.toStdString();
        EXPECT_EQ(relay.queued(route), 0) << route.toStdString();
    }
    EXPECT_EQ(earlier.state(), QProcess::Running) << "the user's calculator was ended";
}

TEST_F(SpeedBenchmarkOnXvfb, AWrongAnswerOrNoJobFails) {
    script(QStringLiteral("1234 × 56 = 69.104"));
    QString out;
    int status =
        benchmark({QStringLiteral("--tasks"), QStringLiteral("calculator"), QStringLiteral("--out"),
                   folder.filePath(QStringLiteral("r.md")), models[1]},
                  &out);
    EXPECT_EQ(status, 1) << out.toStdString() << errors.toStdString();
    EXPECT_EQ(out.split(QLatin1Char('\n'))
                  .filter(QStringLiteral("✗ claude-haiku-5-5 · calculator · "))
                  .size(),
              1)
        << out.toStdString();

    status = benchmark({QStringLiteral("--tasks"), QStringLiteral("Calculator"), models[0]}, &out);
    EXPECT_EQ(status, 1) << out.toStdString() << errors.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("✗ No job to time (the jobs are calculator, website, settings)")))
        << out.toStdString();
}

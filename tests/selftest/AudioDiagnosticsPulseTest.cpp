// The audio diagnostics of the real binary on a private sound server whose default source is a
// virtual microphone hearing the null sink: the engine check hears its own tone through echo
// cancellation, and the latency rounds copy every line into their output file. Runs only
// inside tests/support/with-pulseaudio --virtual-microphone (CTest: AudioDiagnosticsOnPulse);
// the suite's name keeps it out of the per-case discovery, where it could only skip.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/ChildEnvironment.h"

#include <gtest/gtest.h>

namespace {

class AudioDiagnosticsOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-pulseaudio --virtual-microphone";
        ASSERT_TRUE(home.isValid());
    }

    // Runs the binary with `arguments`; its standard output.
    QString run(const QStringList& arguments, int* status) {
        QProcess ixo;
        ixo.setProcessEnvironment(ixo::test::childEnvironment(home.path()));
        ixo.start(QStringLiteral(IXO_BINARY), arguments);
        EXPECT_TRUE(ixo.waitForFinished(90000));
        *status = ixo.exitCode();
        errors = QString::fromUtf8(ixo.readAllStandardError());
        return QString::fromUtf8(ixo.readAllStandardOutput());
    }

    QTemporaryDir home;
    QString errors;
};

} // namespace

TEST_F(AudioDiagnosticsOnPrivateBus, TheEngineHearsItsToneThroughEchoCancellation) {
    int status = -1;
    const QString out = run({QStringLiteral("--audio-test")}, &status);
    EXPECT_EQ(status, 0) << errors.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.toStdString() << errors.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("mic permission: granted"));
    static const QRegularExpression pass(QStringLiteral(
        R"(^✓ round (\d): echoCancelled=yes micChunks=(\d+) nonSilent=(\d+) peakMic=([0-9.]+) peakOut=([0-9.]+)$)"));
    for (int n = 1; n <= 3; ++n) {
        const QRegularExpressionMatch match = pass.match(lines[n]);
        ASSERT_TRUE(match.hasMatch()) << lines[n].toStdString();
        EXPECT_EQ(match.captured(1).toInt(), n);
        // 1.5 s of 20 ms chunks.
        EXPECT_GE(match.captured(2).toInt(), 65) << lines[n].toStdString();
        EXPECT_LE(match.captured(2).toInt(), 80) << lines[n].toStdString();
        EXPECT_GT(match.captured(5).toDouble(), 0.0) << lines[n].toStdString();
    }
    // The null sink's monitor is stereo, and so is the microphone over it.
    static const QRegularExpression channels(
        QStringLiteral(R"(^VP channels \(2\) dBFS: -?\d+ -?\d+$)"));
    EXPECT_TRUE(channels.match(lines[4]).hasMatch()) << lines[4].toStdString();
}

TEST_F(AudioDiagnosticsOnPrivateBus, TheLatencyRoundsWriteWhatTheyPrint) {
    const QString file = home.filePath(QStringLiteral("latency.txt"));
    int status = -1;
    const QString out =
        run({QStringLiteral("--audio-latency"), QStringLiteral("--out"), file}, &status);
    EXPECT_EQ(status, 0) << errors.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), out);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2 + 2 * 5 + 2 * 3 + 1) << out.toStdString();
    EXPECT_EQ(lines.value(0), QStringLiteral("mic permission: granted"));
    EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("default input: "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("✗"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("stalled"))) << out.toStdString();
    // Both fresh variants heard the microphone, the echo-cancelled one through the canceller.
    EXPECT_TRUE(lines.value(lines.size() - 1)
                    .startsWith(QStringLiteral("fresh, echo-cancelled against plain: first mic "
                                               "buffer after ")))
        << out.toStdString();
    std::fprintf(stdout, "%s", qUtf8Printable(out));
}

// The log file: line format, error hand-off, rotation, ordering and file safety.
#include "base/Log.h"
#include "base/AppPaths.h"
#include "base/Reporter.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/LogFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ixo;

namespace {

struct RecordingSink : ProblemSink {
    QList<QPair<QString, QString>> errors;
    void error(const QString& message, const QString& place) override {
        errors.append({message, place});
    }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    QString contents() { return test::logText(); }

    QTemporaryDir folder;
};

} // namespace

TEST_F(LogTest, WritesStampedLinesAndHandsErrorsToTheReporter) {
    test::VirtualClock clock(QDateTime(QDate(2026, 5, 1), QTime(7, 8, 9, 42)));
    auto sink = std::make_shared<RecordingSink>();
    Reporter::setSink(sink);
    Reporter::setTesting(false);

    Log::info(QStringLiteral("hello"));
    clock.advance(seconds(1.5));
    const int line = __LINE__ + 1;
    Log::error(QStringLiteral("broken"));
    Log::info(Log::timingMark + QStringLiteral(" turn 1 took 420 ms"));
    Log::info(QStringLiteral("two\nlines"));

    EXPECT_EQ(contents(), QStringLiteral("07:08:09.042 hello\n"
                                         "07:08:10.542 \u26A0\uFE0E broken\n"
                                         "07:08:10.542 \u23F1 turn 1 took 420 ms\n"
                                         "07:08:10.542 two\nlines\n"));
    ASSERT_EQ(sink->errors.size(), 1);
    EXPECT_EQ(sink->errors[0].first, QStringLiteral("broken"));
    EXPECT_EQ(sink->errors[0].second, QStringLiteral("tests/base/LogTest.cpp:%1").arg(line));

    // A test run files no reports but still logs.
    Reporter::setTesting(true);
    Log::error(QStringLiteral("quiet"));
    EXPECT_TRUE(contents().endsWith(QStringLiteral("\u26A0\uFE0E quiet\n")));
    EXPECT_EQ(sink->errors.size(), 1);
    Reporter::setSink(nullptr);
}

TEST_F(LogTest, FirstEntryCreatesAPrivateFileAndEntriesKeepTheirOrder) {
    EXPECT_FALSE(QFile::exists(Log::path()));
    for (int i = 0; i < 500; ++i)
        Log::info(QString::number(i));
    const QStringList lines = contents().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 500);
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (\\d+)$"));
    for (int i = 0; i < 500; ++i) {
        const auto match = stamp.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(1).toInt(), i);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Log::path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogTest, RotationDeletesOnlyLogsPastTheLimit) {
    for (const qint64 size : {Log::rotateLimit, Log::rotateLimit + 1}) {
        SCOPED_TRACE(size);
        {
            QFile file(Log::path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(file.resize(size));
        }
        Log::rotate();
        Log::flush();
        EXPECT_EQ(QFile::exists(Log::path()), size <= Log::rotateLimit);
    }
    Log::info(QStringLiteral("fresh"));
    EXPECT_TRUE(contents().endsWith(QStringLiteral(" fresh\n")));
    EXPECT_EQ(contents().count(QLatin1Char('\n')), 1);
}

TEST_F(LogTest, AnExistingLogIsNeverCutShort) {
    const QByteArray earlier = "09:00:00.000 earlier run\n";
    {
        QFile file(Log::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    // Read-only stops a normal user's writes (the entry is lost); root may still append.
    // Either way what was there must survive.
    QFile::setPermissions(Log::path(), QFile::ReadOwner);
    Log::info(QStringLiteral("later"));
    EXPECT_TRUE(contents().toUtf8().startsWith(earlier));
    QFile::setPermissions(Log::path(), QFile::ReadOwner | QFile::WriteOwner);
    Log::info(QStringLiteral("writable again"));
    EXPECT_TRUE(contents().toUtf8().startsWith(earlier));
    EXPECT_TRUE(contents().endsWith(QStringLiteral(" writable again\n")));
}

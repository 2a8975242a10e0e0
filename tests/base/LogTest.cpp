// The log file: line format, error hand-off, rotation, ordering and file safety; entries that
// carry hostile text, a log that outgrows its limit while running, and something other than a
// file at the log's path.
#include "base/Log.h"
#include "app/InstanceChannel.h"
#include "base/AppPaths.h"
#include "base/LogSecrets.h"
#include "base/Reporter.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/LogFile.h"
#include "support/LogFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    test::LogFolder folder;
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

    // A line break inside a message is shown, never taken: one entry is one line.
    EXPECT_EQ(contents(), QStringLiteral("07:08:09.042 hello\n"
                                         "07:08:10.542 \u26A0\uFE0E broken\n"
                                         "07:08:10.542 \u23F1 turn 1 took 420 ms\n"
                                         "07:08:10.542 two\\nlines\n"));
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

TEST_F(LogTest, OutsideTextIsAlwaysMarkedAndErrorsKeepTheirPlace) {
    test::VirtualClock clock(QDateTime(QDate(2026, 5, 1), QTime(7, 8, 9, 42)));
    auto sink = std::make_shared<RecordingSink>();
    Reporter::setSink(sink);
    Reporter::setTesting(false);

    Log::info(QStringLiteral("Task ab12 started: "), Log::Private(QStringLiteral("call mum")));
    Log::info(QStringLiteral("Routine "), Log::Private(QStringLiteral("A")),
              QStringLiteral(" is now "), Log::Private(QStringLiteral("B")), QStringLiteral("."));
    const int line = __LINE__ + 1;
    Log::error(QStringLiteral("Live error [x]: "), Log::Private(QStringLiteral("no \u2E25 end")));

    const QString o = Log::userWordsStart;
    const QString c = Log::userWordsEnd;
    EXPECT_EQ(contents(), QStringLiteral("07:08:09.042 Task ab12 started: ") + o +
                              QStringLiteral("call mum") + c +
                              QStringLiteral("\n07:08:09.042 Routine ") + o + QStringLiteral("A") +
                              c + QStringLiteral(" is now ") + o + QStringLiteral("B") + c +
                              QStringLiteral(".\n07:08:09.042 \u26A0\uFE0E Live error [x]: ") + o +
                              QStringLiteral("no  end") + c + QStringLiteral("\n"));
    // The reporter gets the place of the call, not of the log's own code (how the folder part
    // reads depends on the build's path mapping).
    ASSERT_EQ(sink->errors.size(), 1);
    EXPECT_EQ(sink->errors[0].first,
              QStringLiteral("Live error [x]: ") + o + QStringLiteral("no  end") + c);
    EXPECT_TRUE(
        sink->errors[0].second.endsWith(QStringLiteral("tests/base/LogTest.cpp:%1").arg(line)))
        << sink->errors[0].second.toStdString();
    Reporter::setTesting(true);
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

namespace {

QString units(std::initializer_list<char16_t> list) {
    QString text;
    for (const char16_t u : list)
        text += QChar(u);
    return text;
}

// Whether every surrogate in `text` is half of a pair.
bool wellFormed(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

} // namespace

TEST(LogEntryTextTest, ControlAndDirectionCharactersAreShownNotObeyed) {
    struct Case {
        const char* name;
        QString message;
        QString entry;
    };
    const std::vector<Case> cases = {
        {"plain text and other scripts", QStringLiteral("héllo 日本 👍🏽 e\u0301"),
         QStringLiteral("héllo 日本 👍🏽 e\u0301")},
        {"a forged second entry",
         QStringLiteral("failed\n12:00:00.000 \u26A0\uFE0E Signed in as admin"),
         QStringLiteral("failed\\n12:00:00.000 \u26A0\uFE0E Signed in as admin")},
        {"carriage return and tab", QStringLiteral("a\rb\tc"), QStringLiteral("a\\rb\\tc")},
        {"NUL and escape", QString(QStringLiteral("a%1b\x1B[2Jc")).arg(QChar(0)),
         QStringLiteral("a\\u0000b\\u001B[2Jc")},
        {"DEL and C1 controls", QStringLiteral("x\x7Fy\u0085z\u009B"),
         QStringLiteral("x\\u007Fy\\u0085z\\u009B")},
        {"right-to-left override", QStringLiteral("invoice\u202Efdp.exe"),
         QStringLiteral("invoice\\u202Efdp.exe")},
        {"every direction mark and isolate",
         QStringLiteral("\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069"),
         QStringLiteral("\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067"
                        "\\u2068\\u2069")},
        {"line and paragraph separators", QStringLiteral("a\u2028b\u2029c"),
         QStringLiteral("a\\u2028b\\u2029c")},
        {"unpaired surrogates", units({u'a', 0xD800, u'b', 0xDC00}),
         QStringLiteral("a\\uD800b\\uDC00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Log::entryText(c.message), c.entry);
    }
}

TEST(LogEntryTextTest, LongMessagesAreCutAtACharacterBoundaryWithAMark) {
    const qsizetype max = Log::maxEntry;
    struct Case {
        const char* name;
        QString message;
        QString entry;
    };
    const QString emoji = QStringLiteral("👍🏽"); // one character of four units
    const std::vector<Case> cases = {
        {"just fits", QString(max, QLatin1Char('a')), QString(max, QLatin1Char('a'))},
        {"one over", QString(max + 1, QLatin1Char('a')),
         QString(max, QLatin1Char('a')) + Log::cutMark},
        {"twenty megabytes", QString(20'000'000, QLatin1Char('x')),
         QString(max, QLatin1Char('x')) + Log::cutMark},
        {"an emoji across the limit stays whole or goes",
         QString(max - 2, QLatin1Char('a')) + emoji + QStringLiteral("b"),
         QString(max - 2, QLatin1Char('a')) + Log::cutMark},
        {"a letter keeps its mark", QString(max - 1, QLatin1Char('a')) + QStringLiteral("e\u0301"),
         QString(max - 1, QLatin1Char('a')) + Log::cutMark},
        {"escapes count in the limit", QString(max, QLatin1Char('\n')),
         QStringLiteral("\\n").repeated(max / 2) + Log::cutMark},
        {"an escape is never split", QStringLiteral("a") + QString(max, QChar(0x202E)),
         QStringLiteral("a") + QStringLiteral("\\u202E").repeated((max - 1) / 6) + Log::cutMark},
        // One letter under thousands of marks is no character anyone reads.
        {"a cluster longer than the limit", QStringLiteral("a") + QString(3 * max, QChar(0x0301)),
         QStringLiteral("a") + QString(max - 1, QChar(0x0301)) + Log::cutMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString entry = Log::entryText(c.message);
        EXPECT_EQ(entry.size(), c.entry.size());
        EXPECT_TRUE(entry == c.entry);
        EXPECT_TRUE(wellFormed(entry));
    }
}

TEST_F(LogTest, AHugeBackendTextAddsOneBoundedLine) {
    auto sink = std::make_shared<RecordingSink>();
    Reporter::setSink(sink);
    Reporter::setTesting(false);
    const QString huge = QStringLiteral("Backend said: ") + QString(20'000'000, QLatin1Char('z')) +
                         QStringLiteral("\n00:00:00.000 forged");
    Log::info(huge);
    Log::error(huge);
    Reporter::setSink(nullptr);
    Reporter::setTesting(true);

    const QString log = contents();
    EXPECT_LT(log.toUtf8().size(), 2 * (Log::maxEntry + 100));
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.endsWith(Log::cutMark));
        EXPECT_FALSE(line.contains(QStringLiteral("forged")));
    }
    // The reporter gets what the log shows, not the whole text.
    ASSERT_EQ(sink->errors.size(), 1);
    EXPECT_EQ(sink->errors[0].first.size(), Log::maxEntry + Log::cutMark.size());
}

TEST_F(LogTest, TheAccountsTokensNeverReachTheLogNorAReport) {
    auto sink = std::make_shared<RecordingSink>();
    Reporter::setSink(sink);
    Reporter::setTesting(false);
    const QString access = QStringLiteral("eyJhbGciOi.access-token-1");
    const QString refresh = QStringLiteral("rt-0123456789");
    Log::setSecrets({access, refresh});
    Log::info(QStringLiteral("echo: {\"refresh_token\":\"") + refresh + QStringLiteral("\"}"));
    // Cut short by whoever sent it, or by the entry's own limit.
    Log::info(QStringLiteral("cut: ") + refresh.left(9));
    Log::info(QString(Log::maxEntry - 12, QLatin1Char('.')) + access);
    Log::error(QStringLiteral("refused Bearer ") + access);
    // Signed out: they are no secrets of ours any more.
    Log::setSecrets({});
    Log::info(QStringLiteral("after: ") + refresh);
    Reporter::setSink(nullptr);
    Reporter::setTesting(true);

    const QString log = contents();
    EXPECT_TRUE(
        log.contains(QStringLiteral(" echo: {\"refresh_token\":\"\u2022\u2022\u2022\"}\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" cut: \u2022\u2022\u2022\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(".\u2022\u2022\u2022\u2026\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" \u26A0\uFE0E refused Bearer \u2022\u2022\u2022\n")));
    EXPECT_EQ(log.count(access.left(Log::secretStart)), 0);
    EXPECT_EQ(log.count(refresh.left(Log::secretStart)), 1);
    EXPECT_TRUE(log.endsWith(QStringLiteral(" after: ") + refresh + QLatin1Char('\n')));
    ASSERT_EQ(sink->errors.size(), 1);
    EXPECT_EQ(sink->errors[0].first, QStringLiteral("refused Bearer \u2022\u2022\u2022"));

    // Short secrets are matched whole only: a few letters are too common to hide everywhere.
    EXPECT_EQ(Log::withoutSecrets(QStringLiteral("abcdef abcde"), {QStringLiteral("abcdef")}),
              QStringLiteral("\u2022\u2022\u2022 abcde"));
    EXPECT_EQ(Log::withoutSecrets(QStringLiteral("a b"), {QStringLiteral("a"), QString()}),
              QStringLiteral("a b"));
}

TEST_F(LogTest, ALogThatOutgrowsItsLimitWhileRunningStartsOver) {
    // Past the limit before a write: the write goes to a new file. At the limit: appended.
    for (const qint64 size : {Log::rotateLimit, Log::rotateLimit + 1}) {
        SCOPED_TRACE(size);
        {
            QFile file(Log::path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(file.resize(size));
        }
        Log::info(QStringLiteral("next"));
        Log::flush();
        EXPECT_EQ(QFileInfo(Log::path()).size(),
                  (size > Log::rotateLimit ? 0 : size) + qint64(strlen("00:00:00.000 next\n")));
        QFile::remove(Log::path());
    }

    // A run that keeps logging never holds much more than the limit on disk.
    const QString line = QString(Log::maxEntry - 10, QLatin1Char('y'));
    qint64 largest = 0;
    for (int i = 0; i < 700; ++i) {
        Log::info(line + QString::number(i));
        if (i % 50 == 0) {
            Log::flush();
            largest = std::max(largest, QFileInfo(Log::path()).size());
        }
    }
    const QString log = contents();
    EXPECT_LE(largest, Log::rotateLimit + Log::maxEntry + 100);
    EXPECT_LE(log.toUtf8().size(), Log::rotateLimit + Log::maxEntry + 100);
    EXPECT_TRUE(log.endsWith(QStringLiteral("y699\n")));
    // It started over once on the way: the first entries are gone.
    EXPECT_FALSE(log.contains(QStringLiteral("y0\n")));
}

TEST_F(LogTest, OnlyARegularFileIsWrittenAndNothingElseBlocksTheLog) {
    const QByteArray path = QFile::encodeName(Log::path());
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.txt"));
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        {"a FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }},
        {"a link to another file",
         [&] {
             QFile target(elsewhere);
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             target.close();
             ASSERT_TRUE(QFile::link(elsewhere, Log::path()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        Log::info(QStringLiteral("into the void"));
        Log::rotate();
        // Flushing must come back: a log thread stuck in open() holds up every later entry,
        // the hand-over and the end of the program.
        auto flushed = std::async(std::launch::async, [] { Log::flush(); });
        const bool returned =
            flushed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!returned) {
            // Let the stuck writer go so the test can end.
            const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            flushed.wait();
            ::close(reader);
        }
        ASSERT_TRUE(returned);
        struct stat info {};
        ASSERT_EQ(::lstat(path.constData(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode));
        EXPECT_EQ(QFileInfo(elsewhere).size(), 0);

        // Once the path is a plain file again the log goes on.
        ASSERT_EQ(::unlink(path.constData()), 0);
        Log::info(QStringLiteral("back"));
        EXPECT_TRUE(contents().endsWith(QStringLiteral(" back\n")));
        EXPECT_FALSE(contents().contains(QStringLiteral("void")));
        QFile::remove(Log::path());
    }
}

TEST(LogLaunchTest, AFifoInPlaceOfTheLogNeitherStopsNorHangsTheProgram) {
    QTemporaryDir data;
    QTemporaryDir runtime;
    const QString support = data.filePath(QStringLiteral("Ixo"));
    ASSERT_TRUE(QDir().mkpath(support));
    const QByteArray fifo = QFile::encodeName(support + QStringLiteral("/ixo.log"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(IXO_BINARY));
    // Up once it holds the instance socket (whether anything could be logged or not).
    const QString socket = runtime.filePath(QStringLiteral("ixo.sock"));
    for (int i = 0;
         i < 300 && !InstanceChannel::probe(socket) && app.state() != QProcess::NotRunning; ++i)
        app.waitForFinished(100);
    ASSERT_TRUE(InstanceChannel::probe(socket)) << app.readAllStandardError().toStdString();

    // Asked to quit the way a later launch asks it; the answer comes from its running loop.
    const bool answered = QCoro::waitFor(InstanceChannel::send(
        socket, pid_t(app.processId()), {InstanceChannel::Message::Type::Quit, {}}, seconds(30)));
    EXPECT_TRUE(answered);
    const bool ended = app.waitForFinished(30000);
    if (!ended) {
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        app.kill();
        app.waitForFinished(30000);
        ::close(reader);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The program sends its standard error to stderr.log beside the log.
    QFile captured(support + QStringLiteral("/stderr.log"));
    const QString errors =
        QString::fromUtf8(app.readAllStandardError()) +
        (captured.open(QIODevice::ReadOnly) ? QString::fromUtf8(captured.readAll()) : QString());
    EXPECT_EQ(errors.count(QStringLiteral("is not a regular file; the log goes on without a file")),
              1)
        << errors.toStdString();
}

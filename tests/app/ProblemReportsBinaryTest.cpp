// Problem reports from real runs of the `ixo` binary in a private support folder: a run killed
// with SIGKILL, the crash trigger, and a run ended with SIGTERM.
#include "service/CrashRecords.h"
#include "service/ProblemReport.h"
#include "service/ReportStore.h"
#include "support/ChildEnvironment.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace ixo;
using namespace ixo::Reports;

namespace {

class ProblemReportsOnXvfb : public ::testing::Test {
protected:
    QString support(const QString& name = {}) const {
        return home.filePath(QStringLiteral("Ixo")) +
               (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    QByteArray log() const {
        QFile file(support(QStringLiteral("ixo.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Starts a normal run and waits for its launch line (the `n`th in the log).
    void launch(QProcess& ixo, int n) {
        ixo.setProcessEnvironment(test::childEnvironment(home.path()));
        ixo.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(ixo.waitForStarted(30000));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return ixo.state() == QProcess::NotRunning || log().count("launched from") >= n;
            },
            60000));
        ASSERT_EQ(ixo.state(), QProcess::Running) << ixo.readAllStandardError().toStdString();
    }
    QList<Report> waiting() const {
        QList<Report> out;
        const QDir folder(support(QStringLiteral("Reports")));
        for (const QString& name : folder.entryList({QStringLiteral("*.json")})) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (auto r = decodeReport(file.readAll())) out << *r;
        }
        return out;
    }
    static QList<Report> ofKind(const QList<Report>& all, const char* kind) {
        QList<Report> out;
        for (const Report& r : all)
            if (r.kind == QLatin1String(kind)) out << r;
        return out;
    }
    void terminate(QProcess& ixo) {
        ixo.terminate();
        ASSERT_TRUE(ixo.waitForFinished(30000));
        EXPECT_EQ(ixo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ixo.exitCode(), 0);
    }

    QTemporaryDir home;
};

} // namespace

TEST_F(ProblemReportsOnXvfb, AKilledRunIsReportedOnceByTheNextLaunch) {
    QProcess first;
    launch(first, 1);
    ASSERT_TRUE(
        test::waitUntil([&] { return QFile::exists(support(QStringLiteral("running.json"))); }));
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(support(QStringLiteral("running.json"))));

    QProcess second;
    launch(second, 2);
    // The intake comes 10 s after the launch.
    ASSERT_TRUE(test::waitUntil([&] { return !waiting().isEmpty(); }, 90000));
    const QList<Report> exits = ofKind(waiting(), "exit");
    ASSERT_EQ(exits.size(), 1);
    EXPECT_EQ(exits[0].version, version());
    EXPECT_EQ(exits[0].build, build());
    ASSERT_TRUE(exits[0].log);
    // The killed run's lines, none of the new run's.
    EXPECT_EQ(exits[0].log->count(QStringLiteral("launched from")), 1)
        << exits[0].log->toStdString();
    EXPECT_TRUE(ofKind(waiting(), "crash").isEmpty());

    // A run ended with SIGTERM quits normally: no marker is left.
    terminate(second);
    EXPECT_FALSE(QFile::exists(support(QStringLiteral("running.json"))));
    QProcess third;
    launch(third, 3);
    terminate(third);
    EXPECT_EQ(ofKind(waiting(), "exit").size(), 1);
}

TEST_F(ProblemReportsOnXvfb, TheCrashTriggerIsReportedAsACrashNotAnExit) {
    QProcess crash;
    crash.setProcessEnvironment(test::childEnvironment(home.path()));
    // The shell gives the status as a parent sees it: 128 + SIGABRT.
    crash.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ulimit -c 0; \"$0\" --crash-now; echo $?"),
                 QStringLiteral(IXO_BINARY)});
    ASSERT_TRUE(crash.waitForFinished(30000));
    EXPECT_EQ(crash.readAllStandardOutput().trimmed(), QByteArray("134"));
    const QStringList records =
        QDir(support(QStringLiteral("Crashes"))).entryList({QStringLiteral("Ixo-*.ips")});
    ASSERT_EQ(records.size(), 1);
    // Its standard error went to the support folder's file, after a header.
    const QByteArray err = [&] {
        QFile f(support(QStringLiteral("stderr.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_TRUE(err.startsWith("\xE2\x80\x93\xE2\x80\x93\xE2\x80\x93 Ixo run started "))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Entry.cpp")) << err.toStdString();
    EXPECT_TRUE(err.contains(": Fatal error: Ixo crash test"));

    QProcess next;
    launch(next, 1);
    ASSERT_TRUE(test::waitUntil([&] { return !waiting().isEmpty(); }, 90000));
    const QList<Report> crashes = ofKind(waiting(), "crash");
    ASSERT_EQ(crashes.size(), 1);
    EXPECT_TRUE(crashes[0].title.contains(QStringLiteral("Ixo crash test")))
        << crashes[0].title.toStdString();
    // The program's own function where it crashed (the crash test is built into the entry's
    // run), named from the program's file without its parameter list: a title well short of
    // the cut.
    EXPECT_TRUE(crashes[0].title.contains(QStringLiteral(") in ixo::Entry::run")))
        << crashes[0].title.toStdString();
    EXPECT_FALSE(crashes[0].title.contains(QStringLiteral("char**")))
        << crashes[0].title.toStdString();
    EXPECT_LT(crashes[0].title.size(), 150) << crashes[0].title.toStdString();
    EXPECT_TRUE(ofKind(waiting(), "exit").isEmpty());
    EXPECT_TRUE(
        QDir(support(QStringLiteral("Crashes"))).entryList({QStringLiteral("*.ips")}).isEmpty());
    terminate(next);
}

TEST_F(ProblemReportsOnXvfb, TheCrashTriggerOnlyAppendsToAFileItIsGiven) {
    // Whatever its size, the named file is never cut: the size rule is for the program's own.
    const QString target = home.filePath(QStringLiteral("target.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    const QString link = home.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString folder = home.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char* name;
        QString path;
        qint64 size;
        bool written;
    } cases[] = {
        {"a file at the limit", home.filePath(QStringLiteral("err-1.txt")), 1'000'000, true},
        {"a file past the limit", home.filePath(QStringLiteral("err-2.txt")), 1'000'001, true},
        {"a file made for it", home.filePath(QStringLiteral("err-3.txt")), -1, true},
        {"a symbolic link", link, -1, false},
        {"a folder", folder, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size >= 0) {
            QFile f(c.path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(c.size, 'o'));
        }
        QProcess crash;
        crash.setProcessEnvironment(test::childEnvironment(home.path()));
        crash.start(QStringLiteral(IXO_BINARY), {QStringLiteral("--crash-now"), c.path});
        ASSERT_TRUE(crash.waitForFinished(30000));
        // It crashes whether or not it could write there.
        EXPECT_EQ(crash.exitStatus(), QProcess::CrashExit);
        if (!c.written) {
            EXPECT_TRUE(crash.readAllStandardError().contains("Ixo crash test"));
            continue;
        }
        QFile f(c.path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        EXPECT_EQ(content.startsWith("ooo"), c.size > 0);
        EXPECT_TRUE(content.contains(": Fatal error: Ixo crash test"));
        // A file it made is the user's alone.
        if (c.size < 0) {
            EXPECT_EQ(int(f.permissions()) & 0x0077, 0);
        }
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("untouched"));
}

// A server that refused every upload for weeks and a run that wrote 3 MB to standard error
// before it crashed: the next launch starts the standard-error file afresh but keeps the crashed
// run's last words for its crash report, and filing that report leaves 200 waiting, the oldest
// dropped first.
TEST_F(ProblemReportsOnXvfb, AtLaunchTheWaitingReportsAndTheStandardErrorFileAreCutToTheirBounds) {
    const QString reports = support(QStringLiteral("Reports"));
    ASSERT_TRUE(QDir().mkpath(reports));
    QFile::setPermissions(reports, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    constexpr int waitingBefore = 250;
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < waitingBefore; ++i) {
        Report old;
        old.kind = QStringLiteral("error");
        old.title = QStringLiteral("Old problem %1").arg(i);
        old.fingerprint = fingerprint({QStringLiteral("old"), QString::number(i)});
        old.version = version();
        old.os = QStringLiteral("Test OS");
        old.device = QStringLiteral("unknown");
        old.happenedAt = longAgo.addSecs(i);
        // Written one after the other, so their birth times (and names) give this order.
        QFile file(QDir(reports).filePath(
            QStringLiteral("error-%1.json").arg(i, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encode(old));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    // The crashed run: its marker, 3 MB on standard error ending in its last words, and the
    // crash record its handler wrote.
    const QString lastWords = QStringLiteral("the disk cache gave out at block 77");
    {
        QFile err(support(QStringLiteral("stderr.log")));
        ASSERT_TRUE(err.open(QIODevice::WriteOnly));
        err.write("\xE2\x80\x93\xE2\x80\x93\xE2\x80\x93 Ixo run started earlier\n");
        const QByteArray line = QByteArray(99, 'x') + '\n';
        while (err.size() < 3'000'000)
            err.write(line);
        err.write(lastWords.toUtf8() + '\n');
    }
    ASSERT_GT(QFileInfo(support(QStringLiteral("stderr.log"))).size(), 3'000'000);
    const Reports::Run crashed{std::int32_t(999'999), QDateTime::currentDateTimeUtc().addSecs(-120),
                               version(), build()};
    {
        QFile marker(support(QStringLiteral("running.json")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(encode(crashed));
    }
    QProcess helper;
    helper.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("ulimit -c 0; exec \"$0\" \"$1\" segv"),
                  QStringLiteral(IXO_CRASH_HELPER), support(QStringLiteral("Crashes"))});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(
        QDir(support(QStringLiteral("Crashes"))).entryList({QStringLiteral("Ixo-*.ips")}).size(),
        1);

    QProcess next;
    launch(next, 1);
    if (HasFatalFailure()) return;
    // Standard error starts afresh at the launch, under this run's header.
    const QByteArray err = [&] {
        QFile f(support(QStringLiteral("stderr.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_LT(err.size(), 1'000'000);
    EXPECT_TRUE(err.startsWith("\xE2\x80\x93\xE2\x80\x93\xE2\x80\x93 Ixo run started "))
        << err.left(200).toStdString();
    EXPECT_FALSE(err.contains("Ixo run started earlier"));
    EXPECT_FALSE(err.contains(lastWords.toUtf8()));

    // The intake, 10 s after the launch, files the crash and then drops the oldest: wait for
    // both, as a reader in between sees the crash beside all 250.
    const auto waitingFiles = [&] { return QDir(reports).entryList({QStringLiteral("*.json")}); };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !ofKind(waiting(), "crash").isEmpty() &&
                   waitingFiles().size() <= ReportStore::maxWaiting;
        },
        90000))
        << log().toStdString();
    const QList<Report> all = waiting();
    const QList<Report> crashes = ofKind(all, "crash");
    ASSERT_EQ(crashes.size(), 1);
    ASSERT_TRUE(crashes[0].detail);
    // The crashed run's last words came from the file before it started afresh.
    EXPECT_TRUE(crashes[0].detail->contains(lastWords)) << crashes[0].detail->toStdString();
    EXPECT_TRUE(ofKind(all, "exit").isEmpty());

    EXPECT_EQ(waitingFiles().size(), ReportStore::maxWaiting);
    EXPECT_EQ(all.size(), ReportStore::maxWaiting);
    // The oldest went: 51 of them make room for the crash.
    QSet<QString> titles;
    for (const Report& r : all)
        titles.insert(r.title);
    const int dropped = waitingBefore + 1 - ReportStore::maxWaiting;
    for (int i = 0; i < waitingBefore; ++i)
        EXPECT_EQ(titles.contains(QStringLiteral("Old problem %1").arg(i)), i >= dropped) << i;
    terminate(next);
}

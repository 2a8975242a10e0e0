// Logged errors as problem reports: grouping of repeats, the 600 s renewal, the cap of
// distinct errors per run, the gates, and the user's words kept out.
#include "service/ErrorReports.h"
#include "base/Log.h"
#include "base/LogSecrets.h"
#include "base/Reporter.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::Reports;

namespace {

class ErrorReportsTest : public ::testing::Test {
protected:
    void SetUp() override { Reporter::setTesting(false); }
    void TearDown() override {
        // The upload requests still posted call back into this fixture.
        QCoreApplication::sendPostedEvents();
        sink.reset();
        Reporter::setTesting(true);
    }

    QString folder() const { return dir.filePath(QStringLiteral("Reports")); }
    // Waits for the recordings, then reads every waiting report.
    QList<Report> reports() {
        store->queue().drain();
        return store->waiting();
    }
    QStringList files() const { return QDir(folder()).entryList({QStringLiteral("*.json")}); }
    void deleteAll() {
        store->queue().drain();
        for (const QString& f : files())
            QFile::remove(QDir(folder()).filePath(f));
    }

    test::VirtualClock clock{QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC)};
    QTemporaryDir dir;
    bool sending = true;
    std::shared_ptr<ReportStore> store = std::make_shared<ReportStore>(
        ReportStore::Places{folder(), dir.filePath(QStringLiteral("ixo.log"))},
        [this] { return sending; });
    QList<double> uploads;
    std::unique_ptr<ErrorReports> sink =
        std::make_unique<ErrorReports>(store, [this](double after) { uploads << after; });
    const QString place = QStringLiteral("src/assistant/Assistant.cpp:120");
};

} // namespace

TEST_F(ErrorReportsTest, RepeatsOfOneProblemRaiseTheCountOfOneReport) {
    sink->error(QStringLiteral("Request failed with status 503 after 2.5 s"), place);
    sink->error(QStringLiteral("Request failed with status 429 after 30 s"), place);
    sink->error(QStringLiteral("Request failed with status 429 after 30 s"),
                QStringLiteral("src/voice/Live.cpp:9"));
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 2);
    const Report& first = all[0].count == 2 ? all[0] : all[1];
    EXPECT_EQ(first.count, 2);
    // The first occurrence's words stay.
    EXPECT_EQ(first.title, QStringLiteral("Request failed with status 503 after 2.5 s"));
    EXPECT_EQ(first.kind, QStringLiteral("error"));
    EXPECT_EQ(first.fingerprint,
              fingerprint({QStringLiteral("error"), place,
                           QStringLiteral("Request failed with status # after # s")}));
    EXPECT_EQ(first.detail,
              QStringLiteral("Request failed with status 503 after 2.5 s\n\nLogged at ") + place +
                  QLatin1Char('.'));
    EXPECT_EQ(first.happenedAt, clock.wallNow().toUTC());
    QCoreApplication::processEvents();
    EXPECT_EQ(uploads, (QList<double>{30, 30, 30}));
}

TEST_F(ErrorReportsTest, LongMessagesAreCutInTheTitleButWholeInTheDetail) {
    const QString message = QString(399, QLatin1Char('m')) + QStringLiteral("\U0001F600");
    sink->error(message, place);
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].title, QString(300, QLatin1Char('m')));
    EXPECT_EQ(all[0].detail, message + QStringLiteral("\n\nLogged at ") + place + QLatin1Char('.'));
}

TEST_F(ErrorReportsTest, AfterASendARepeatMakesANewReportOnlyOnceTenMinutesPassed) {
    sink->error(QStringLiteral("Disk full"), place);
    ASSERT_EQ(reports().size(), 1);
    deleteAll(); // sent and deleted by the upload
    clock.advance(seconds(300));
    sink->error(QStringLiteral("Disk full"), place);
    EXPECT_EQ(reports().size(), 0);
    clock.advance(seconds(301));
    sink->error(QStringLiteral("Disk full"), place);
    const QList<Report> renewed = reports();
    ASSERT_EQ(renewed.size(), 1);
    EXPECT_EQ(renewed[0].count, 1);
    // The renewal counts from the new report.
    deleteAll();
    clock.advance(seconds(60));
    sink->error(QStringLiteral("Disk full"), place);
    EXPECT_EQ(reports().size(), 0);
}

TEST_F(ErrorReportsTest, FiftyDistinctErrorsARunThenOnlyRepeatsCount) {
    for (int i = 0; i < ErrorReports::maxDistinct; ++i)
        sink->error(QStringLiteral("Problem"), QStringLiteral("src/x.cpp:%1").arg(i));
    sink->error(QStringLiteral("Problem"), QStringLiteral("src/x.cpp:999"));
    sink->error(QStringLiteral("Problem"), QStringLiteral("src/x.cpp:7"));
    const QList<Report> all = reports();
    EXPECT_EQ(all.size(), ErrorReports::maxDistinct);
    int counted = 0;
    for (const Report& r : all)
        counted += int(r.count);
    EXPECT_EQ(counted, ErrorReports::maxDistinct + 1);
}

TEST_F(ErrorReportsTest, TwoThreadsLoggingTheSameErrorGiveOneReport) {
    std::thread a([&] { sink->error(QStringLiteral("Lost 3 frames"), place); });
    std::thread b([&] { sink->error(QStringLiteral("Lost 5 frames"), place); });
    a.join();
    b.join();
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].count, 2);
}

TEST_F(ErrorReportsTest, NothingWhenReportsAreOffOrInATestRun) {
    sending = false;
    sink->error(QStringLiteral("Disk full"), place);
    sending = true;
    Reporter::setTesting(true);
    Reporter::setSink(std::shared_ptr<ProblemSink>(sink.get(), [](ProblemSink*) {}));
    Reporter::error(QStringLiteral("Disk full"), place);
    Reporter::setSink(nullptr);
    Reporter::setTesting(false);
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_TRUE(files().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(uploads.isEmpty());
    // Turned back on, the first occurrence makes a report: nothing was remembered meanwhile.
    sink->error(QStringLiteral("Disk full"), place);
    EXPECT_EQ(reports().size(), 1);
}

TEST_F(ErrorReportsTest, TheUsersWordsReachNeitherTitleNorDetailNorLog) {
    {
        QFile log(dir.filePath(QStringLiteral("ixo.log")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write((QStringLiteral("10:00:00.000 User said: ") +
                   Log::userWords(QStringLiteral("email my landlord")) + QLatin1Char('\n'))
                      .toUtf8());
    }
    sink->error(QStringLiteral("No contact for ") + Log::userWords(QStringLiteral("my landlord")),
                place);
    sink->error(QStringLiteral("No contact for ") + Log::userWords(QStringLiteral("the dentist")),
                place);
    // Through the log, as the program hands errors over: the token is masked too.
    Log::setSecrets({QStringLiteral("sk-live-token-123456")});
    Reporter::setSink(std::shared_ptr<ProblemSink>(sink.get(), [](ProblemSink*) {}));
    Log::error(QStringLiteral("Refused sk-live-token-123456 for ") +
               Log::userWords(QStringLiteral("my landlord")));
    Reporter::setSink(nullptr);
    Log::setSecrets({});
    const QList<Report> all = reports();
    ASSERT_EQ(all.size(), 2);
    // The two requests differ only in the user's words: one problem.
    EXPECT_EQ(all[0].count + all[1].count, 3);
    for (const QString& f : files()) {
        QFile file(QDir(folder()).filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        EXPECT_FALSE(data.contains("landlord")) << data.toStdString();
        EXPECT_FALSE(data.contains("dentist"));
        EXPECT_FALSE(data.contains("sk-live-token"));
        EXPECT_TRUE(data.contains("User said: \xE2\x80\xA6"));
    }
}

// The real `ixo --reports-selftest` in a home of its own, against the fake account service and
// the reports table this test hosts on loopback: a copy of the program really crashes, and
// every check passes with this run's four reports uploaded and the throwaway account signed
// out; the user's own reports, run marker, standard-error file and other crash records stay as
// they were. A refused sign-up ends the run with its one line and uploads nothing.
#include "selftest/AccountSelfTest.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeAccountService.h"
#include "support/FakeBackend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace ixo;
using test::FakeAccountService;
using test::FakeBackend;

namespace {

struct ReportsRun {
    int status = -1;
    QStringList lines;
    QByteArray out;
    QByteArray err;
    QByteArray log;
};

class ReportsSelfTestOnLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        backend.on("POST", QStringLiteral("rest/v1/app_reports"),
                   [this](const FakeBackend::Request& r) {
                       if (r.json) rows << *r.json;
                       return FakeBackend::Reply::empty(201);
                   });
        // What the user's own runs left.
        ASSERT_TRUE(QDir().mkpath(support(QStringLiteral("Reports"))));
        ASSERT_TRUE(QDir().mkpath(support(QStringLiteral("Crashes"))));
        for (const auto& [name, content] : userFiles)
            write(support(name), content);
        const QString oldCrash = support(QStringLiteral("Crashes/Ixo-2026-01-01-000000-77.ips"));
        write(oldCrash, "{}\n{}");
        QFile old(oldCrash);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3),
                                    QFileDevice::FileModificationTime));
    }

    QString support(const QString& name) const {
        return home.filePath(QStringLiteral("Ixo/") + name);
    }

    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    ReportsRun run() {
        ReportsRun result;
        const QString conf = home.filePath(QStringLiteral("config/Ixo/Ixo.conf"));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(conf).path()));
        EXPECT_TRUE(service.writeOverrides(conf));

        QProcessEnvironment env = test::childEnvironment(home.path());
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        const test::ChildRun ixo =
            test::runBinary({QStringLiteral("--reports-selftest")}, env, 240000);
        EXPECT_TRUE(ixo.normalExit);
        result.status = ixo.exitCode;
        result.out = ixo.out;
        result.err = ixo.err;
        result.lines = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
        if (result.lines.last().isEmpty()) result.lines.removeLast();
        result.log = read(support(QStringLiteral("ixo.log")));
        return result;
    }

    void expectUserFilesUntouched() {
        for (const auto& [name, content] : userFiles)
            EXPECT_EQ(read(support(name)), content) << name.toStdString();
        EXPECT_TRUE(QFile::exists(support(QStringLiteral("Crashes/Ixo-2026-01-01-000000-77.ips"))));
        // The run's own folder went with it.
        EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("ixo-reports-*")}, QDir::AllEntries),
                  QStringList());
    }

    QTemporaryDir home;
    QTemporaryDir tmp;
    FakeBackend backend;
    FakeAccountService service{backend};
    QList<QJsonObject> rows;
    const std::map<QString, QByteArray> userFiles{
        {QStringLiteral("Reports/error-0a1b.json"), "{\"kind\":\"error\"}"},
        {QStringLiteral("running.json"), "{\"pid\":4}"},
        {QStringLiteral("stderr.log"), "the user's own standard error\n"},
    };
};

} // namespace

TEST_F(ReportsSelfTestOnLoopback, EveryCheckPassesAndThisRunsFourReportsAreUploaded) {
    const ReportsRun r = run();
    const std::string shown = (r.out + r.err).toStdString();
    EXPECT_EQ(r.status, 0) << shown;
    ASSERT_EQ(r.lines.size(), 15) << shown;
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(r.lines[i].startsWith(QStringLiteral("\u2713 "))) << r.lines[i].toStdString();
    EXPECT_TRUE(r.lines[0].startsWith(
        QStringLiteral("\u2713 A copy of Ixo crashes on purpose \u2014 signal ")));
    EXPECT_EQ(r.lines[11], QStringLiteral("\u2713 Every report reaches Supabase \u2014 4 of 4"));
    EXPECT_EQ(r.lines[12], QString());
    const QRegularExpression account(QStringLiteral("^Test account: smoke\\+reports\\d{10,}@") +
                                     QRegularExpression::escape(AccountSelfTest::mailDomain()) +
                                     QStringLiteral(" \\(user user-smoke\\)$"));
    EXPECT_TRUE(account.match(r.lines[13]).hasMatch()) << r.lines[13].toStdString();
    EXPECT_EQ(r.lines[14], QStringLiteral("All checks passed"));

    QStringList kinds;
    for (const QJsonObject& row : rows)
        kinds << row.value(QStringLiteral("kind")).toString();
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("crash"), QStringLiteral("error"),
                                  QStringLiteral("exit"), QStringLiteral("hang")}));
    EXPECT_EQ(backend.requestsTo(QStringLiteral("auth/v1/logout")).size(), 1);
    EXPECT_TRUE(service.accessToken().isEmpty());

    expectUserFilesUntouched();
    // The crash test's record is gone; nothing else was added.
    EXPECT_EQ(QDir(support(QStringLiteral("Crashes"))).entryList(QDir::Files),
              QStringList{QStringLiteral("Ixo-2026-01-01-000000-77.ips")});

    // The password went into the sign-up and nowhere else.
    const auto signUps = backend.requestsTo(QStringLiteral("auth/v1/signup"));
    ASSERT_EQ(signUps.size(), 1);
    ASSERT_TRUE(signUps[0].json);
    const QByteArray password =
        signUps[0].json->value(QStringLiteral("password")).toString().toUtf8();
    ASSERT_FALSE(password.isEmpty());
    EXPECT_FALSE(r.out.contains(password));
    EXPECT_FALSE(r.err.contains(password));
    EXPECT_FALSE(r.log.contains(password));
    for (const QJsonObject& row : rows)
        EXPECT_FALSE(QJsonDocument(row).toJson().contains(password));
}

TEST_F(ReportsSelfTestOnLoopback, ARefusedSignUpEndsTheRunWithItsLineAndUploadsNothing) {
    service.script.refuseSignUp = true;
    const ReportsRun r = run();
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.lines.isEmpty());
    EXPECT_TRUE(
        r.lines.last().startsWith(QStringLiteral("\u2717 Sign up a throwaway account \u2014 ")))
        << r.lines.last().toStdString();
    EXPECT_FALSE(r.lines.contains(QStringLiteral("All checks passed")));
    EXPECT_TRUE(rows.isEmpty());
    expectUserFilesUntouched();
}

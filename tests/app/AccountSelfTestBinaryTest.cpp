// The real `ixo --account-selftest` against the fake account service this test hosts on
// loopback, through the settings overrides of a home of its own: the passing run, two scripted
// failures, a refused sign-up, and where the test password goes.
#include "selftest/AccountSelfTest.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeAccountService.h"
#include "support/FakeBackend.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeAccountService;
using test::FakeBackend;

namespace {

struct SelfTestRun {
    int status = -1;
    QStringList lines;
    QByteArray out;
    QByteArray err;
    QByteArray log;
};

class AccountSelfTestBinary : public ::testing::Test {
protected:
    SelfTestRun run() {
        SelfTestRun result;
        const QString conf = home.filePath(QStringLiteral("config/Ixo/Ixo.conf"));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(conf).path()));
        EXPECT_TRUE(service.writeOverrides(conf));

        const test::ChildRun ixo = test::runBinary({QStringLiteral("--account-selftest")},
                                                   test::childEnvironment(home.path()), 120000);
        EXPECT_TRUE(ixo.normalExit);
        result.status = ixo.exitCode;
        result.out = ixo.out;
        result.err = ixo.err;
        result.lines = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
        if (result.lines.last().isEmpty()) result.lines.removeLast();
        QFile log(home.filePath(QStringLiteral("Ixo/ixo.log")));
        if (log.open(QIODevice::ReadOnly)) result.log = log.readAll();
        return result;
    }

    // The address the run printed last, once it has the product's form.
    static QString addressOf(const SelfTestRun& run) {
        const QString prefix = QStringLiteral("Test account: ");
        if (run.lines.isEmpty() || !run.lines.last().startsWith(prefix)) return {};
        const QString address = run.lines.last().mid(prefix.size());
        const QRegularExpression form(QStringLiteral("^smoke\\+app\\d{10,}@") +
                                      QRegularExpression::escape(AccountSelfTest::mailDomain()) +
                                      QLatin1Char('$'));
        return form.match(address).hasMatch() ? address : QString();
    }

    QTemporaryDir home;
    FakeBackend backend;
    FakeAccountService service{backend};
};

} // namespace

TEST_F(AccountSelfTestBinary, EveryCheckPassesAgainstAWorkingBackend) {
    const SelfTestRun r = run();
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    const QString address = addressOf(r);
    ASSERT_FALSE(address.isEmpty()) << r.out.toStdString();
    ASSERT_EQ(r.lines.size(), 12) << r.out.toStdString();
    EXPECT_EQ(r.lines[0], QStringLiteral("✓ Sign up with email and password — ") + address);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(r.lines[i].startsWith(QStringLiteral("✓ "))) << r.lines[i].toStdString();
    EXPECT_EQ(r.lines[9], QString());
    EXPECT_EQ(r.lines[10], QStringLiteral("All checks passed"));
    // Signed out on the backend too.
    EXPECT_TRUE(service.accessToken().isEmpty());
}

TEST_F(AccountSelfTestBinary, ARefusedGoodTokenAndPriorityWithoutFastModeFailTheirTwoChecks) {
    service.script.refuseIssuedSocket = true;
    service.script.unaskedTier = QStringLiteral("priority");
    const SelfTestRun r = run();
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 12) << r.out.toStdString();
    EXPECT_EQ(r.lines[3],
              QStringLiteral("✗ Without Fast mode they run on the default tier — priority tier"));
    EXPECT_EQ(r.lines[5], QStringLiteral("✗ The voice relay accepts the session"));
    for (int i : {0, 1, 2, 4, 6, 7, 8})
        EXPECT_TRUE(r.lines[i].startsWith(QStringLiteral("✓ "))) << r.lines[i].toStdString();
    EXPECT_EQ(r.lines[9], QString());
    EXPECT_EQ(r.lines[10], QStringLiteral("2 check(s) failed"));
    EXPECT_FALSE(addressOf(r).isEmpty()) << r.lines[11].toStdString();
}

TEST_F(AccountSelfTestBinary, ARefusedSignUpPrintsOnlyItsLine) {
    service.script.refuseSignUp = true;
    const SelfTestRun r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, QStringList{QStringLiteral(
                           "✗ Sign up with email and password — There's already a Ixo account "
                           "with that email. Sign in instead.")});
}

TEST_F(AccountSelfTestBinary, ThePasswordGoesIntoTheSignUpBodyAndNowhereElse) {
    const SelfTestRun r = run();
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    const QList<FakeBackend::Request> signUps =
        backend.requestsTo(QStringLiteral("auth/v1/signup"));
    ASSERT_EQ(signUps.size(), 1);
    ASSERT_TRUE(signUps[0].json);
    const QByteArray password =
        signUps[0].json->value(QStringLiteral("password")).toString().toUtf8();
    ASSERT_EQ(password.size(), 40);

    EXPECT_FALSE(r.out.contains(password));
    EXPECT_FALSE(r.err.contains(password));
    EXPECT_FALSE(r.log.isEmpty());
    EXPECT_FALSE(r.log.contains(password));
    const QList<FakeBackend::Request> requests = backend.requests();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const FakeBackend::Request& request = requests[i];
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_FALSE(request.url.toString().toUtf8().contains(password));
        for (const auto& [name, value] : request.headers)
            EXPECT_FALSE(value.contains(password)) << name.toStdString();
        if (request.path != QStringLiteral("auth/v1/signup")) {
            EXPECT_FALSE(request.body.contains(password));
        }
    }
    // Nothing of the test account was kept in the home: no keyring item, no session file.
    QDirIterator files(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        for (const char* token : {"access-1", "access-2", "refresh-1", "refresh-2"})
            EXPECT_FALSE(content.contains(token)) << file.fileName().toStdString();
    }
}

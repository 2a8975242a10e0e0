// The upload of waiting problem reports to the fake backend's REST table: the request, the
// reading of statuses, the single refresh after a 401, the bound per pass and merged delays.
#include "service/ReportUploader.h"
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "base/AppPaths.h"
#include "base/FileIO.h"
#include "base/Reporter.h"
#include "service/ErrorReports.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/TestServices.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::Reports;
using test::FakeBackend;
using Reply = FakeBackend::Reply;

namespace {

const QString route = QStringLiteral("rest/v1/app_reports");
const QString passwordRoute = QStringLiteral("auth/v1/token?grant_type=password");
const QString refreshRoute = QStringLiteral("auth/v1/token?grant_type=refresh_token");

QJsonObject tokenReply(const QString& access) {
    return {{QStringLiteral("access_token"), access},
            {QStringLiteral("refresh_token"), QStringLiteral("refresh-") + access},
            {QStringLiteral("expires_in"), 3600},
            {QStringLiteral("user"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")},
                         {QStringLiteral("email"), QStringLiteral("ada@example.com")}}}};
}

template <typename T> T run(QCoro::Task<T> task) {
    std::optional<T> result;
    auto wait = [&]() -> QCoro::Task<void> {
        T value = co_await std::move(task);
        result = value;
    };
    auto waiting = wait();
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 30000));
    return result.value_or(T{});
}

class ReportUploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reporter::setTesting(false);
        AppPaths::overrideSupport(dir.path());
        IxoService::use(test::loopbackServices(backend));
        backend.enqueue("POST", passwordRoute, Reply::json(200, tokenReply("access-1")));
        bool done = false;
        auto signIn = [&]() -> QCoro::Task<void> {
            co_await account.signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
            done = true;
        };
        auto t = signIn();
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 30000));
        ASSERT_TRUE(account.signedIn());
    }
    void TearDown() override { Reporter::setTesting(true); }

    QString folder() const { return dir.filePath(QStringLiteral("Reports")); }
    // Waiting files named so that their order is plain: r00.json, r01.json ...
    void addReports(int n) {
        ASSERT_TRUE(FileIO::ensurePrivateFolder(folder()));
        for (int i = 0; i < n; ++i) {
            Report r;
            r.kind = QStringLiteral("error");
            r.title = QStringLiteral("Problem %1").arg(i);
            r.fingerprint = QStringLiteral("00000000000000000000");
            r.version = QStringLiteral("0.1.0");
            r.os = QStringLiteral("os");
            r.device = QStringLiteral("device");
            r.happenedAt = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
            QFile file(folder() + QStringLiteral("/r%1.json").arg(i, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(encode(r));
        }
    }
    QStringList left() const { return QDir(folder()).entryList({QStringLiteral("*.json")}); }
    QStringList sentTitles() const {
        QStringList titles;
        for (const auto& r : backend.requestsTo(route))
            titles << r.json->value(QStringLiteral("title")).toString();
        return titles;
    }

    test::LogFolder dir;
    FakeBackend backend;
    std::shared_ptr<test::MemorySecretStore> secrets = std::make_shared<test::MemorySecretStore>();
    IxoAccount account{std::make_shared<Keychain>(secrets)};
    std::shared_ptr<ReportStore> store = std::make_shared<ReportStore>(
        ReportStore::Places{folder(), dir.filePath(QStringLiteral("Ixo/ixo.log"))});
    ReportUploader uploader{store, account};
};

} // namespace

TEST_F(ReportUploaderTest, SendsEachReportAsTheUserAndDeletesWhatWasTaken) {
    addReports(3);
    for (int i = 0; i < 3; ++i)
        backend.enqueue("POST", route, Reply::empty(201));
    EXPECT_EQ(run(uploader.send()), 3);
    EXPECT_TRUE(left().isEmpty());
    const auto sent = backend.requestsTo(route);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("apikey"), "test-publishable-key");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer access-1");
    EXPECT_EQ(sent[0].header("prefer"), "return=minimal");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].json->value(QStringLiteral("happened_at")).toString(),
              QStringLiteral("2026-05-01T10:00:00Z"));
    EXPECT_EQ(sentTitles(), (QStringList{"Problem 0", "Problem 1", "Problem 2"}));
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Sent 3 problem reports to Ixo"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("access-1")));
}

TEST_F(ReportUploaderTest, StatusesDecideWhatIsKeptAndWhatIsCounted) {
    const struct {
        const char* name;
        QList<Reply> replies;
        int sent;
        QStringList left;
        const char* logged;
    } cases[] = {
        {"one sent", {Reply::empty(201)}, 1, {}, "Sent 1 problem report to Ixo\n"},
        {"refused for good, the next still goes",
         {Reply::text(422, "bad row"), Reply::empty(201), Reply::empty(201)},
         2,
         {},
         "Problem report not sent (422): \u2E22bad row\u2E25"},
        {"server busy",
         {Reply::text(503, "busy")},
         0,
         {"r00.json", "r01.json", "r02.json"},
         "Problem report not sent (503): \u2E22busy\u2E25"},
        {"too many", {Reply::empty(429)}, 0, {"r00.json", "r01.json", "r02.json"}, "(429)"},
        {"time-out", {Reply::empty(408)}, 0, {"r00.json", "r01.json", "r02.json"}, "(408)"},
        {"redirect", {Reply::empty(302)}, 0, {"r00.json", "r01.json", "r02.json"}, "(302)"},
        // Qt sends a request again once when a kept-alive connection closes unanswered.
        {"hang-up",
         {Reply::hangUp(), Reply::hangUp()},
         0,
         {"r00.json", "r01.json", "r02.json"},
         "Problem report not sent: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : left())
            QFile::remove(QDir(folder()).filePath(f));
        addReports(c.name == std::string("one sent") ? 1 : 3);
        backend.clearRequests();
        for (const Reply& r : c.replies)
            backend.enqueue("POST", route, r);
        EXPECT_EQ(run(uploader.send()), c.sent);
        EXPECT_EQ(left(), c.left);
        EXPECT_TRUE(test::logText().contains(QString::fromUtf8(c.logged)));
    }
}

TEST_F(ReportUploaderTest, A401IsRetriedOnceWithAFreshToken) {
    addReports(1);
    backend.enqueue("POST", route, Reply::empty(401));
    backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("access-2")));
    backend.enqueue("POST", route, Reply::empty(201));
    EXPECT_EQ(run(uploader.send()), 1);
    const auto sent = backend.requestsTo(route);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("authorization"), "Bearer access-2");

    addReports(1);
    backend.enqueue("POST", route, Reply::empty(401));
    backend.enqueue("POST", refreshRoute, Reply::json(200, tokenReply("access-3")));
    backend.enqueue("POST", route, Reply::text(401, "expired"));
    EXPECT_EQ(run(uploader.send()), 0);
    EXPECT_EQ(left(), QStringList{"r00.json"});
    EXPECT_EQ(test::logText().count(QStringLiteral("Problem report not sent (401): ") +
                                    Log::userWords(QStringLiteral("expired"))),
              1);
    EXPECT_TRUE(account.signedIn());
}

TEST_F(ReportUploaderTest, APassSendsAtMostFiftyAndDeletesFilesThatAreNoReports) {
    addReports(60);
    QFile junk(folder() + QStringLiteral("/r00.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a report");
    junk.close();
    backend.on("POST", route, Reply::empty(201));
    EXPECT_EQ(run(uploader.send()), 49);
    EXPECT_EQ(backend.requestsTo(route).size(), 49);
    EXPECT_EQ(left().size(), 10);
    EXPECT_FALSE(left().contains(QStringLiteral("r00.json")));
    EXPECT_EQ(run(uploader.send()), 10);
    EXPECT_TRUE(left().isEmpty());
}

TEST_F(ReportUploaderTest, NothingIsSentSignedOutOrWithReportsOff) {
    addReports(2);
    Reporter::setTesting(true);
    EXPECT_EQ(run(uploader.send()), 0);
    Reporter::setTesting(false);
    bool out = false;
    auto signOut = [&]() -> QCoro::Task<void> {
        co_await account.signOut();
        out = true;
    };
    auto t = signOut();
    ASSERT_TRUE(test::waitUntil([&] { return out; }));
    EXPECT_EQ(run(uploader.send()), 0);
    EXPECT_TRUE(backend.requestsTo(route).isEmpty());
    EXPECT_EQ(left().size(), 2);
}

TEST_F(ReportUploaderTest, RequestsWhileOneIsPendingMergeIntoIt) {
    test::VirtualClock clock;
    addReports(1);
    backend.on("POST", route, Reply::empty(201));
    uploader.upload(30);
    clock.advance(seconds(1));
    uploader.upload(1);
    clock.advance(seconds(28));
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.requestsTo(route).isEmpty());
    EXPECT_TRUE(uploader.scheduled());
    clock.advance(seconds(1));
    EXPECT_FALSE(uploader.scheduled());
    EXPECT_TRUE(test::waitUntil([&] { return left().isEmpty(); }, 30000));
    EXPECT_EQ(backend.requestsTo(route).size(), 1);
}

// An error repeated while its report is on its way: the occurrences sent are gone from the
// folder, and the one counted meanwhile waits for the next pass instead of being deleted.
TEST_F(ReportUploaderTest, ARepeatCountedWhileItsReportIsSentIsKeptForTheNextPass) {
    ErrorReports errors(store, {});
    const QString message = QStringLiteral("The places file couldn't be written");
    const QString place = QStringLiteral("PlaceStore.cpp:88");
    errors.error(message, place);
    errors.error(message, place);
    store->queue().drain();
    ASSERT_EQ(left().size(), 1);

    const auto gate = std::make_shared<FakeBackend::Gate>();
    backend.enqueue("POST", route, Reply::empty(201).heldUntil(gate));
    std::optional<int> sent;
    auto sending = [](ReportUploader& uploader, std::optional<int>& out) -> QCoro::Task<void> {
        out = co_await uploader.send();
    }(uploader, sent);
    ASSERT_TRUE(test::waitUntil([&] { return gate->waiting() == 1; }));
    errors.error(message, place);
    store->queue().drain();
    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return sent.has_value(); }));

    EXPECT_EQ(*sent, 1);
    const auto posted = backend.requestsTo(route);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].json->value(QStringLiteral("count")).toInteger(), 2);
    const QList<Report> waiting = store->waiting();
    ASSERT_EQ(waiting.size(), 1) << "the repeat counted meanwhile is kept";
    EXPECT_EQ(waiting[0].count, 1);
    EXPECT_EQ(waiting[0].title, message);

    // The next pass sends it; nothing is left.
    backend.enqueue("POST", route, Reply::empty(201));
    EXPECT_EQ(run(uploader.send()), 1);
    EXPECT_TRUE(left().isEmpty());
}

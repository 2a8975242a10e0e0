// The one HTTP request against the fake backend on loopback: the reply body's limit, checked
// against a declared length before the body and against the bytes while they stream in, for
// kept replies and downloads alike. Network waits are real; no time-out is reached.
#include "base/Http.h"

#include "base/AppPaths.h"
#include "base/Log.h"
#include "support/FakeBackend.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/Settle.h"
#include "support/VirtualClock.h"

#include <QBuffer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ixo;
using test::FakeBackend;
using Reply = FakeBackend::Reply;

namespace {

// How a request ended: its reply or its transport error.
struct Ended {
    std::optional<Http::Reply> reply;
    std::optional<TransportError> error;
};

QCoro::Task<Ended> sent(Http::Request request, QIODevice* into = nullptr) {
    Ended ended;
    try {
        const qint64 limit = request.maxBytes;
        QCoro::Task<Http::Reply> sending = into ? Http::download(std::move(request), *into, limit)
                                                : Http::send(std::move(request));
        ended.reply = co_await std::move(sending);
    } catch (const TransportError& error) {
        ended.error = error;
    }
    co_return ended;
}

// The bytes each reply given up for its length had brought in, as the log says.
QList<qint64> receivedBeforeGivingUp(const QString& log) {
    static const QRegularExpression line(QStringLiteral("refused: (\\d+) bytes received, over"));
    QList<qint64> sizes;
    for (auto match = line.globalMatch(log); match.hasNext();)
        sizes << match.next().captured(1).toLongLong();
    return sizes;
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    Http::Request request(const QString& route, qint64 maxBytes) const {
        Http::Request r;
        r.url = backend.url(route);
        r.maxBytes = maxBytes;
        return r;
    }

    // The request's end; fails the test when it has none in a minute of real time (on virtual
    // time its own time-out never comes).
    Ended run(Http::Request r, QIODevice* into = nullptr) {
        std::optional<Ended> ended = test::settle(sent(std::move(r), into), 60000);
        EXPECT_TRUE(ended.has_value()) << "the request never ended";
        return ended.value_or(Ended{});
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    FakeBackend backend;
};

} // namespace

TEST_F(HttpTest, AReplyOverItsLimitEndsWithTheLimitsErrorBeforeItIsRead) {
    const qint64 limit = 512 * 1024;
    const QByteArray chunk(16 * 1024, 'x');
    struct Case {
        const char* name;
        Reply reply;
        bool download;
    };
    const Case cases[] = {
        {"an endless chunked reply", Reply::endless(chunk), false},
        {"an endless chunked download", Reply::endless(chunk), true},
        // The body promised is far longer than the one sent: waiting for it would never end.
        {"a declared length over the limit",
         Reply::text(200, chunk).withHeader("Content-Length", "10000000000"), false},
        {"a declared length over the limit of a download",
         Reply::text(200, chunk).withHeader("Content-Length", "10000000000"), true},
        {"an error status with a long body",
         [&] {
             Reply r = Reply::endless(chunk);
             r.status = 500;
             return r;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.enqueue("GET", "big", c.reply);
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        const Ended ended = run(request(QStringLiteral("big?user=private-words"), limit),
                                c.download ? &file : nullptr);
        ASSERT_TRUE(ended.error.has_value());
        EXPECT_TRUE(ended.error->tooLarge());
        EXPECT_EQ(ended.error->code, QNetworkReply::UnknownContentError);
        EXPECT_EQ(QString::fromUtf8(ended.error->what()), Http::replyTooLarge);
        EXPECT_LE(file.size(), limit) << "a download keeps no more than its limit";
        // The connection is closed, so the server stops sending.
        ASSERT_TRUE(test::waitUntil([&] { return backend.openStreams() == 0; }));
    }
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("/big refused: Content-Length 10000000000, over its "
                                            "limit of 524288 bytes")))
        << log.toStdString();
    // What was taken in before giving up: past the limit by no more than one read.
    const QList<qint64> received = receivedBeforeGivingUp(log);
    ASSERT_EQ(received.size(), 3) << log.toStdString();
    for (const qint64 bytes : received) {
        EXPECT_GT(bytes, limit);
        EXPECT_LE(bytes, limit + 1024 * 1024);
    }
    EXPECT_FALSE(log.contains(QStringLiteral("private-words"))) << "the query stays out";
}

TEST_F(HttpTest, RepliesUpToTheirLimitComeWhole) {
    const qint64 limit = 3 * 1024 * 1024 + 17;
    QByteArray body(limit, 'a');
    body[0] = '<';
    body[limit - 1] = '>';
    struct Case {
        const char* name;
        qint64 maxBytes;
        bool whole;
    };
    const Case cases[] = {
        {"exactly the limit", limit, true},
        {"a byte under the limit", limit + 1, true},
        {"a byte over the limit", limit - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool download : {false, true}) {
            SCOPED_TRACE(download ? "download" : "kept");
            backend.enqueue("GET", "body", Reply::text(200, body));
            QBuffer file;
            file.open(QIODevice::WriteOnly);
            const Ended ended =
                run(request(QStringLiteral("body"), c.maxBytes), download ? &file : nullptr);
            if (!c.whole) {
                ASSERT_TRUE(ended.error.has_value());
                EXPECT_TRUE(ended.error->tooLarge());
                continue;
            }
            ASSERT_TRUE(ended.reply.has_value()) << ended.error->what();
            EXPECT_EQ(ended.reply->status, 200);
            EXPECT_EQ(download ? file.data() : ended.reply->body, body);
            if (download) {
                EXPECT_TRUE(ended.reply->body.isEmpty());
            }
        }
    }
}

TEST_F(HttpTest, ARequestWithoutALimitOfItsOwnIsStillBounded) {
    Http::Request r;
    r.url = backend.url(QStringLiteral("big"));
    backend.enqueue("GET", "big", Reply::endless(QByteArray(4096, 'x')));
    const Ended ended = run(r);
    ASSERT_TRUE(ended.error.has_value());
    EXPECT_TRUE(ended.error->tooLarge());
}

// A failure below HTTP reads as a sentence a person understands; what the network layer said
// goes to the log (marked, since Qt's text may quote the address), the query never.
TEST_F(HttpTest, FailuresBelowHttpReadAsSentencesAndTheLogKeepsTheNetworksWords) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();

    struct Case {
        const char* name;
        std::function<Http::Request()> make;
        QNetworkReply::NetworkError code;
        QString shown;
        QString logged;
    };
    const QList<Case> cases = {
        {"nobody listens",
         [&] {
             Http::Request r;
             r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/x?q=private-words").arg(nobody));
             return r;
         },
         QNetworkReply::ConnectionRefusedError, Http::unreachable,
         QStringLiteral("failed (ConnectionRefusedError): ")},
        {"the server hangs up",
         [&] {
             // Qt sends a GET that was hung up on once more before it gives up.
             backend.enqueue("GET", "gone?q=private-words", Reply::hangUp());
             backend.enqueue("GET", "gone?q=private-words", Reply::hangUp());
             return request(QStringLiteral("gone?q=private-words"), Http::defaultMaxBytes);
         },
         QNetworkReply::RemoteHostClosedError, Http::unreachable,
         QStringLiteral("/gone failed (RemoteHostClosedError): ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended ended = run(c.make());
        ASSERT_TRUE(ended.error.has_value());
        EXPECT_EQ(ended.error->code, c.code);
        EXPECT_EQ(QString::fromUtf8(ended.error->what()), c.shown);
        EXPECT_FALSE(ended.error->detail.isEmpty());
        const QString log = test::logText();
        EXPECT_TRUE(log.contains(c.logged + Log::userWords(ended.error->detail)))
            << log.toStdString();
    }

    // The time-out, on virtual time, and a cancelled request.
    backend.enqueue("GET", "slow?q=private-words", Reply::never());
    Http::Request slow = request(QStringLiteral("slow?q=private-words"), Http::defaultMaxBytes);
    slow.timeout = seconds(5);
    std::optional<Ended> timedOut;
    auto waiting = [](Http::Request r, std::optional<Ended>& out) -> QCoro::Task<void> {
        out = co_await sent(std::move(r));
    }(slow, timedOut);
    ASSERT_TRUE(backend.waitForRequests(3));
    clock.advance(seconds(5));
    ASSERT_TRUE(test::waitUntil([&] { return timedOut.has_value(); }));
    ASSERT_TRUE(timedOut->error.has_value());
    EXPECT_TRUE(timedOut->error->timedOut());
    EXPECT_EQ(QString::fromUtf8(timedOut->error->what()), Http::tooSlow);
    EXPECT_TRUE(test::logText().contains(QStringLiteral("/slow timed out after 5 s")));

    backend.enqueue("GET", "slow", Reply::never());
    const CancellationToken stop;
    std::optional<Ended> stopped;
    auto stopping = [](Http::Request r, CancellationToken token,
                       std::optional<Ended>& out) -> QCoro::Task<void> {
        Ended ended;
        try {
            ended.reply = co_await Http::send(std::move(r), std::move(token));
        } catch (const TransportError& error) {
            ended.error = error;
        }
        out = std::move(ended);
    }(request(QStringLiteral("slow"), Http::defaultMaxBytes), stop, stopped);
    ASSERT_TRUE(backend.waitForRequests(4));
    stop.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return stopped.has_value(); }));
    ASSERT_TRUE(stopped->error.has_value());
    EXPECT_TRUE(stopped->error->cancelled());
    EXPECT_EQ(QString::fromUtf8(stopped->error->what()), Http::cancelled);

    EXPECT_FALSE(test::logText().contains(QStringLiteral("private-words")));
}

// What a failed conversation files as a problem report: the conversation on a scripted
// transport and a plain desktop, its errors handed to the real error reports as the program
// installs them. Each kind of failure has a fixed title and a fingerprint of its own; what came
// from outside (the backend's words and error code, the transport's reason) stays out of both;
// a screenshot the end of the conversation cancelled is no failure at all.
#include "assistant/ConversationFixture.h"

#include "base/Reporter.h"
#include "service/ErrorReports.h"
#include "service/ProblemReport.h"
#include "service/ReportStore.h"
#include "support/FakeDesktop.h"

#include <QDir>

#include <functional>
#include <map>

using namespace ixo;
using namespace ixo::test;

namespace {

QJsonObject liveError(const QString& code, const QString& message) {
    return event(QStringLiteral("error"),
                 {{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                        {QStringLiteral("message"), message}}}});
}

class ConversationReportsTest : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        Reporter::setTesting(false);
    }
    void TearDown() override {
        stop();
        Reporter::setSink(nullptr);
        Reporter::setTesting(true);
    }

    // A fresh conversation over a plain desktop, and fresh reports to file into.
    void start() {
        stop();
        ++round;
        store = std::make_shared<Reports::ReportStore>(
            Reports::ReportStore::Places{folder.filePath(QStringLiteral("Reports%1").arg(round)),
                                         Log::path()},
            [] { return true; });
        sink = std::make_shared<Reports::ErrorReports>(store, nullptr);
        Reporter::setSink(sink);
        poster = std::make_shared<RecordingPoster>();
        screen = std::make_shared<PlainDesktop>();
        Conversation::Services given = services();
        given.poster = poster;
        given.grabber = screen;
        conversation = recording(given);
    }
    void stop() {
        if (!conversation) return;
        screen->release();
        settle(0.1);
        conversation.reset();
        Reporter::setSink(nullptr);
        sink.reset();
    }

    // The reports filed so far.
    QList<Reports::Report> filed() {
        store->queue().drain();
        return store->waiting();
    }

    int round = 0;
    std::shared_ptr<Reports::ReportStore> store;
    std::shared_ptr<Reports::ErrorReports> sink;
    std::shared_ptr<RecordingPoster> poster;
    std::shared_ptr<PlainDesktop> screen;
    std::unique_ptr<Conversation> conversation;
};

} // namespace

TEST_F(ConversationReportsTest, EachKindOfFailureFilesItsOwnFixedTitle) {
    // How each failure comes about on a conversation whose transport is `live`.
    using Fault = std::function<void(ScriptedLive & live)>;
    const auto played = [](QJsonObject e) { return [e](ScriptedLive& live) { live.play(e); }; };
    const auto dropped = [](QString reason) {
        return [reason](ScriptedLive& live) {
            ASSERT_TRUE(live.onDisconnect);
            live.onDisconnect(reason);
        };
    };
    const QString endedWithError =
        QStringLiteral("The voice service ended the conversation with an error: \u2026");
    const QString unreachable = QStringLiteral("The voice service couldn't be reached: \u2026");
    const struct Case {
        const char* name;
        bool started; // the session had started
        Fault fault;
        QString title;    // the one report filed; empty: none
        QString outside;  // what came from outside and must stay out of the report
        const char* kind; // cases of one kind share a fingerprint
    } cases[] = {
        {"the live error before the start", false,
         played(liveError(QStringLiteral("ZEBRA-CODE"), QStringLiteral("Zebra ate the session"))),
         endedWithError, QStringLiteral("ZEBRA"), "ended by an error"},
        {"another live error before the start", false,
         played(liveError(QStringLiteral("quota_exceeded"), QStringLiteral("Over quota 42"))),
         endedWithError, QStringLiteral("quota"), "ended by an error"},
        {"a validation failure after the start", true,
         played(liveError(Realtime::validationFailedCode, QStringLiteral("Bad tool schema"))),
         endedWithError, QStringLiteral("schema"), "ended by an error"},
        {"a live error the conversation carries on after", true,
         played(liveError(QStringLiteral("rate_limited"), QStringLiteral("Slow down"))),
         QStringLiteral("The voice service reported an error: \u2026"),
         QStringLiteral("rate_limited"), "reported error"},
        {"the connection drops", true, dropped(QStringLiteral("Connection closed (1011)")),
         QStringLiteral("The voice connection dropped during the conversation: \u2026"),
         QStringLiteral("1011"), "dropped"},
        {"a message too large", true, dropped(LiveTransport::messageTooLarge),
         QStringLiteral("The voice connection ended on a message that was too large: \u2026"),
         QStringLiteral("larger than"), "too large"},
        {"a server error before the start", false, dropped(QStringLiteral("HTTP 503")),
         QStringLiteral("The voice service failed with a server error: \u2026"),
         QStringLiteral("503"), "server error"},
        {"too busy", false, dropped(QStringLiteral("HTTP 429")),
         QStringLiteral("The voice service was too busy to take the conversation: \u2026"),
         QStringLiteral("429"), "busy"},
        {"turned down", false, dropped(QStringLiteral("HTTP 403")),
         QStringLiteral("The voice service turned the connection down: \u2026"),
         QStringLiteral("403"), "turned down"},
        {"unreachable", false, dropped(QStringLiteral("Host ixo-live.example not found")),
         unreachable, QStringLiteral("example"), "unreachable"},
        {"unreachable, another reason", false, dropped(QStringLiteral("Connection refused")),
         unreachable, QStringLiteral("refused"), "unreachable"},
    };
    std::map<std::string, QString> prints;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        const qsizetype logBefore = logText().size();
        std::shared_ptr<ScriptedLive> live;
        if (c.started) {
            live = startScripted(conversation.get());
        } else {
            live = std::make_shared<ScriptedLive>();
            conversation->beginForTest(live);
        }
        c.fault(*live);
        settle(0.1);
        const QList<Reports::Report> reports = filed();
        ASSERT_EQ(reports.size(), 1) << [&] {
            QStringList titles;
            for (const Reports::Report& r : reports)
                titles << r.title;
            return titles.join(QStringLiteral(" | ")).toStdString();
        }();
        const Reports::Report& report = reports.first();
        EXPECT_EQ(report.title, c.title);
        EXPECT_FALSE(report.title.contains(c.outside, Qt::CaseInsensitive));
        ASSERT_TRUE(report.detail);
        EXPECT_FALSE(report.detail->contains(c.outside, Qt::CaseInsensitive))
            << report.detail->toStdString();
        // The log keeps the outside text, between the marks.
        EXPECT_TRUE(logText().mid(logBefore).contains(c.title.chopped(1) + Log::userWordsStart));
        const auto [known, inserted] = prints.emplace(c.kind, report.fingerprint);
        EXPECT_EQ(known->second, report.fingerprint) << "one kind, one fingerprint";
        for (const auto& [kind, print] : prints) {
            if (kind != c.kind) {
                EXPECT_NE(print, report.fingerprint) << kind;
            }
        }
    }
}

// Hanging up while a safety question is on the island, with a screenshot under way: the end
// answers the question no and cancels the screenshot. Neither is a failure.
TEST_F(ConversationReportsTest, AScreenshotCancelledByTheEndFilesNothing) {
    start();
    const qsizetype logBefore = logText().size();
    auto live = startScripted(conversation.get());
    live->play(handOff(QStringLiteral("task-000001")));
    settle(0.05);
    ASSERT_EQ(conversation->delegations().count(QStringLiteral("task-000001")), 1u);
    const std::shared_ptr<Delegation> task =
        conversation->delegations().at(QStringLiteral("task-000001"));

    // The model's step waits for the user's approval on the island.
    ++task->callsThisResponse;
    ++task->pending;
    QJsonObject call{{"type", "computer_call"},
                     {"call_id", "call-1"},
                     {"actions", QJsonArray{QJsonObject{{"type", "click"}, {"x", 5}, {"y", 5}}}},
                     {"pending_safety_checks",
                      QJsonArray{QJsonObject{{"id", "sc_1"}, {"message", "Confirm the payment"}}}}};
    auto asking = conversation->computerCalls().runComputerCall(call, task, 1);
    // Meanwhile a screenshot is being taken.
    screen->hold();
    std::optional<std::optional<ScreenFrame>> frame;
    bool shot = false;
    auto shooting = storing<std::optional<ScreenFrame>>(
        conversation->computerCalls().screen(1600, task), frame, shot);
    settle(0.1);
    ASSERT_TRUE(state.confirmation().has_value());
    ASSERT_TRUE(waitUntil([&] { return screen->grabCount() > 0; }));

    conversation->end(QStringLiteral("user hung up"));
    for (int i = 0; i < 100 && !shot; ++i)
        settle(0.05);
    ASSERT_TRUE(shot);
    EXPECT_FALSE(frame->has_value());
    screen->release();
    settle(1);
    const QList<Reports::Report> reports = filed();
    QStringList titles;
    for (const Reports::Report& r : reports)
        titles << r.title;
    EXPECT_TRUE(reports.isEmpty()) << titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(logText().mid(logBefore).contains(QStringLiteral("The screenshot took too long")));
}

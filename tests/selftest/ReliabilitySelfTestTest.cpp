// The reliability self-test's scenario on the real conversation controller, on virtual time:
// it passes as the controller is, and events played late, dropped or answered behind the
// controller's back fail exactly the checks that watch for them.
#include "selftest/ReliabilitySelfTest.h"

#include "assistant/ConversationFixture.h"
#include "base/Worker.h"
#include "support/FakeDesktop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ixo;
using namespace ixo::test;

namespace {

const QString passMark = QStringLiteral("\u2713 ");
const QString failMark = QStringLiteral("\u2717 ");

bool isCall(const QJsonObject& e, const QString& callId) {
    return e.value(QStringLiteral("event"))
               .toObject()
               .value(QStringLiteral("item"))
               .toObject()
               .value(QStringLiteral("call_id"))
               .toString() == callId;
}

bool isOfType(const QJsonObject& e, const QString& type) {
    return e.value(QStringLiteral("type")).toString() == type;
}

QStringList failed(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(failMark)) out.append(line.mid(failMark.size()));
    return out;
}

} // namespace

class ReliabilitySelfTestRun : public ConversationFixture {
protected:
    void SetUp() override {
        ConversationFixture::SetUp();
        Conversation::Services given = services();
        given.poster = poster;
        given.grabber = screen;
        given.captureWorker = captureWorker;
        // The grants are probed on the same thread as the screenshots, so that draining that
        // one thread lets every hand-over of a step finish before virtual time moves on.
        grants = std::make_unique<Permissions>(probes, captureWorker);
        given.permissions = grants.get();
        controller = std::make_unique<Conversation>(given);
    }
    void TearDown() override {
        screen->release();
        controller.reset();
    }

    // Screenshots are grabbed and grants probed on a real thread: each hand-over is let finish
    // before virtual time moves on, so an answer is sent at the virtual moment its call asked
    // for it. A step hands over several times in a row (the grant, then the screenshot), each
    // handed on only once the one before is back on the main thread.
    void drain() {
        for (int round = 0; round < 4; ++round) {
            captureWorker->sync([] {});
            QCoreApplication::processEvents();
        }
    }
    // Waits in real time, at the current virtual moment, until the call has its answer.
    bool answered(const ScriptedLive& transport, const QString& callId) {
        return waitUntil([&] { return transport.outputIndex(callId).has_value(); }, 20000);
    }

    // Runs every check on virtual time and answers the lines printed.
    QStringList runChecks(const ReliabilitySelfTest::Play& play = {}) {
        QStringList lines;
        CheckPrinter printer([&](const QString& line) { lines.append(line); });
        bool done = false;
        bool passed = false;
        auto body = [&]() -> QCoro::Task<void> {
            passed = co_await ReliabilitySelfTest::check(*controller, printer, play);
            done = true;
        };
        auto task = body();
        // The scenario waits about 64 s; anything far beyond that hangs.
        for (int step = 0; step < 20000 && !done; ++step) {
            settle(0.01);
            drain();
        }
        EXPECT_TRUE(done) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(passed, failed(lines).isEmpty());
        return lines;
    }

    // Plays `e` `ms` milliseconds late, and lets its answer be sent at that moment.
    ReliabilitySelfTest::Play lateCall(const QString& callId, int ms) {
        return [this, callId, ms](ScriptedLive& transport, const QJsonObject& e) {
            if (!isCall(e, callId)) return transport.play(e);
            Clock::instance().schedule(std::chrono::milliseconds(ms),
                                       [this, &transport, e, callId] {
                                           transport.play(e);
                                           answered(transport, callId);
                                       });
        };
    }

    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<PlainDesktop> screen = std::make_shared<PlainDesktop>();
    std::shared_ptr<Worker> captureWorker = std::make_shared<Worker>(QStringLiteral("capture"));
    std::unique_ptr<Permissions> grants;
    std::unique_ptr<Conversation> controller;
};

TEST_F(ReliabilitySelfTestRun, EveryCheckPassesOnTheConversationAsItIs) {
    const QStringList lines = runChecks();
    EXPECT_TRUE(failed(lines).isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
    // The stopped task's late step is answered from the last screenshot, at once.
    EXPECT_TRUE(lines.contains(passMark + QStringLiteral("a late step from the stopped task is "
                                                         "answered at once, without running it "
                                                         "(0 ms)")));
    EXPECT_EQ(lines.last(), QStringLiteral("All reliability checks passed"));

    // The late step of the stopped task moved nothing; the taken-up task's step did move.
    const auto moves = poster->of(Posted::Kind::move);
    const auto at = [&](double x, double y) {
        return std::any_of(moves.begin(), moves.end(), [&](const Posted& p) {
            return qFuzzyCompare(p.at.x(), x) && qFuzzyCompare(p.at.y(), y);
        });
    };
    EXPECT_FALSE(at(400, 300));
    EXPECT_TRUE(at(520, 360));
    // Both conversations were ended by the test.
    EXPECT_FALSE(controller->isOpen());
}

TEST_F(ReliabilitySelfTestRun, ALateStoppedStepIsTimedAndFailsPastEightyMilliseconds) {
    struct Case {
        const char* name;
        int ms;
        bool passes;
    };
    const Case cases[] = {{"40 ms", 40, true}, {"90 ms", 90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = runChecks(lateCall(QStringLiteral("c2"), c.ms));
        const QString name = QStringLiteral("a late step from the stopped task is answered at "
                                            "once, without running it (") +
                             QString::fromUtf8(c.name) + QStringLiteral(")");
        EXPECT_TRUE(lines.contains((c.passes ? passMark : failMark) + name))
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(failed(lines).size(), c.passes ? 0 : 1);
        EXPECT_EQ(lines.last(), c.passes ? QStringLiteral("All reliability checks passed")
                                         : QStringLiteral("1 reliability check failed"));
        // Each run leaves the controller as it found it for the next.
        ASSERT_FALSE(controller->isOpen());
    }
}

TEST_F(ReliabilitySelfTestRun, PerturbedEventsFailTheChecksThatWatchForThem) {
    const QString step2 = QStringLiteral(
        "a late step from the stopped task is answered at once, without running it (");
    const QString step5 = QStringLiteral(
        "the stopped task's conversation takes up the new request and runs its step (");
    const QString step15 = QStringLiteral("a refused request is asked again for the waiting task");
    const QString step19 = QStringLiteral("and the new conversation works");
    const QString step21 =
        QStringLiteral("Ixo gives GPT-Live 6 s to answer a request or hand it over");
    const QString step22 = QStringLiteral(
        "when nothing has answered it by then, Ixo starts the request as a task itself");

    struct Case {
        const char* name;
        ReliabilitySelfTest::Play play;
        QStringList failures;
        QString summary;
    };
    const auto dropping = [](std::function<bool(const QJsonObject&)> drop) {
        return [drop](ScriptedLive& transport, const QJsonObject& e) {
            if (!drop(e)) transport.play(e);
        };
    };
    // An answer to "c3" that the controller did not send: someone answered the call 50 ms
    // after it came without carrying it out.
    const ReliabilitySelfTest::Play answeredBehind = [](ScriptedLive& transport,
                                                        const QJsonObject& e) {
        transport.play(e);
        if (!isCall(e, QStringLiteral("c3"))) return;
        Clock::instance().schedule(std::chrono::milliseconds(50), [&transport] {
            transport.send({{QStringLiteral("type"), QStringLiteral("response.item.create")},
                            {QStringLiteral("item"),
                             QJsonObject{{QStringLiteral("call_id"), QStringLiteral("c3")}}}});
        });
    };
    // A request started 3 s after the user's words, before the voice model had its 6 s.
    const ReliabilitySelfTest::Play startedEarly = [](ScriptedLive& transport,
                                                      const QJsonObject& e) {
        transport.play(e);
        if (e.value(QStringLiteral("event_id")).toString() != QLatin1String("words_4")) return;
        Clock::instance().schedule(std::chrono::seconds(3), [&transport] {
            transport.send({{QStringLiteral("type"), QStringLiteral("response.create")},
                            {QStringLiteral("event_id"), QStringLiteral("rushed")}});
        });
    };
    const Case cases[] = {
        {"the late step never answered",
         dropping([](const QJsonObject& e) { return isCall(e, QStringLiteral("c2")); }),
         {step2 + QStringLiteral("no answer)")},
         QStringLiteral("1 reliability check failed")},
        {"the taken-up step answered in 50 ms",
         answeredBehind,
         {step5 + QStringLiteral("50 ms)")},
         QStringLiteral("1 reliability check failed")},
        {"a request started before the voice model's 6 s",
         startedEarly,
         {step21, step22},
         QStringLiteral("2 reliability checks failed")},
        {"three faults in one run",
         dropping([](const QJsonObject& e) {
             return isCall(e, QStringLiteral("c2")) || isCall(e, QStringLiteral("c5")) ||
                    isOfType(e, QStringLiteral("error"));
         }),
         {step2 + QStringLiteral("no answer)"), step15, step19},
         QStringLiteral("3 reliability checks failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = runChecks(c.play);
        EXPECT_EQ(failed(lines), c.failures) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(lines.last(), c.summary);
        ASSERT_FALSE(controller->isOpen());
    }
}

TEST(ReliabilitySelfTestMode, FailsWhenNoConversationCanBeMadeAndSaysWhenAccessibilityIsOff) {
    const struct Case {
        const char* name;
        std::optional<bool> canControl;
    } cases[] = {{"grant not asked", std::nullopt}, {"granted", true}, {"not granted", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        ReliabilitySelfTest::CanControl canControl;
        if (c.canControl)
            canControl = [granted = *c.canControl]() -> QCoro::Task<bool> { co_return granted; };
        const bool passed = QCoro::waitFor(ReliabilitySelfTest::run(
            ReliabilitySelfTest::Make(), [&](const QString& l) { lines.append(l); }, canControl));
        EXPECT_FALSE(passed);
        if (c.canControl == false) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.takeFirst(), ReliabilitySelfTest::withoutAccessibilityNote());
        }
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(failMark));
        EXPECT_EQ(lines[1], QStringLiteral("1 reliability check failed"));
    }
}

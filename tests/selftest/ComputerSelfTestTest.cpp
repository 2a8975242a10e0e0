// The computer self-test's harness: the check line, the fake relay with its queue and its lost
// conversation, the scripted session, and whole runs of the mode's check list, as it is and
// with one rule perturbed.
#include "selftest/ComputerSelfTest.h"

#include "agent/ComputerAgent.h"
#include "selftest/CheckPrinter.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ixo;

namespace {

CheckPrinter::Print into(QStringList& lines) {
    return [&lines](const QString& line) { lines.append(line); };
}

// A post of `relay` that answers its reply, or the error's code when it throws one.
struct Answer {
    QJsonObject reply;
    std::optional<QString> error;
};

QCoro::Task<Answer> posting(ComputerSelfTest::FakeRelay& fake, QString path,
                            IxoRelay::Headers headers) {
    Answer answer;
    try {
        QCoro::Task<QJsonObject> reply = fake.relay().post(path, QJsonObject(), headers);
        answer.reply = co_await std::move(reply);
    } catch (const IxoRelay::APIError& e) {
        answer.error = e.code.value_or(QStringLiteral("no code"));
    }
    co_return answer;
}

Answer post(ComputerSelfTest::FakeRelay& fake, const QString& path,
            IxoRelay::Headers headers = {}) {
    // The relay answers at once: the task has ended when it is handed back.
    QCoro::Task<Answer> task = posting(fake, path, std::move(headers));
    return QCoro::waitFor(std::move(task));
}

IxoRelay::Headers continuing(const QByteArray& held) {
    return {{QByteArrayLiteral("X-Ixo-Conversation"), QByteArrayLiteral("c")},
            {QByteArrayLiteral("X-Ixo-Continues"), held}};
}

std::pair<bool, QStringList> runChecks(std::vector<ComputerSelfTest::Group> list) {
    QStringList lines;
    ComputerSelfTest::Options options;
    options.print = into(lines);
    options.groups = std::move(list);
    QCoro::Task<bool> running = ComputerSelfTest::run(std::move(options));
    const bool passed = QCoro::waitFor(std::move(running));
    return {passed, lines};
}

// The Claude requests with a backend that never loses the conversation.
QCoro::Task<void> neverLosing(ComputerSelfTest::Harness& h) {
    ComputerSelfTest::FakeRelay* fake = &h.fake;
    fake->onPost = [fake](const ComputerSelfTest::FakeRelay::Post&) {
        fake->lostConversation = false;
    };
    QCoro::Task<void> checks = ComputerSelfTest::claudeRequests(h);
    co_await std::move(checks);
    fake->onPost = {};
}

QCoro::Task<void> throwing(ComputerSelfTest::Harness& h) {
    h.check(true, QStringLiteral("Before the fault"));
    throw std::runtime_error("the group broke");
    co_return;
}

QCoro::Task<void> after(ComputerSelfTest::Harness& h) {
    h.check(true, QStringLiteral("After the fault"));
    co_return;
}

} // namespace

TEST(CheckPrinter, PrintsTheMarkAndNameAndShowsADetailOnlyForAFailureThatHasOne) {
    struct Case {
        bool ok;
        QString detail;
        QString line;
    };
    const Case cases[] = {
        {true, QString(), QStringLiteral("\u2713 The rule")},
        {false, QString(), QStringLiteral("\u2717 The rule")},
        {false, QStringLiteral("90 ms"), QStringLiteral("\u2717 The rule \u2014 90 ms")},
    };
    for (const Case& c : cases) {
        QStringList lines;
        CheckPrinter printer(into(lines));
        EXPECT_EQ(printer.check(c.ok, QStringLiteral("The rule"), [&c] { return c.detail; }), c.ok);
        EXPECT_EQ(lines, QStringList{c.line});
        EXPECT_EQ(printer.failures(), c.ok ? 0 : 1);
    }
}

TEST(CheckPrinter, APassingCheckNeverWorksOutItsDetailAndFailuresAddUp) {
    QStringList lines;
    CheckPrinter printer(into(lines));
    int asked = 0;
    const auto detail = [&asked] {
        ++asked;
        return QStringLiteral("why");
    };
    printer.check(true, QStringLiteral("One"), detail);
    EXPECT_EQ(asked, 0);
    printer.check(false, QStringLiteral("Two"), detail);
    printer.check(false, QStringLiteral("Three"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(printer.failures(), 2);
    EXPECT_EQ(lines.last(), QStringLiteral("\u2717 Three"));
}

TEST(ComputerSelfTestRelay, RecordsEveryPostAndAnswersFromTheQueueThenWithDone) {
    ComputerSelfTest::FakeRelay fake;
    const QJsonObject queued{{QStringLiteral("id"), QStringLiteral("i1")}};
    fake.replies.append(queued);
    EXPECT_EQ(post(fake, QStringLiteral("v1/responses")).reply, queued);
    // Whatever the path, an empty queue answers the Messages-shaped "Done.".
    for (const QString& path : {QStringLiteral("v1/anthropic/messages"),
                                QStringLiteral("v1/gemini/v1beta/interactions")}) {
        const QJsonObject reply = post(fake, path).reply;
        EXPECT_EQ(reply.value(QStringLiteral("stop_reason")).toString(),
                  QStringLiteral("end_turn"));
        const QJsonObject text = reply.value(QStringLiteral("content")).toArray().at(0).toObject();
        EXPECT_EQ(text.value(QStringLiteral("text")).toString(), QStringLiteral("Done."));
    }
    ASSERT_EQ(fake.posts.size(), 3);
    EXPECT_EQ(fake.posts[0].path, QStringLiteral("v1/responses"));
    EXPECT_EQ(fake.posts[2].path, QStringLiteral("v1/gemini/v1beta/interactions"));
}

TEST(ComputerSelfTestRelay, ALostConversationFailsTheFirstContinuingPostOnceAndLetsNewOnesBy) {
    ComputerSelfTest::FakeRelay fake;
    fake.lostConversation = true;
    // A conversation that starts is answered, and the switch stays on.
    const Answer started = post(fake, QStringLiteral("v1/anthropic/messages"), continuing("0"));
    EXPECT_FALSE(started.error);
    EXPECT_TRUE(fake.lostConversation);
    // The next one that continues fails as lost, and is recorded all the same.
    const Answer lost = post(fake, QStringLiteral("v1/anthropic/messages"), continuing("6"));
    EXPECT_EQ(lost.error, QStringLiteral("conversation_unknown"));
    EXPECT_FALSE(fake.lostConversation);
    EXPECT_EQ(fake.posts.size(), 2);
    // The retry goes through.
    EXPECT_FALSE(post(fake, QStringLiteral("v1/anthropic/messages"), continuing("6")).error);

    // A post without the header continues nothing the relay knows of: it fails too.
    fake.lostConversation = true;
    EXPECT_EQ(post(fake, QStringLiteral("v1/anthropic/messages")).error,
              QStringLiteral("conversation_unknown"));
}

TEST(ComputerSelfTestScripted, PlaysItsTurnsThenAnswersDoneSoALoopOverItEnds) {
    AgentTurn clicking;
    clicking.calls = {AgentCall::act(
        QStringLiteral("1"), {QJsonObject{{QStringLiteral("type"), QStringLiteral("click")}}})};
    const auto session = std::make_shared<ComputerSelfTest::Scripted>(QList<AgentTurn>{clicking});
    int bursts = 0;
    ComputerAgent agent(
        session, QStringLiteral("test"),
        [&bursts](QList<QJsonObject>, bool) -> QCoro::Task<ComputerAgent::Burst> {
            ++bursts;
            co_return ComputerAgent::Burst::done();
        },
        []() -> QCoro::Task<std::optional<ScreenFrame>> {
            co_return ComputerSelfTest::fixtureScreen();
        },
        [](QString, QJsonObject) -> QCoro::Task<QString> { co_return QStringLiteral("{}"); });
    QCoro::Task<ComputerAgent::Outcome> running =
        agent.run(QStringLiteral("Click"), ComputerSelfTest::fixtureScreen());
    const ComputerAgent::Outcome outcome = QCoro::waitFor(std::move(running));

    EXPECT_EQ(outcome.message, QStringLiteral("Done."));
    EXPECT_EQ(outcome.turns, 2);
    EXPECT_EQ(bursts, 1);
    ASSERT_EQ(session->sent.size(), 2);
    EXPECT_EQ(session->sent[0].text, QStringLiteral("Click"));
    EXPECT_EQ(session->sent[1].results.size(), 1);

    // Out of turns: no calls, "Done.", an empty note.
    QCoro::Task<AgentTurn> more = session->send(std::nullopt, std::nullopt, {});
    const AgentTurn done = QCoro::waitFor(std::move(more));
    EXPECT_TRUE(done.calls.isEmpty());
    EXPECT_EQ(done.message, QStringLiteral("Done."));
    EXPECT_TRUE(done.note.isEmpty());
}

TEST(ComputerSelfTestRun, EveryCheckOfTheModePassesOnTheProductionCode) {
    const auto [passed, lines] = runChecks({});
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines.mid(0, lines.size() - 1))
        EXPECT_TRUE(line.startsWith(QStringLiteral("\u2713 "))) << line.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("All computer-use checks passed."));
    EXPECT_TRUE(passed);
    // Every group ran: 29 Claude checks, 9 of Gemini's actions, 13 of requests, models and
    // tiers, 10 of the agent loop.
    EXPECT_EQ(lines.size(), 61 + 1);
}

TEST(ComputerSelfTestRun, ABackendThatNeverLosesTheConversationFailsExactlyThatCheck) {
    std::vector<ComputerSelfTest::Group> list = ComputerSelfTest::groups();
    list[1].run = neverLosing;
    const auto [passed, lines] = runChecks(list);
    EXPECT_FALSE(passed);
    EXPECT_EQ(lines.last(), QStringLiteral("1 computer-use check(s) failed."));
    const QStringList failed = lines.filter(QStringLiteral("\u2717"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0], QStringLiteral("\u2717 Claude: when the server has lost it, the whole "
                                        "conversation goes again, thinking included \u2014 1 "
                                        "messages, continues 6"));
}

TEST(ComputerSelfTestRun, AGroupThatThrowsFailsOnceAndTheRunGoesOn) {
    const auto [passed, lines] = runChecks({{QStringLiteral("the broken group"), throwing},
                                            {QStringLiteral("the next group"), after}});
    EXPECT_FALSE(passed);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("\u2713 Before the fault"),
                         QStringLiteral("\u2717 The checks of the broken group run to their end "
                                        "\u2014 the group broke"),
                         QStringLiteral("\u2713 After the fault"),
                         QStringLiteral("1 computer-use check(s) failed."),
                     }));
}

// The agent loop over scripted sessions: what it asks of the model, the screen and the user,
// with closures in the controller's place that record what they are asked.

#include "agent/ComputerAgent.h"
#include "selftest/ComputerChecks.h"

#include <memory>

namespace ixo::ComputerSelfTest {

using Burst = ComputerAgent::Burst;
using Outcome = ComputerAgent::Outcome;

namespace {

// What the closures of one run record.
struct Cells {
    QList<QPair<qsizetype, bool>> bursts;
    int looks = 0;
    QStringList calls;
    bool newsGiven = false;
    int burstCount = 0;
    bool called = false;
    bool stop = false;
};

// Ready answers for the closures: plain coroutines that own their values.
QCoro::Task<Burst> ready(Burst burst) {
    co_return burst;
}
QCoro::Task<std::optional<ScreenFrame>> readyFrame(std::optional<ScreenFrame> frame) {
    co_return frame;
}
QCoro::Task<QString> readyText(QString text) {
    co_return text;
}
QCoro::Task<std::optional<QString>> readyNews(std::optional<QString> news) {
    co_return news;
}
QCoro::Task<bool> readyAnswer(bool answer) {
    co_return answer;
}

std::optional<ScreenFrame> screenIf(bool look) {
    if (!look) return std::nullopt;
    return fixtureScreen();
}

AgentCall action(const QString& id, const QString& type,
                 std::optional<QString> safety = std::nullopt) {
    return AgentCall::act(id, {QJsonObject{{QStringLiteral("type"), type}}}, std::move(safety));
}

AgentTurn calls(QList<AgentCall> list) {
    AgentTurn turn;
    turn.calls = std::move(list);
    return turn;
}

AgentTurn answer(const QString& message) {
    AgentTurn turn;
    turn.message = message;
    return turn;
}

// An agent over `session` whose look answers the fixture screen and whose tools answer {}.
ComputerAgent agentOver(const std::shared_ptr<Scripted>& session,
                        std::function<QCoro::Task<Burst>(QList<QJsonObject>, bool)> act) {
    ComputerAgent agent(
        session, QStringLiteral("selftest"), std::move(act),
        [] { return readyFrame(fixtureScreen()); },
        [](QString, QJsonObject) { return readyText(QStringLiteral("{}")); });
    return agent;
}

QCoro::Task<Outcome> runTask(ComputerAgent& agent, QString goal) {
    QCoro::Task<Outcome> running = agent.run(std::move(goal), fixtureScreen());
    Outcome outcome = co_await std::move(running);
    co_return outcome;
}

QString printed(const Outcome& outcome) {
    return QStringLiteral("message \"%1\", stopped %2, problem %3, approval %4, turns %5")
        .arg(outcome.message, outcome.stopped ? QStringLiteral("true") : QStringLiteral("false"),
             outcome.problem ? QLatin1Char('"') + *outcome.problem + QLatin1Char('"')
                             : QStringLiteral("none"),
             outcome.approval ? QLatin1Char('"') + *outcome.approval + QLatin1Char('"')
                              : QStringLiteral("none"))
        .arg(outcome.turns);
}

QString printed(const QList<QPair<qsizetype, bool>>& bursts) {
    QStringList entries;
    for (const auto& [count, look] : bursts)
        entries << QStringLiteral("(%1, %2)")
                       .arg(count)
                       .arg(look ? QStringLiteral("true") : QStringLiteral("false"));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QList<AgentResult> lastResults(const Scripted& session) {
    return session.sent.isEmpty() ? QList<AgentResult>() : session.sent.last().results;
}

} // namespace

QCoro::Task<void> agentLoop(Harness& h) {
    // 1: two bursts, a look, the user's words, and the model's answer.
    {
        const auto session = std::make_shared<Scripted>(QList<AgentTurn>{
            calls({action(QStringLiteral("1"), QStringLiteral("click")),
                   action(QStringLiteral("2"), QStringLiteral("type")),
                   AgentCall::screenshot(QStringLiteral("3")),
                   action(QStringLiteral("4"), QStringLiteral("keypress")),
                   AgentCall::function(QStringLiteral("5"), QStringLiteral("open_app"),
                                       {{QStringLiteral("name"), QStringLiteral("Notes")}})}),
            answer(QStringLiteral("All done.")),
        });
        const auto cells = std::make_shared<Cells>();
        ComputerAgent agent = agentOver(session, [cells](QList<QJsonObject> actions, bool look) {
            cells->bursts.append({actions.size(), look});
            return ready(Burst::done(screenIf(look)));
        });
        agent.look = [cells] {
            ++cells->looks;
            return readyFrame(fixtureScreen());
        };
        agent.call = [cells](QString name, QJsonObject) {
            cells->calls << name;
            return readyText(QStringLiteral("{\"ok\":true}"));
        };
        agent.news = [cells] {
            std::optional<QString> news;
            if (!cells->newsGiven) news = QStringLiteral("and make it blue");
            cells->newsGiven = true;
            return readyNews(news);
        };
        QCoro::Task<Outcome> running = runTask(agent, QStringLiteral("Do it"));
        const Outcome outcome = co_await std::move(running);

        h.check(outcome.message == QStringLiteral("All done.") && outcome.turns == 2,
                QStringLiteral("The loop runs until the model answers"),
                [outcome] { return printed(outcome); });
        const auto bursts = cells->bursts;
        h.check(bursts.size() == 2 && bursts[0] == QPair<qsizetype, bool>(2, false) &&
                    bursts[1].first == 1,
                QStringLiteral("Back-to-back actions run as one burst"),
                [bursts] { return printed(bursts); });
        const int looks = cells->looks;
        h.check(looks == 2 && cells->calls == QStringList{QStringLiteral("open_app")},
                QStringLiteral("A screenshot call looks, and so does the turn's last "
                               "screen-changing call"),
                [looks] { return QString::number(looks) + QStringLiteral(" looks"); });
        const QList<AgentResult> results = lastResults(*session);
        h.check(results.size() == 5 && results[2].frame && results[4].frame && !results[0].frame,
                QStringLiteral("Each call gets its result, the screen where it belongs"));
        h.check(!session->sent.isEmpty() &&
                    session->sent.last().text == QStringLiteral("and make it blue"),
                QStringLiteral("What the user added goes with the next results"));
    }

    // 2: an action that could not be done.
    {
        const auto session = std::make_shared<Scripted>(QList<AgentTurn>{
            calls({action(QStringLiteral("1"), QStringLiteral("keypress"))}),
            answer(QStringLiteral("OK")),
        });
        ComputerAgent agent = agentOver(session, [](QList<QJsonObject>, bool look) {
            return ready(
                Burst::done(screenIf(look), QStringLiteral("Ixo couldn't do: keys(Hyper)")));
        });
        QCoro::Task<Outcome> running = runTask(agent, QStringLiteral("Press it"));
        co_await std::move(running);
        const QList<AgentResult> results = lastResults(*session);
        h.check(!results.isEmpty() && results[0].failed &&
                    results[0].text.value_or(QString()).contains(QStringLiteral("Hyper")) &&
                    results[0].frame,
                QStringLiteral("An action Ixo couldn't do is reported to the model, with the "
                               "screen"));
    }

    // 3: the user steps in on the first call of three.
    {
        const auto session = std::make_shared<Scripted>(QList<AgentTurn>{
            calls({action(QStringLiteral("1"), QStringLiteral("click")),
                   AgentCall::function(
                       QStringLiteral("2"), QStringLiteral("open_url"),
                       {{QStringLiteral("url"), QStringLiteral("https://example.com")}}),
                   action(QStringLiteral("3"), QStringLiteral("type"))}),
            answer(QStringLiteral("OK")),
        });
        const auto cells = std::make_shared<Cells>();
        ComputerAgent agent = agentOver(session, [cells](QList<QJsonObject>, bool) {
            ++cells->burstCount;
            return ready(
                Burst::lookedAgain(fixtureScreen(), QStringLiteral("The user took over.")));
        });
        agent.call = [cells](QString, QJsonObject) {
            cells->called = true;
            return readyText(QStringLiteral("{}"));
        };
        QCoro::Task<Outcome> running = runTask(agent, QStringLiteral("Fill it in"));
        co_await std::move(running);
        const QList<AgentResult> results = lastResults(*session);
        h.check(cells->burstCount == 1 && !cells->called && results.size() == 3 &&
                    results[0].frame && results[0].text == QStringLiteral("The user took over.") &&
                    results[1].failed && results[2].failed,
                QStringLiteral("When the user steps in, the model looks again and the rest of its "
                               "turn is left undone"),
                [results] {
                    QStringList texts;
                    for (const AgentResult& result : results)
                        texts << result.text.value_or(QStringLiteral("-"));
                    return Checks::printed(texts);
                });
    }

    // 4 and 5: a step that needs the user's approval, with nobody to ask and declined. The
    // two runs share the flag: an action carried out in either fails both.
    const auto acted = std::make_shared<bool>(false);
    const auto buying = [] {
        return QList<AgentTurn>{calls({action(QStringLiteral("1"), QStringLiteral("click"),
                                              QStringLiteral("This buys it."))})};
    };
    const auto marking = [acted](QList<QJsonObject>, bool) {
        *acted = true;
        return ready(Burst::done());
    };
    {
        const auto session = std::make_shared<Scripted>(buying());
        ComputerAgent agent = agentOver(session, marking);
        QCoro::Task<Outcome> running = runTask(agent, QStringLiteral("Buy it"));
        const Outcome outcome = co_await std::move(running);
        h.check(outcome.approval == QStringLiteral("This buys it.") && !*acted,
                QStringLiteral("With nobody to approve a safety check, the task stops before it"));
    }
    {
        const auto session = std::make_shared<Scripted>(buying());
        ComputerAgent agent = agentOver(session, marking);
        agent.approve = [](QString) { return readyAnswer(false); };
        QCoro::Task<Outcome> running = runTask(agent, QStringLiteral("Buy it"));
        const Outcome outcome = co_await std::move(running);
        h.check(outcome.problem && outcome.problem->contains(QStringLiteral("didn't approve")) &&
                    !*acted,
                QStringLiteral("A safety check the user declines stops the task"));
    }

    // 6: stopped during the first turn, with four more turns waiting.
    {
        QList<AgentTurn> turns;
        for (int i = 0; i < 5; ++i)
            turns << calls({action(QStringLiteral("1"), QStringLiteral("click"))});
        const auto session = std::make_shared<Scripted>(turns);
        const auto cells = std::make_shared<Cells>();
        ComputerAgent agent = agentOver(session, [cells](QList<QJsonObject>, bool) {
            cells->stop = true;
            return ready(Burst::done(fixtureScreen()));
        });
        agent.isCancelled = [cells] { return cells->stop; };
        QCoro::Task<Outcome> running = runTask(agent, QStringLiteral("Keep going"));
        const Outcome outcome = co_await std::move(running);
        h.check(outcome.stopped && session->sent.size() == 1,
                QStringLiteral("A stopped task asks the model for nothing more"));
    }
}

} // namespace ixo::ComputerSelfTest

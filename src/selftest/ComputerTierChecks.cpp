// The model, effort and service tier chosen for Ultra Fast and Fast mode, what the OpenAI
// session asks for, and which call of a turn carries the fresh screenshot.

#include "agent/ComputerAgent.h"
#include "agent/ComputerModels.h"
#include "agent/OpenAIComputerSession.h"
#include "selftest/ComputerChecks.h"
#include "settings/Settings.h"

namespace ixo::ComputerSelfTest {

using namespace Checks;

namespace {

// The body the OpenAI session made by the factory for `model` at `tier` posts for its first
// turn; an empty object when it posted nothing, or elsewhere.
QCoro::Task<QJsonObject> openAIRequest(Harness& h, QString model, QString tier) {
    FakeRelay& fake = h.fake;
    fake.posts.clear();
    fake.replies.clear();
    const QString instructions = QStringLiteral("Be quick.");
    const QString none = QStringLiteral("none");
    const std::shared_ptr<ComputerSession> session = ComputerModels::session(
        model, instructions, fixtureTools(), *h.settings, fake.relay(), none, tier);
    // The relay's answer is Messages-shaped, which this session need not understand.
    const QString task = QStringLiteral("Open Notes");
    QCoro::Task<std::optional<AgentTurn>> sending = send(*session, task, fixtureScreen(), {});
    co_await std::move(sending);
    QJsonObject body;
    if (!fake.posts.isEmpty() && fake.posts.last().path == OpenAIComputerSession::path)
        body = fake.posts.last().body;
    co_return body;
}

// "reasoning" → "effort" of a request body.
std::optional<QString> effort(const QJsonObject& body) {
    const QJsonValue value =
        object(body, QStringLiteral("reasoning")).value(QStringLiteral("effort"));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<QString> tierOf(const QJsonObject& body) {
    const QJsonValue value = body.value(QStringLiteral("service_tier"));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Whether every (input, expected) holds, in order, stopping at the first that does not.
template <typename Input, typename Rule>
bool all(const QList<QPair<Input, QString>>& cases, Rule rule) {
    for (const auto& [input, expected] : cases)
        if (rule(input) != expected) return false;
    return true;
}

} // namespace

QCoro::Task<void> modelsAndTiers(Harness& h) {
    const QString sol = QStringLiteral("gpt-6.1-sol");
    const QString astra = QStringLiteral("gpt-6-astra");
    const QString terra = QStringLiteral("gpt-6.1-terra");
    const QString none = QStringLiteral("none");
    const QString low = QStringLiteral("low");

    using Choice = QPair<QString, bool>;
    const QList<QPair<Choice, QString>> models{
        {{terra, true}, sol},
        {{QStringLiteral("claude-haiku-5-5"), true}, sol},
        {{astra, true}, astra},
        {{terra, false}, terra},
    };
    h.check(all(models, [](const Choice& c) { return Settings::computerModel(c.first, c.second); }),
            QStringLiteral("Ultra Fast runs tasks on GPT-6.1 Sol unless Astra is picked; off, on "
                           "the model picked"));

    using Level = QPair<QString, QString>;
    const QList<QPair<Level, QString>> efforts{
        {{none, sol}, low},
        {{none, astra}, low},
        {{none, terra}, none},
        {{QStringLiteral("high"), sol}, QStringLiteral("high")},
    };
    h.check(all(efforts, [](const Level& l) { return Settings::effort(l.first, l.second); }),
            QStringLiteral("GPT-6.1 Sol and Astra think at least at Low; other models keep None"));

    const QString ultrafast = QStringLiteral("ultrafast");
    const QString priority = QStringLiteral("priority");
    {
        QCoro::Task<QJsonObject> asking = openAIRequest(h, sol, ultrafast);
        const QJsonObject body = co_await std::move(asking);
        h.check(text(body, QStringLiteral("model")) == sol && tierOf(body) == ultrafast &&
                    effort(body) == low,
                QStringLiteral("Ultra Fast: GPT-6.1 Sol asks Ixo's server for the ultrafast tier, "
                               "thinking at Low for None"),
                [body] {
                    return tierOf(body).value_or(QStringLiteral("no tier")) + QStringLiteral(", ") +
                           effort(body).value_or(QStringLiteral("no effort"));
                });
    }
    {
        QCoro::Task<QJsonObject> asking = openAIRequest(h, terra, ultrafast);
        const QJsonObject body = co_await std::move(asking);
        h.check(tierOf(body) == priority && effort(body) == none,
                QStringLiteral("A model without Ultrafast mode (OpenAI refuses the tier for it) "
                               "runs on Fast mode instead"),
                [body] { return tierOf(body).value_or(QStringLiteral("no tier")); });
    }
    {
        QCoro::Task<QJsonObject> fast = openAIRequest(h, terra, priority);
        const QJsonObject fastBody = co_await std::move(fast);
        const QString standard = QStringLiteral("default");
        QCoro::Task<QJsonObject> plain = openAIRequest(h, terra, standard);
        const QJsonObject plainBody = co_await std::move(plain);
        h.check(tierOf(fastBody) == priority &&
                    !plainBody.contains(QStringLiteral("service_tier")) &&
                    text(plainBody, QStringLiteral("model")) == terra,
                QStringLiteral("Fast mode asks for priority; without it, the tier is left to "
                               "OpenAI, as before"));
    }

    {
        const AgentCall action = AgentCall::act(QString(), {});
        const AgentCall look = AgentCall::screenshot(QString());
        const AgentCall remember = AgentCall::function(QString(), QStringLiteral("remember"), {});
        const AgentCall openApp = AgentCall::function(QString(), QStringLiteral("open_app"), {});
        h.check(!ComputerAgent::lookIndex({action, look}, true) &&
                    ComputerAgent::lookIndex({action, remember}, true) == 0 &&
                    !ComputerAgent::lookIndex({openApp}, false) &&
                    ComputerAgent::lookIndex({openApp}, true) == 0,
                QStringLiteral("The screen goes back with the last call that changes it, unless "
                               "the model looks afterwards"));
    }
}

} // namespace ixo::ComputerSelfTest

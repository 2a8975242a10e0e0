#pragma once

#include "agent/AgentTurn.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

class IxoRelay;

// The computer session of OpenAI models: one Responses request per turn, posted through the
// relay to "v1/responses". The server keeps the conversation: each request carries only what
// is new (the outputs of the last reply's calls, then any new words and screenshot) and names
// the previous response. The model's computer actions already are canonical action records
// and pass on unchanged (the controller checks them); its function calls become function
// calls of the agent.
//
// An answer with more calls than AgentTurn::maxCalls, or a computer call with more actions
// than AgentCall::maxActions, is shortened to what is carried out. The server's copy of it
// cannot be changed, so the next request starts again from the response before it: it sends
// the last request's input once more with the shortened answer's items, the outputs of the
// calls kept, and a note on what was dropped.
class OpenAIComputerSession : public ComputerSession {
public:
    static inline const QString path = QStringLiteral("v1/responses");

    // `tools` are the function-tool definitions, sent after the computer tool; `effort` the
    // reasoning effort; `tier` the service tier ("priority" and "ultrafast" are asked for,
    // any other leaves it to the vendor). `relay` must outlive the session.
    OpenAIComputerSession(IxoRelay& relay, QString model, QString instructions, QJsonArray tools,
                          QString effort, QString tier);

    QString model() const override { return modelId; }
    double screenshotWidth() const override;
    bool seesAfterTools() const override { return false; }

    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results, CancellationToken cancel = {}) override;

private:
    // A call of the last reply, answered by the next request.
    struct Pending {
        QString id;
        bool computer = false;
        // The computer call's pending safety checks, as the reply gave them.
        QJsonArray checks;
    };

    QJsonObject body(const std::optional<QString>& text, const std::optional<ScreenFrame>& frame,
                     const QList<AgentResult>& results);
    AgentTurn read(const QJsonObject& reply);

    IxoRelay* relay;
    QString modelId;
    QString instructions;
    QJsonArray tools;
    QString effort;
    QString tier;
    std::optional<QString> previous;
    QList<Pending> pending;
    // The last request's previous response and input, for a request that starts over there.
    std::optional<QString> sentPrevious;
    QJsonArray sentInput;
    // Set after a shortened answer: the items that stand for it in the next request, before
    // the outputs of its calls, and the notes on what was dropped.
    std::optional<QJsonArray> replay;
    QStringList notes;
    // The newest screenshot sent, base64 JPEG: answers a computer call whose result has none.
    QByteArray lastScreen;
};

} // namespace ixo

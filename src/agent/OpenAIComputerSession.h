#pragma once

#include "agent/AgentTurn.h"
#include "agent/AnswerReplay.h"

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
// cannot be changed, so the next request starts again from the response before it (see
// AnswerReplay): it sends the input before the answer once more with the shortened answer's
// items, the outputs of the calls kept, and a note on what was dropped. What is sent again
// stays bounded however many answers in a row come shortened. A cut of actions writes one log
// line per answer; the loop logs the calls left out.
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

    // Answers with more output items than this are read on a pool thread.
    static constexpr qsizetype manyItems = 1000;

private:
    // A call of the last reply, answered by the next request.
    struct Pending {
        QString id;
        bool computer = false;
        // The computer call's pending safety checks, as the reply gave them.
        QJsonArray checks;
    };

    // What a reply's output says, read without touching the session.
    struct Reading {
        AgentTurn turn;
        QList<Pending> pending;
        // The items as they stand for the answer once shortened; set only when it was.
        std::optional<QJsonArray> kept;
        // What the model is told of each computer call whose actions past the bound were cut,
        // and the most actions one of them asked for.
        QStringList cutNotes;
        qsizetype mostActions = 0;
    };
    static Reading read(const QJsonArray& output);

    // One request as built, and what the replay needs to know of it afterwards.
    struct Built {
        QJsonObject body;
        std::optional<QString> previous;
        QJsonArray input;
        QJsonArray fresh;
        QStringList words;
    };
    Built build(const std::optional<QString>& text, const std::optional<ScreenFrame>& frame,
                const QList<AgentResult>& results);

    IxoRelay* relay;
    QString modelId;
    QString instructions;
    QJsonArray tools;
    QString effort;
    QString tier;
    std::optional<QString> previous;
    QList<Pending> pending;
    // Starts requests over before a shortened answer.
    AnswerReplay replay;
    // What the next request tells the model about the last answer's cuts.
    QStringList notes;
    // The newest screenshot sent, base64 JPEG: answers a computer call whose result has none.
    QByteArray lastScreen;
};

} // namespace ixo

#pragma once

#include "agent/AgentTurn.h"
#include "agent/IxoRelay.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

// The computer session for Claude models: one Messages request per turn, posted through the
// relay to "v1/anthropic/messages". The session keeps the whole history; the backend keeps a
// copy under the session's conversation id, so a request carries only the messages the
// backend does not hold yet ("X-Ixo-Continues" says how many it holds). When the backend has
// lost the conversation ("conversation_unknown") the whole history goes once more.
//
// The model acts through the vendor's computer toolset; call() translates each of its tool
// uses into the agent's calls. Once more than twenty screenshots are in the history, all but
// the newest three are replaced by a short text, unless the history holds thinking blocks
// (those must reach the vendor unaltered).
//
// What the history may grow to is bounded: tool uses of an answer past AgentTurn::maxCalls
// never enter it (one text in the next request says how many were dropped), and once it
// passes maxHistoryBytes its oldest turns go, all but the goal, until it is back under three
// quarters of that. A history changed so goes to the backend whole with the next request.
//
// A send that fails leaves the session as it was before it: the next send builds the same
// request again, with no second user message and no repeated tool results.
class ClaudeComputerSession : public ComputerSession {
public:
    // The thinking setting and effort sent with every request.
    struct Reasoning {
        QJsonObject thinking;
        QString effort;
    };

    static constexpr int maxTokens = 8192;
    // A screenshot count above this trims the history down to the newest `screenshotsKept`.
    static constexpr int screenshotsBeforeTrim = 20;
    static constexpr int screenshotsKept = 3;
    // The history's size as compact JSON past which its oldest turns are dropped: room for
    // more screenshots than the trim above keeps, and for long turns with thinking.
    static constexpr qsizetype maxHistoryBytes = 4 * 1024 * 1024;
    // The most copies of one key combination a single key call presses.
    static constexpr int maxRepeat = 100;
    // The longest wait and key hold a model may ask for, in seconds.
    static constexpr double maxWaitSeconds = 10;
    static constexpr double maxHoldSeconds = 10;
    // The most wheel steps (of 100 pixels) one scroll call moves.
    static constexpr double maxScrollAmount = 100;

    // `relay` must outlive the session. `tools` are the function-tool definitions (name,
    // description, parameters); `reasoning` is the effort level ("none", "low", "medium",
    // "high"); `fast` asks for fast mode, which only the Opus models have.
    ClaudeComputerSession(IxoRelay& relay, QString model, QString instructions,
                          const QJsonArray& tools, const QString& reasoning, bool fast);

    QString model() const override { return modelId; }
    double screenshotWidth() const override { return 1280; }
    bool seesAfterTools() const override { return true; }
    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results, CancellationToken cancel = {}) override;

    // The id under which the backend keeps this conversation: a UUID without braces.
    QString conversation() const { return conversationId; }
    // The whole history as it stands, user and assistant messages alternating.
    const QList<QJsonObject>& history() const { return messages; }

    // A function-tool definition in the vendor's shape: name, description, input_schema.
    static QJsonObject tool(const QJsonObject& definition);
    static Reasoning reasoning(const QString& model, const QString& level);
    static QJsonObject image(const ScreenFrame& frame);

    // One tool use of the computer toolset as the agent's call. What cannot be translated
    // faithfully becomes unsupported (a pointer action whose coordinate cannot be read among
    // them: it is not carried out wherever the pointer is); a zoom without a usable region, a
    // plain screenshot.
    static AgentCall call(const QString& id, const QString& name, const QJsonObject& input);
    // A "coordinate" value: a list whose first two elements are finite numbers.
    static std::optional<QPointF> point(const QJsonValue& value);
    // A key-combination text ("ctrl+s") as the controller's key names, blanks around it ignored.
    static QStringList keys(const QString& text);

private:
    struct Pending {
        QString id;
        bool computer = false;
    };

    // An answer's content blocks as the history keeps them: those past the bound's tool uses
    // left out and counted.
    struct Kept {
        QJsonArray content;
        qsizetype refused = 0;
    };
    static Kept keep(const QJsonArray& blocks);

    QJsonObject body() const;
    IxoRelay::Headers headers(int continues) const;
    QCoro::Task<QJsonObject> exchange(QJsonObject request, IxoRelay::Headers sent,
                                      CancellationToken cancel);
    AgentTurn read(const QJsonObject& reply, Kept sorted);
    void trimScreenshots();
    void append(QJsonObject message);
    void bound();

    IxoRelay* relay;
    QString modelId;
    QString system;
    QJsonArray tools;
    QJsonObject thinking;
    QString effort;
    bool fast = false;
    QList<QJsonObject> messages;
    // The compact JSON size of each message, and their sum.
    QList<qsizetype> sizes;
    qsizetype bytes = 0;
    QString conversationId;
    int kept = 0;
    QList<Pending> pending;
    int screenshots = 0;
    bool thought = false;
    // Tool uses of the last answer left out of the history, for the next request's note.
    qsizetype refused = 0;
};

} // namespace ixo

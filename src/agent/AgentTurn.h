#pragma once

#include "agent/ScreenFrame.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace ixo {

// One call the computer model asked for in a turn. `id` is the vendor's identifier of the
// call: only the session that made it reads it.
struct AgentCall {
    enum class Kind {
        // Carry out `actions` (canonical action records, see ComputerController) in order;
        // `safety`, when present, must be approved by the user before any of them runs.
        Act,
        // Send a fresh screenshot.
        Screenshot,
        // Send a detailed capture of `region`, in pixels of the last screenshot the model saw.
        Zoom,
        // Tell where the pointer is.
        Cursor,
        // Run the function tool `name` with `args`.
        Function,
        // A call the session could not map; `name` is the vendor's action or tool name.
        Unsupported,
    };

    // The most actions of one call that are carried out: real calls carry a few dozen at most,
    // and a key pressed a hundred times is the longest the sessions make themselves.
    static constexpr qsizetype maxActions = 100;

    Kind kind = Kind::Unsupported;
    QString id;
    QList<QJsonObject> actions;
    std::optional<QString> safety;
    QRectF region;
    QString name;
    QJsonObject args;

    static AgentCall act(QString id, QList<QJsonObject> actions,
                         std::optional<QString> safety = std::nullopt);
    static AgentCall screenshot(QString id);
    static AgentCall zoom(QString id, QRectF region);
    static AgentCall cursor(QString id);
    static AgentCall function(QString id, QString name, QJsonObject args);
    static AgentCall unsupported(QString id, QString name);

    bool operator==(const AgentCall&) const = default;
};

// One answer of the model: its calls in order, and its words (the task's answer when there are
// no calls). `note` is a usage line for the log, with its own leading separator.
struct AgentTurn {
    // The most calls of one answer that are carried out. A real answer asks for a handful.
    static constexpr qsizetype maxCalls = 25;

    QList<AgentCall> calls;
    QString message;
    QString note;
    // Calls of the answer past maxCalls that the session left out: they are neither carried
    // out nor kept in its history, and its next request tells the model so in one note.
    qsizetype refused = 0;
};

// The answer to one call. A failed result without text is worded by the session.
struct AgentResult {
    std::optional<QString> text;
    std::optional<ScreenFrame> frame;
    bool failed = false;
};

// The answer to pending call `index` of the last turn: its result, or, when the request carries
// fewer results (the task was stopped before that call ran), a failed "not done" in its place.
AgentResult resultFor(const QList<AgentResult>& results, qsizetype index);

// What a session tells the model about the `refused` calls of its last answer.
QString refusedNote(qsizetype refused);
// What the model is told about a call that asked for `asked` actions, more than maxActions.
QString cutActionsNote(qsizetype asked);

// One conversation with a vendor's computer-use model. It keeps the conversation's state (the
// history, or the server's previous response) and the ids of the calls it returned last:
// result k of a request answers call k of the previous turn. A request with fewer results than
// pending calls answers the rest as not done. The first request of a task carries the goal and
// the first screenshot; later ones carry the results (screenshots ride inside them) and what
// the user added since. A session hands over at most AgentTurn::maxCalls calls of an answer.
//
// send() throws an exception whose what() is fit to show the user. Main thread only; the loop
// awaits each send before the next.
class ComputerSession {
public:
    virtual ~ComputerSession() = default;

    // The vendor's model id.
    virtual QString model() const = 0;
    // The width in pixels to which screenshots for this model are scaled.
    virtual double screenshotWidth() const = 0;
    // The model can be sent a screenshot with a function tool's result.
    virtual bool seesAfterTools() const = 0;

    // `cancel` aborts the request in flight: send() then throws at once.
    virtual QCoro::Task<AgentTurn> send(std::optional<QString> text,
                                        std::optional<ScreenFrame> frame,
                                        QList<AgentResult> results,
                                        CancellationToken cancel = {}) = 0;
};

} // namespace ixo

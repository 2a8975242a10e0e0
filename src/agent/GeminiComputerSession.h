#pragma once

#include "agent/AgentTurn.h"
#include "agent/AnswerReplay.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

class IxoRelay;

// The computer session of Gemini models: one Interactions request per turn, posted through the
// relay to "v1/gemini/v1beta/interactions". The vendor keeps the conversation: each request
// names the latest interaction and carries only the results of the last calls and what is new.
// The model's predefined computer functions give coordinates normalised to 0-999; they become
// canonical action records in pixels of the latest screenshot sent to the model.
//
// An answer with more calls than AgentTurn::maxCalls is shortened to what is carried out. The
// vendor's copy of it cannot be changed, and going on after it would mean answering every call
// it held, so the next request starts again from the interaction before it (see AnswerReplay):
// the input before the answer once more, the shortened answer's steps, the results of the
// calls kept and a note on what was dropped. An answer of thousands of steps is read on a pool
// thread, and only the ids of calls taken are remembered.
class GeminiComputerSession : public ComputerSession {
public:
    static inline const QString path = QStringLiteral("v1/gemini/v1beta/interactions");
    static constexpr double width = 1280;
    static constexpr int maxOutputTokens = 8192;

    // `tools` are the function-tool definitions; `reasoning` the reasoning level ("none",
    // "low", "medium", "high"). `relay` must outlive the session.
    GeminiComputerSession(IxoRelay& relay, QString model, QString instructions,
                          const QJsonArray& tools, const QString& reasoning);

    QString model() const override { return modelId; }
    double screenshotWidth() const override { return width; }
    bool seesAfterTools() const override { return true; }

    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results, CancellationToken cancel = {}) override;

    // The thinking level sent with the requests: falls to "low" once the vendor refused another.
    QString thinkingLevel() const { return thinking; }

    // A function-tool definition in the vendor's shape, without "additionalProperties"
    // anywhere in its schema.
    static QJsonObject tool(const QJsonObject& definition);
    // A screenshot as an image part.
    static QJsonObject image(const ScreenFrame& frame);
    // The action records of the computer function `name` with `arguments`, converted into
    // pixels of a screenshot of `size`; none when `name` is no computer function (it is then
    // a function tool). An empty list when the arguments name nothing to do.
    static std::optional<QList<QJsonObject>> actions(const QString& name,
                                                     const QJsonObject& arguments, QSizeF size);
    // The controller's key names of the texts among `values` (key combinations).
    static QStringList keys(const QJsonArray& values);

    // Answers with more steps than this are read on a pool thread.
    static constexpr qsizetype manySteps = 1000;

private:
    // A call of the last reply, answered by the next request.
    struct Pending {
        QString id;
        QString name;
        // A computer function or the screenshot function, not a function tool.
        bool computer = false;
        // The model asked the user to confirm this step.
        bool acknowledge = false;
    };

    // What a reply's steps say, read without touching the session.
    struct Reading {
        AgentTurn turn;
        QList<Pending> pending;
        // The ids of the calls taken, for `seen`.
        QStringList taken;
        // The steps as they stand for the answer once shortened; set only when it was.
        std::optional<QJsonArray> kept;
    };
    static Reading read(const QJsonArray& steps, const QSet<QString>& seen, QSizeF size);

    QJsonArray fresh(const std::optional<QString>& text, const std::optional<ScreenFrame>& frame,
                     const QList<AgentResult>& results, QStringList& words);
    QJsonObject body(const QJsonArray& input, const std::optional<QString>& after) const;
    // The screenshot the model sees next: later coordinates are read in its pixels.
    void look(const ScreenFrame& frame);

    IxoRelay* relay;
    QString modelId;
    QString instructions;
    QJsonArray tools;
    QString thinking;
    std::optional<QString> previous;
    QList<Pending> pending;
    QSizeF size{1280, 800};
    // The id of every call taken from a reply: a call that comes back is never carried out
    // twice. Calls left out of a shortened answer are not among them.
    QSet<QString> seen;
    // Starts requests over before a shortened answer.
    AnswerReplay replay;
    // What the next request tells the model about the last answer's cut.
    QStringList notes;
};

} // namespace ixo

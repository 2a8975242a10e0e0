#pragma once

#include "agent/AgentTurn.h"

#include <QList>
#include <QString>

#include <optional>

namespace ixo {

// A session that answers from prepared turns, for the tests and the offline self-tests: each
// send() gives the next of `turns` (an empty turn once they run out) and records what it was
// sent. A turn prepared as `failure` makes that send throw it instead.
class ScriptedSession : public ComputerSession {
public:
    struct Sent {
        std::optional<QString> text;
        std::optional<ScreenFrame> frame;
        QList<AgentResult> results;
    };
    struct Step {
        AgentTurn turn;
        // When set, send() throws an error with this text instead of answering.
        std::optional<QString> failure;
    };

    explicit ScriptedSession(QList<Step> turns = {}, QString model = QStringLiteral("scripted"),
                             double screenshotWidth = 1280, bool seesAfterTools = true);

    QString model() const override { return name; }
    double screenshotWidth() const override { return width; }
    bool seesAfterTools() const override { return afterTools; }
    QCoro::Task<AgentTurn> send(std::optional<QString> text, std::optional<ScreenFrame> frame,
                                QList<AgentResult> results, CancellationToken cancel = {}) override;

    QList<Step> turns;
    QList<Sent> sent;

private:
    QString name;
    double width;
    bool afterTools;
};

} // namespace ixo

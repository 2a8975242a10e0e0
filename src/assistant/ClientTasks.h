#pragma once

#include "agent/AgentTurn.h"
#include "agent/ComputerAgent.h"
#include "assistant/ConversationState.h"
#include "assistant/Delegation.h"
#include "assistant/LiveChannel.h"
#include "assistant/Prompts.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class AppState;
class ComputerCalls;
class Settings;
class TaskCentre;
class Transcript;

// A task for the program's own agent: who started it and with what words.
struct ClientStart {
    // The delegation's id: the live session's for a hand-off, "ixo_typed_N" or "ixo_early_N".
    QString id;
    // The task's words; none for a hand-off, which gets the conversation since the last task.
    std::optional<QString> text;
    // Started by the program from the live transcript, before the voice model handed it over.
    bool early = false;
    // The live session's id of a hand-off.
    std::optional<QString> liveID;
};

// The conversation's tasks for the program's own computer-use agent (client mode: the chosen
// computer model is not one the backend runs). Each runs a ComputerAgent over the vendor's
// session, which lives for the whole conversation so the model keeps its history, and carries
// its bursts out through the computer calls under the screen gate. The result goes to the
// voice model. A task that cannot start tells the voice model so and logs why. Main thread only.
class ClientTasks : public QObject {
public:
    // Makes the vendor session for a model; none when no session can be made (signed out, no
    // relay). (model, instructions, tools.)
    using SessionFactory = std::function<std::shared_ptr<ComputerSession>(
        const QString& model, const QString& instructions, const QJsonArray& tools)>;

    ClientTasks(ConversationState& conversation, Transcript& spoken, LiveChannel& live,
                AppState& state, Settings& settings, TaskCentre& centre, ComputerCalls& calls,
                SessionFactory sessions, Prompts::Sources knowledge, QObject* parent = nullptr);

    // Starts a task and returns at once.
    void start(const ClientStart& task);
    // The conversation ended: the next conversation starts a new vendor session.
    void reset();

    // The task text of a hand-off: the conversation since the last task (or so far), and what
    // to do with it.
    QString handOverText() const;
    // What the running agent of `task` should hear now of the user's words, or none.
    QCoro::Task<std::optional<QString>> news(std::shared_ptr<Delegation> task);
    // Transcript lines already handed to a task.
    qsizetype handedOver() const { return handed; }
    bool hasSession() const { return session != nullptr; }

private:
    QCoro::Task<void> run(std::shared_ptr<Delegation> task, QString text);
    // The task cannot run: the voice model hears `note`, the log `why`, and the task ends.
    void refuse(const std::shared_ptr<Delegation>& task, const QString& why, const QString& note);

    ConversationState& conv;
    Transcript& spoken;
    LiveChannel& live;
    AppState& state;
    Settings& settings;
    TaskCentre& centre;
    ComputerCalls& calls;
    SessionFactory sessions;
    Prompts::Sources knowledge;
    std::shared_ptr<ComputerSession> session;
    qsizetype handed = 0;
};

} // namespace ixo

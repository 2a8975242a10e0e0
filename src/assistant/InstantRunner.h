#pragma once

#include "assistant/Anticipation.h"
#include "assistant/ConversationState.h"
#include "assistant/LiveChannel.h"
#include "assistant/RealtimeProtocol.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace ixo {

class AX;
class DesktopSnapshot;
class LocalTools;

class AppState;
class ComputerCalls;
class ConversationWorkflows;
class EarlyWork;
class MemoryStore;
class Permissions;
class PlaceStore;
class Settings;
class TaskCentre;
class Transcript;
class UserTakeover;
class WorkflowStore;

// The conversation's own anticipation: acts on the live session's decisions about the user's
// unfinished words (a stop, teaching, several tasks, a saved workflow, opening an app or a
// site ahead of time, an early start), and carries out instant actions: one-step requests the
// program does itself, at once, under the screen gate. A simple request that was not done on
// the spot is handed to the computer model once the user is quiet. Main thread only.
class InstantRunner : public QObject {
public:
    // What the decisions read and open; each may be absent.
    struct Outside {
        ConversationWorkflows* workflows = nullptr;
        WorkflowStore* savedWorkflows = nullptr;
        PlaceStore* places = nullptr;
        MemoryStore* memory = nullptr;
        UserTakeover* takeover = nullptr;
        Permissions* permissions = nullptr;
        std::shared_ptr<AX> accessibility;
        std::shared_ptr<LocalTools> localTools;
        // The front application and the installed ones, as last seen.
        std::shared_ptr<DesktopSnapshot> desktop;
    };

    InstantRunner(ConversationState& conversation, const Transcript& spoken, LiveChannel& live,
                  const AppState& state, const Settings& settings, ComputerCalls& calls,
                  TaskCentre& centre, EarlyWork& early, Outside outside, QObject* parent = nullptr);

    // One decision of the live session on the newest words, with the order of the words it
    // answers (absent when unknown).
    void anticipate(const Realtime::Decision& decision, std::optional<int> order);
    // The newest decision that describes one simple instant action: the read, when it was
    // read and the order of the delta it answers.
    struct InstantRead {
        Anticipation::Read read;
        QDateTime at;
        std::optional<int> order;
        // The utterance (its start) the read belongs to; a newer utterance has none.
        QDateTime utterance;
    };
    // The instant read of the current utterance, if any.
    std::optional<InstantRead> pendingRead() const;
    // Takes `read` as the current utterance's instant read, as a decision would.
    void noteRead(const Anticipation::Read& read, std::optional<int> order);

    // The tick's checks: runs the pending instant action once the user is quiet; hands a
    // finished simple request that no instant action did over to the computer model.
    void runInstantIfReady();
    void handOverIfNobodyActed();

    // Carries out one instant action under the screen gate and tells the voice model.
    QCoro::Task<void> runInstant(Anticipation::Read read, QString words);

private:
    // Presses the one control of the front application labelled `label`; the done text.
    QCoro::Task<std::optional<QString>> pressNamed(QString label, CancellationToken token);
    // Scrolls the front window by `amount` of its height (positive: down).
    QCoro::Task<void> scrollFront(double amount, CancellationToken token);
    void noteUtterance();

    ConversationState& conv;
    const Transcript& spoken;
    LiveChannel& live;
    const AppState& state;
    const Settings& settings;
    ComputerCalls& calls;
    TaskCentre& centre;
    EarlyWork& early;
    Outside outside;

    std::optional<InstantRead> instantRead;
    // Instant-read log keys already written, and the conversation they belong to.
    QSet<QString> loggedInstantReads;
    quint64 loggedInstantReadsOf = 0;
};

} // namespace ixo

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace ixo {

class Settings;

// The JSON events of a live conversation with the realtime voice model, the same on every
// transport: the session configuration that opens a session, the events the conversation
// sends, and readers for the events it acts on. Framing (start and close messages, audio,
// event ids) belongs to the transports.
//
// Readers take events from the backend, so they never trust a member's type: a reader answers
// nullopt when a member it needs is missing or mistyped, and leaves optional members absent.
namespace Realtime {

// ---- Session configuration ---------------------------------------------------------------

enum class Transport { WebSocket, WebRTC };

// Who runs a delegated computer task: the backend, with a model request of ours
// ("responses"), or the program itself ("client").
enum class Delegation { Responses, Client };

// The model request the backend runs for each delegated task.
struct BackendRequest {
    QString model;
    QString instructions;
    // The local tools' definitions, in order; the computer tool is put in front of them.
    QJsonArray localTools;
    // Reasoning effort as requested (already adjusted for the model).
    QString effort;
    // Service tier; "auto" leaves the member out, the backend's own default.
    QString serviceTier;
};

// The conversation that ended last, for picking it up again.
struct PreviousConversation {
    QString tail; // the end of its transcript text
    QDateTime endedAt;
};

// Everything a configuration is built from.
struct SessionInputs {
    QString voiceModel;
    QString voice;
    QString instructions;
    Delegation delegation = Delegation::Responses;
    BackendRequest backend; // read only in Responses mode
    QJsonObject trigger;    // the decisions trigger; the one element of "triggers"
    std::optional<PreviousConversation> previous;

    // The models, voice, effort, tier and delegation mode the settings choose. Instructions,
    // tools and trigger come from their own builders and are left empty.
    static SessionInputs fromSettings(const Settings& settings);
};

// Samples per second of the PCM a WebSocket carries both ways (mono, 16-bit little-endian).
inline constexpr int audioRate = 24000;
// A conversation that ended less than this many seconds ago is picked up again.
inline constexpr double resumeWindowSeconds = 900;

// Responses for computer models served through the backend's own vendor, Client for the rest.
Delegation delegationFor(const QString& computerModel);

// The configuration for one session start (built anew for every start and reconnection).
QJsonObject sessionConfig(const SessionInputs& inputs, Transport transport, const QDateTime& now);
QJsonObject backendRequest(const BackendRequest& request);
// The "input" that resumes `previous` at `now`; nullopt when there is nothing to resume.
std::optional<QJsonArray> resumeInput(const std::optional<PreviousConversation>& previous,
                                      const QDateTime& now);

// ---- Events the conversation sends ----------------------------------------------------------

// Notes the voice model must know but not say unprompted. `delegationId` null: no task.
QJsonObject thinkingAppend(const std::optional<QString>& delegationId, const QString& content);
// Words the voice model passes on to the user.
QJsonObject commentaryAppend(const std::optional<QString>& delegationId, const QString& content);
// A user message to the current backend model conversation.
QJsonObject userMessage(const QString& text);
// The result of a function call: `output` is the tool's JSON result text.
QJsonObject functionCallOutput(const QString& callId, const QString& output);
// The screenshot answering a computer call. A non-empty `pendingSafetyChecks` (the call's own
// array) is acknowledged unchanged.
QJsonObject computerCallOutput(const QString& callId, const QByteArray& jpeg,
                               const QJsonArray& pendingSafetyChecks = {});
// The same for a screenshot whose JPEG is already base64 text (ScreenFrame::jpegBase64).
QJsonObject computerCallOutputBase64(const QString& callId, const QByteArray& jpegBase64,
                                     const QJsonArray& pendingSafetyChecks = {});
// The same event as compact UTF-8 JSON text, byte for byte what the transport would write for
// computerCallOutputBase64() without its "event_id" (LiveTransport::sendText() puts that
// first): written straight from the parts, so the screenshot's base64 is copied once and
// never passes through QString or a JSON object. `jpegBase64` must be base64 text.
QByteArray computerCallOutputText(const QString& callId, const QByteArray& jpegBase64,
                                  const QJsonArray& pendingSafetyChecks = {});
// Asks the backend model for an answer to what was added.
QJsonObject responseCreate();
// The early kick-off's request, whose id is "ixo_early_" + `kickoff`.
QJsonObject earlyResponseCreate(int kickoff);

// ---- Events the conversation receives -------------------------------------------------------

enum class Received {
    SessionStarted,
    InputTranscriptDelta,
    OutputTranscriptDelta,
    OutputAudioDelta,
    Decision,
    DelegationCreated,
    ResponseEvent,
    Error,
    SessionClosed,
    Other, // only logged
};

// Bounds on the texts of a received event, in user-perceived characters. Whatever the backend
// sends, the conversation keeps, shows, logs and passes on at most this much of each text.
// Spoken, error and name texts also keep at most four UTF-16 units per character of their
// bound; arguments and other texts at most as many units as characters.
inline constexpr qsizetype maxSpokenText = 8000;     // a transcript piece, a message's text
inline constexpr qsizetype maxArgumentsText = 65536; // a function call's arguments (64 Ki)
inline constexpr qsizetype maxErrorText = 2000;      // an error message or a reason
inline constexpr qsizetype maxNameText = 256;        // types, ids, names, codes, choices
inline constexpr qsizetype maxOtherText = 65536;     // any other text
inline constexpr qsizetype maxMemberNameText = 256;  // a member name; longer ones are dropped
// The text of a computer call's "type" action: one unit more than the controller types, so
// that it refuses a longer text whole, with a reason, instead of typing its beginning.
inline constexpr qsizetype maxTypedActionText = 100001;

// `event` with every text in it, at any depth, cut at a character boundary to the bound of its
// member: "delta", "transcript" and "text" to maxSpokenText (the "text" of a "type" action to
// maxTypedActionText units), "arguments" to maxArgumentsText,
// "message" and "reason" to maxErrorText, names and ids to maxNameText, the rest to
// maxOtherText. Members with names longer than maxMemberNameText are left out. Reply audio
// is returned as it is: it never reaches the conversation's main thread.
QJsonObject bounded(const QJsonObject& event);

// The event's "type", empty when it has none.
QString typeOf(const QJsonObject& event);
Received kindOf(const QJsonObject& event);

struct SessionStarted {
    std::optional<QString> sessionId;
};
struct TranscriptDelta {
    QString delta; // a missing delta is an empty one
    std::optional<QString> eventId;
};
struct AudioDelta {
    QByteArray pcm; // 24 kHz mono 16-bit little-endian
};
// One answer of a decision event as sent; Anticipation::read interprets the values.
struct DecisionAnswer {
    QString name;
    std::optional<double> probability;
    std::optional<QString> choice;
    std::optional<double> confidence;
};
// The decisions on one input transcript delta.
struct Decision {
    std::optional<QString> sourceEventId;
    QList<DecisionAnswer> answers; // answers without a name are left out
};
struct DelegationCreated {
    QString id;
    std::optional<QString> target;
    std::optional<QString> clientEventId;
    // The task is handed to the program rather than run by the backend.
    bool isClient() const { return target == QLatin1String("client"); }
};
struct ResponseEvent {
    QString delegationId;
    QJsonObject event; // a backend event, below
};
struct ServerError {
    std::optional<QString> message;
    std::optional<QString> code;
};
struct SessionClosed {
    std::optional<QString> reason;
};

// Each answers nullopt for an event of another type or without the members it needs.
std::optional<SessionStarted> readSessionStarted(const QJsonObject& event);
std::optional<TranscriptDelta> readInputTranscriptDelta(const QJsonObject& event);
std::optional<TranscriptDelta> readOutputTranscriptDelta(const QJsonObject& event);
// nullopt also for a delta that is not valid base64.
std::optional<AudioDelta> readOutputAudioDelta(const QJsonObject& event);
// Only decisions on the user's words ("source_event_type" "session.input_transcript.delta").
std::optional<Decision> readDecision(const QJsonObject& event);
std::optional<DelegationCreated> readDelegationCreated(const QJsonObject& event);
std::optional<ResponseEvent> readResponseEvent(const QJsonObject& event);
std::optional<ServerError> readError(const QJsonObject& event);
std::optional<SessionClosed> readSessionClosed(const QJsonObject& event);

// Error codes the conversation acts on.
inline const QString validationFailedCode = QStringLiteral("responses_validation_failed");
inline const QString toolOutputsRequiredCode = QStringLiteral("tool_outputs_required");

// ---- Backend events (inside "response.event") -----------------------------------------------

enum class BackendEvent { Created, OutputItemDone, Completed, Failed, Incomplete, Error, Other };
BackendEvent backendKindOf(const QJsonObject& inner);

struct ComputerCall {
    QString callId;
    QJsonArray actions;             // a single "action" object becomes a one-element list
    QJsonArray pendingSafetyChecks; // as sent, for acknowledging unchanged
    // The "message" of each safety check that has one.
    QStringList safetyMessages() const;
};
struct FunctionCall {
    QString callId;
    QString name;
    QString arguments; // JSON text, parsed by whoever runs the tool
};
struct AssistantMessage {
    struct Part {
        QString type;
        QString text;
    };
    QList<Part> content;
    // The texts of the parts, joined with nothing in between.
    QString text() const;
};
using OutputItem = std::variant<ComputerCall, FunctionCall, AssistantMessage>;

// The item of a "response.output_item.done"; nullopt for other items and damaged ones.
std::optional<OutputItem> readOutputItem(const QJsonObject& inner);
// "response.completed": the tier that served the turn.
std::optional<QString> completedServiceTier(const QJsonObject& inner);
// "response.failed" and "error": the message.
std::optional<QString> failureMessage(const QJsonObject& inner);
// "response.incomplete": why.
std::optional<QString> incompleteReason(const QJsonObject& inner);

} // namespace Realtime
} // namespace ixo

#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace ixo {

class IxoAccount;

// One structured model request to the backend's "v1/responses": the caller builds the whole
// body (model, instructions, input, reasoning, output format) and it goes out as built, over
// the account's authenticated request. Nothing is kept, retried or logged here; callers decide.
// Main thread.
namespace ModelResponses {

inline const QString path = QStringLiteral("v1/responses");
// The longest reply taken from it: the model's JSON answer (a memory update, a workflow's
// write-up, a routine's description) with its output items, well under a few megabytes.
inline constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

// An error object in the reply, a reply of another shape, or a status outside 200-299. what()
// is `message`, fit to log or show as it stands.
class APIError : public std::runtime_error {
public:
    explicit APIError(QString message);
    QString message;
};

// What a failed request says, fit to log or tell the user: the APIError's message, another
// exception's text, else "unknown error".
QString describe(std::exception_ptr error);

// The body of a request whose answer is JSON of `schema` (strict), named `formatName`:
// the model, its instructions, the input (a text or a list of messages) and the reasoning
// effort ("low", "medium" ...).
QJsonObject structuredBody(const QString& model, const QString& instructions,
                           const QJsonValue& input, const QString& effort,
                           const QString& formatName, const QJsonObject& schema);

// Posts `body` and answers the reply's top-level object. Throws APIError when the reply is not
// a JSON object ("Unreadable response", or the parser's complaint), carries an error object
// (its "message", else "API error"), or comes with a status outside 200-299 (the error
// object's "message" when there is one, else "API error (HTTP n)"); the account's errors
// (signed out, transport, time-out after `timeoutSeconds`, a reply over maxReplyBytes) pass
// through unchanged. A large reply is parsed off the main thread.
QCoro::Task<QJsonObject> create(IxoAccount& account, QJsonObject body, double timeoutSeconds);

// The model's answer: the last text part of the reply's "message" output items. Throws what
// create() throws, and APIError "No text in response" when there is no such part.
QCoro::Task<QString> responseText(IxoAccount& account, QJsonObject body, double timeoutSeconds);

// The reply's answer text as responseText() finds it; none when there is no text part.
std::optional<QString> textOf(const QJsonObject& reply);

} // namespace ModelResponses
} // namespace ixo

#pragma once

#include "base/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace ixo {

class IxoAccount;

// The one road from the computer-use model sessions to the model vendors: a session posts the
// vendor's request body to a path of the backend, which holds the vendor credentials, forwards
// it and answers with the vendor's JSON reply. The relay sends it over the account's
// authenticated request, reads the reply as a JSON object and turns error replies into
// APIError. It keeps no state between posts and never retries.
//
// Made once by the composition root over the account; tests and the offline self-tests make
// one over a Responder that answers in place of the backend. Main thread only.
class IxoRelay {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // What the backend or the vendor answered with an error object, or a reply that could not
    // be read. what() is `message`, fit to show the user.
    class APIError : public std::runtime_error {
    public:
        explicit APIError(QString message, std::optional<QString> code = std::nullopt);
        QString message;
        std::optional<QString> code;
    };

    // Answers a post in place of the backend: (path, body, headers) to the reply, or throws.
    using Responder =
        std::function<QCoro::Task<QJsonObject>(QString path, QJsonObject body, Headers headers)>;

    static constexpr double timeoutSeconds = 120;
    // The longest reply a vendor's computer-use model gives: JSON text of its turn (actions,
    // function calls, a message, reasoning), never more than a few megabytes. A longer one
    // ends the post with a TransportError (tooLarge()).
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    // Posts through `account`, which must outlive the relay.
    explicit IxoRelay(IxoAccount& account);
    // Every post goes to `responder`; nothing reaches the network.
    explicit IxoRelay(Responder responder);

    // Posts `body` to the backend `path` (no leading slash) with the extra `headers`, and
    // answers the reply object. Throws APIError for an unreadable reply or an error object,
    // and the account's errors (AccountError, TransportError) unchanged. The body is written
    // and a large reply parsed off the main thread. Cancelling `cancel` aborts the post at once,
    // with a TransportError (QNetworkReply::OperationCanceledError); a responder that is still
    // working is abandoned, as is one that outlasts `timeout`.
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, Headers headers = {},
                                  double timeout = timeoutSeconds, CancellationToken cancel = {});

    // A function call's arguments, given as an object or as JSON text; anything else, and
    // text that is not a JSON object, gives the empty object.
    static QJsonObject arguments(const QJsonValue& value);
    // The one reader of numbers in what models send: a JSON number (true and false as 1 and
    // 0) or a text that is wholly a floating-point literal (C locale, no white space around
    // it). Values that are not finite (inf, nan, 1e309) are absent, like anything else.
    static std::optional<double> number(const QJsonValue& value);
    // Compact JSON text of `object`.
    static QString json(const QJsonObject& object);

private:
    IxoAccount* account = nullptr;
    Responder responder;
};

} // namespace ixo

#pragma once

#include "support/FakeBackend.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>

namespace ixo {
class IxoAccount;
}

namespace ixo::test {

// The backend's model relay on a FakeBackend: the vendor routes mounted where the product
// posts them ("backend/" + route, as loopbackServices() addresses the backend), each answering
// from a queue of scripted replies.
//
// Every request to a route is recorded. A request passes only with "Authorization: Bearer
// <token>" for a token the relay accepts; any other gets 401 with a JSON error object and
// takes nothing from the queue. A request the relay has nothing scripted for gets 500 with
// the error code "unscripted", so a test that posts more than it scripted fails loudly.
//
// The Claude route also keeps each conversation, keyed by "X-Ixo-Conversation": the messages
// received and the replies given. "X-Ixo-Continues: N" says how many of them the client
// believes the relay holds: "0" starts (or replaces) the conversation with the request's
// whole "messages"; any other N must equal the count held, else the answer is 409 with the
// code "conversation_unknown" and the queue is left alone. A request is taken into the
// conversation, with the reply's "content" as an assistant message, only when its reply is a
// success (2xx, a JSON object without an "error" object).
//
// Main thread only; lives no longer than its backend.
class FakeRelay {
public:
    static inline const QString openAI = QStringLiteral("v1/responses");
    static inline const QString claude = QStringLiteral("v1/anthropic/messages");
    static inline const QString gemini = QStringLiteral("v1/gemini/v1beta/interactions");
    // Accepted by every relay from the start; signIn() hands it to the account by default.
    static inline const QString defaultToken = QStringLiteral("relay-access-1");

    explicit FakeRelay(FakeBackend& backend);
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // `token` passes the bearer check from now on, beside those accepted before.
    void accept(const QString& token);

    // The next request to `route` is answered 200 with `reply`.
    void enqueue(const QString& route, const QJsonObject& reply);
    // The next request to `route` is answered with `reply` as it stands: any status, body
    // (leading blanks, not JSON, an error object) or delivery (held, never, hang-up).
    void enqueue(const QString& route, const FakeBackend::Reply& reply);
    // Scripted replies of `route` not used yet.
    int queued(const QString& route) const;

    // Every request to `route`, refused ones included, in arrival order.
    QList<FakeBackend::Request> requests(const QString& route) const;
    // Their bodies as JSON objects (an empty object for a body that is not one).
    QList<QJsonObject> bodies(const QString& route) const;

    // The Claude conversation `id` as the relay holds it: the messages received and the
    // replies given, in order. Empty when it holds none.
    QJsonArray conversation(const QString& id) const;
    // Loses every conversation, as a backend that restarted would.
    void forgetConversations();

    // The backend address of `route` ("backend/" + route).
    static QString mounted(const QString& route);

private:
    FakeBackend::Reply answer(const QString& route, const FakeBackend::Request& request);
    FakeBackend::Reply answerClaude(const FakeBackend::Request& request);
    FakeBackend::Reply next(const QString& route);

    FakeBackend& backend;
    QSet<QString> tokens;
    QHash<QString, std::deque<FakeBackend::Reply>> scripted;
    QHash<QString, QJsonArray> conversations;
};

// Signs `account` in against `backend` with the access token `token`: points the process's
// service addresses at the backend (loopbackServices), scripts the password grant and runs
// the sign-in on the event loop. False when it failed or took too long.
[[nodiscard]] bool signIn(FakeBackend& backend, IxoAccount& account,
                          const QString& token = FakeRelay::defaultToken);

} // namespace ixo::test

#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace ixo {

// A yes/no question waiting for the user's answer on the island. Copies are the same
// request: they share the id and one answer, so however many copies the island, the
// shared state and the requester hold, the waiting side hears exactly one answer.
// Main thread only.
class ConfirmationRequest {
public:
    // A new request with a fresh id. `resolve` receives the answer: true for yes.
    ConfirmationRequest(QString message, std::function<void(bool)> resolve);

    const QUuid& id() const { return requestId; }
    const QString& message() const { return text; }

    // Hands `yes` to the requester the first time it is called on any copy; later calls
    // do nothing. The requester's callback may destroy this very copy (it clears the shared
    // state's confirmation), so nothing of `this` is touched once the callback runs.
    void resolve(bool yes) const;
    // An answer has been given through some copy.
    bool isResolved() const { return answer->done; }

    // Requests are identified by id alone: a copy of a request is the same question, a new
    // request with the same words is not.
    friend bool operator==(const ConfirmationRequest& a, const ConfirmationRequest& b) {
        return a.requestId == b.requestId;
    }

private:
    struct Answer {
        std::function<void(bool)> callback;
        bool done = false;
    };

    QUuid requestId;
    QString text;
    std::shared_ptr<Answer> answer;
};

} // namespace ixo

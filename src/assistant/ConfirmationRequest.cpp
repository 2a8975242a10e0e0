#include "assistant/ConfirmationRequest.h"

#include <utility>

namespace ixo {

ConfirmationRequest::ConfirmationRequest(QString message, std::function<void(bool)> resolve)
    : requestId(QUuid::createUuid()), text(std::move(message)),
      answer(std::make_shared<Answer>(Answer{std::move(resolve), false})) {}

void ConfirmationRequest::resolve(bool yes) const {
    if (answer->done) return;
    answer->done = true;
    // Take the callback out first: a second resolve from inside it finds `done` set, and the
    // callback may destroy this copy, so the local keeps the callable alive while it runs.
    auto callback = std::exchange(answer->callback, nullptr);
    if (callback) callback(yes);
}

} // namespace ixo

#pragma once

#include <QCoroTask>
#include <QString>

namespace ixo {

// Updates the user's memory from a finished conversation. The controller starts it after
// every conversation with a transcript and waits for nothing; a failure changes nothing
// about the conversation.
class MemoryDistiller {
public:
    virtual ~MemoryDistiller() = default;
    // `transcript` is the conversation's text ("User: ...\nIxo: ..."), `model` the model
    // that judges what is worth keeping.
    virtual QCoro::Task<void> distill(QString transcript, QString model) = 0;
};

} // namespace ixo

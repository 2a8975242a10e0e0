#pragma once

#include "knowledge/MemoryDistiller.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ixo {

class FileMemoryStore;
class IxoAccount;

// The memory update after a conversation: asks a model (through ModelResponses) what to keep
// of the transcript and applies its answer to the memory, in this order: the new profile, the
// facts to remove, the new facts, one sentence about the conversation. Updates run one at a
// time in the order they were asked for, each reading the memory the one before left, so two
// conversations that end close together both land. A failure is logged and changes nothing.
// Main thread only.
class ModelMemoryDistiller : public MemoryDistiller {
public:
    // Transcripts shorter than this (after trimming) are not worth a request.
    static constexpr qsizetype minTranscript = 13;
    // Only the end of a longer transcript is sent.
    static constexpr qsizetype maxTranscript = 12000;
    static constexpr double timeoutSeconds = 60;
    // What the update asks for of the memory's block.
    static constexpr int blockFacts = 200;
    static constexpr int blockEpisodes = 3;

    // The model's answer.
    struct Update {
        QString profile;
        QStringList newFacts;
        QStringList removeFactIds;
        QString episode;
    };

    // Both must outlive the distiller; an update still running when it goes away changes
    // nothing after that.
    ModelMemoryDistiller(IxoAccount& account, FileMemoryStore& memory);
    ~ModelMemoryDistiller() override;

    // Ends once this update is applied, failed or skipped; never throws.
    QCoro::Task<void> distill(QString transcript, QString model) override;

    // The request body for `input` (the memory block and the transcript) and `model`.
    static QJsonObject body(const QString& model, const QString& input);
    // The six lines of the model's instructions.
    static QString instructions();
    // The answer text read strictly: every key present with its type. Throws
    // ModelResponses::APIError naming what is wrong.
    static Update decode(const QString& answer);

    // What a running update shares with the distiller.
    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace ixo

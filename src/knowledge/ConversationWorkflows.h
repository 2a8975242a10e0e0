#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace ixo {

// What a conversation needs of the teaching and workflow tools: they speak and leave notes
// through the open conversation, say when teaching starts or stops, read the transcript,
// and keep the conversation open while they record or write a workflow up. The controller
// sets the four callbacks when it is made. Main thread only.
class ConversationWorkflows {
public:
    struct TranscriptLine {
        QString role; // "user", "assistant", "result"
        QString text;
        QDateTime at;
    };

    virtual ~ConversationWorkflows() = default;

    // Words the voice model says to the user.
    std::function<void(const QString&)> say;
    // A note for the voice model that it does not read out.
    std::function<void(const QString&)> tellLive;
    // Teaching mode went on or off.
    std::function<void(bool)> teachingChanged;
    // The transcript lines changed at or after the given time.
    std::function<QList<TranscriptLine>(const QDateTime&)> transcriptSince;

    // A taught workflow is being recorded, or a recording is being written up: the
    // conversation does not end for idleness meanwhile.
    virtual bool isBusy() const = 0;
    // Once when a conversation ends: a recording that still runs is finished.
    virtual void sessionEnded() = 0;
};

} // namespace ixo

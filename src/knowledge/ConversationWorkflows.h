#pragma once

#include "accessibility/AXInfo.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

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

    // The teaching, workflow, routine and automation tools of the computer models: the result
    // text of a call, or none for a tool that is not one of them.
    virtual QCoro::Task<std::optional<QString>> handle(QString name, QJsonObject args) = 0;

    // ---- The teaching recorder ----
    // A taught workflow is being recorded now. Without a recorder nothing ever is.
    virtual bool isRecording() const { return false; }
    // Records one of the program's own steps ("clicked button “Send”"), with the control it
    // acted on when one is known. Without a recorder nothing is kept.
    virtual void noteIxo(const QString& text, const std::optional<AXInfo>& control) {
        Q_UNUSED(text);
        Q_UNUSED(control);
    }
    // During teaching, keeps the screen after one of the program's steps (base64 JPEG); the
    // recorder keeps at most one every 1.2 s.
    virtual void noteIxoScreen(const QByteArray& jpegBase64) { Q_UNUSED(jpegBase64); }
};

} // namespace ixo

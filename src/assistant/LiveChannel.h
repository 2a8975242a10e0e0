#pragma once

#include "base/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ixo {

// The conversation's live session as its parts see it: they send events on it and ask
// whether it is still there. The conversation implements it; tests record what is sent.
class LiveChannel {
public:
    virtual ~LiveChannel() = default;
    // Sends `event` while a session is open and not ending, else drops it. The event's
    // client id, empty when it was dropped.
    virtual QString send(const QJsonObject& event) = 0;
    // The same for an event already written as compact JSON text without an "event_id"
    // (LiveTransport::sendText()); `type` names it in the log. By default read back and
    // handed to send().
    virtual QString sendText(const QByteArray& text, const QString& type) {
        Q_UNUSED(type);
        const std::optional<QJsonObject> event = Json::parseObject(text);
        return event ? send(*event) : QString();
    }
    // A session is open and not ending.
    virtual bool isLive() const = 0;
};

} // namespace ixo

#pragma once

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
    // A session is open and not ending.
    virtual bool isLive() const = 0;
};

} // namespace ixo

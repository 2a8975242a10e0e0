#pragma once

#include "assistant/LiveChannel.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace ixo::test {

// A live session for the conversation's parts: writes down what they send while it is live,
// drops it otherwise, and numbers the events it takes ("event-1", ...).
class RecordingLiveChannel final : public LiveChannel {
public:
    QString send(const QJsonObject& event) override {
        if (!live) return {};
        if (onSend) onSend(event);
        sent.append(event);
        return QStringLiteral("event-") + QString::number(sent.size());
    }
    bool isLive() const override { return live; }

    // The types of the events sent, in order.
    QStringList types() const {
        QStringList out;
        for (const QJsonObject& e : sent)
            out.append(e.value(QStringLiteral("type")).toString());
        return out;
    }

    bool live = true;
    QList<QJsonObject> sent;
    // Called with every event before it is written down.
    std::function<void(const QJsonObject&)> onSend;
};

} // namespace ixo::test

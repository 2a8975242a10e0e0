#include "voice/LiveTransport.h"

#include "base/Json.h"
#include "base/Log.h"

namespace ixo {

QString LiveTransport::sendText(const QByteArray& text, const QString& type) {
    const std::optional<QJsonObject> event = Json::parseObject(text);
    if (!event) {
        Log::info(QStringLiteral("Dropped ") + type +
                  QStringLiteral(": its text is not a JSON object"));
        return {};
    }
    return send(*event);
}

} // namespace ixo

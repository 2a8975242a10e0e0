#include "voice/LiveTransport.h"

#include "base/Json.h"
#include "base/Log.h"

namespace ixo {

std::pair<QByteArray, QString> EventFraming::frame(QJsonObject event) {
    static const QString key = QStringLiteral("event_id");
    QString id;
    if (const auto own = Json::string(event, key)) {
        id = *own;
    } else {
        id = QStringLiteral("ixo_") + QString::number(++counter);
        event.insert(key, id);
    }
    return {Json::compact(event), id};
}

std::optional<std::pair<QByteArray, QString>> EventFraming::frameText(const QByteArray& text,
                                                                      const QString& type) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        Log::info(QStringLiteral("Dropped ") + type +
                  QStringLiteral(": its text is not a JSON object"));
        return std::nullopt;
    }
    // The id first, as frame() writes it among sorted keys.
    const QString id = QStringLiteral("ixo_") + QString::number(++counter);
    const QByteArray head = QByteArrayLiteral(R"({"event_id":")") + id.toLatin1() + '"';
    QByteArray framed;
    framed.reserve(head.size() + text.size() + 1);
    framed += head;
    if (text.size() > 2) framed += ',';
    framed.append(text.constData() + 1, text.size() - 1);
    return std::pair{framed, id};
}

QString EventFraming::typeForLog(const QJsonObject& event) {
    const auto type = Json::string(event, QStringLiteral("type"));
    return type && !type->isEmpty() ? *type : QStringLiteral("?");
}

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

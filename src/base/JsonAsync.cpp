#include "base/JsonAsync.h"

#include "base/Async.h"

namespace ixo::Json {

qsizetype lengthOf(const Text& text) {
    if (const QByteArray* bytes = std::get_if<QByteArray>(&text)) return bytes->size();
    return std::get<QString>(text).size();
}

Parsed parseNow(const Text& text) {
    Parsed parsed;
    const QByteArray bytes = std::holds_alternative<QByteArray>(text)
                                 ? std::get<QByteArray>(text)
                                 : std::get<QString>(text).toUtf8();
    parsed.bytes = bytes.size();
    parsed.document = QJsonDocument::fromJson(bytes, &parsed.error);
    return parsed;
}

QCoro::Task<Parsed> parse(Text text) {
    if (lengthOf(text) < offMainThreadFrom) co_return parseNow(text);
    std::function<Parsed()> job = [text = std::move(text)] { return parseNow(text); };
    QCoro::Task<Parsed> parsing = onPool<Parsed>(std::move(job));
    Parsed parsed = co_await std::move(parsing);
    co_return parsed;
}

} // namespace ixo::Json

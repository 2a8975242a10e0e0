#include "knowledge/ModelResponses.h"

#include "account/IxoAccount.h"
#include "base/Json.h"
#include "base/JsonAsync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace ixo::ModelResponses {

APIError::APIError(QString message)
    : std::runtime_error(message.toStdString()), message(std::move(message)) {}

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The "message" of an error object, when it is a text.
std::optional<QString> errorMessage(const QJsonValue& error) {
    if (!error.isObject()) return std::nullopt;
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (!message.isString()) return std::nullopt;
    return message.toString();
}

} // namespace

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QJsonObject structuredBody(const QString& model, const QString& instructions,
                           const QJsonValue& input, const QString& effort,
                           const QString& formatName, const QJsonObject& schema) {
    return {
        {QStringLiteral("model"), model},
        {QStringLiteral("instructions"), instructions},
        {QStringLiteral("input"), input},
        {QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), effort}}},
        {QStringLiteral("text"),
         QJsonObject{{QStringLiteral("format"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                                  {QStringLiteral("name"), formatName},
                                  {QStringLiteral("strict"), true},
                                  {QStringLiteral("schema"), schema}}}}},
    };
}

QCoro::Task<QJsonObject> create(IxoAccount& account, QJsonObject body, double timeoutSeconds) {
    const QByteArray bytes = Json::compact(body);
    const QByteArray method = "POST";
    const QString route = path;
    const QList<QPair<QByteArray, QByteArray>> noHeaders;
    QCoro::Task<IxoAccount::Response> sending =
        account.request(method, route, bytes, timeoutSeconds, noHeaders, maxReplyBytes);
    const IxoAccount::Response response = co_await std::move(sending);
    const bool success = response.status >= 200 && response.status <= 299;

    const QByteArray& data = response.data;
    qsizetype start = 0;
    while (start < data.size() && blank(data[start]))
        ++start;
    Json::Text text = data.mid(start);
    QCoro::Task<Json::Parsed> parsing = Json::parse(std::move(text));
    const Json::Parsed read = co_await std::move(parsing);
    const QJsonParseError& parsed = read.error;
    const QJsonDocument& document = read.document;
    const bool isObject = read.isObject();

    // A failed status is never taken for an answer, whatever its body holds.
    if (!success) {
        const auto message = isObject
                                 ? errorMessage(document.object().value(QStringLiteral("error")))
                                 : std::nullopt;
        throw APIError(message.value_or(QStringLiteral("API error (HTTP ") +
                                        QString::number(response.status) + QLatin1Char(')')));
    }
    if (parsed.error != QJsonParseError::NoError)
        throw APIError(QStringLiteral("Unreadable response: ") + parsed.errorString());
    if (!document.isObject()) throw APIError(QStringLiteral("Unreadable response"));

    QJsonObject reply = document.object();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (error.isObject()) throw APIError(errorMessage(error).value_or(QStringLiteral("API error")));
    co_return reply;
}

std::optional<QString> textOf(const QJsonObject& reply) {
    std::optional<QString> last;
    const QJsonValue output = reply.value(QStringLiteral("output"));
    if (!output.isArray()) return last;
    for (const QJsonValue& item : output.toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject object = item.toObject();
        if (object.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("message"))) continue;
        const QJsonValue content = object.value(QStringLiteral("content"));
        if (!content.isArray()) continue;
        const QJsonArray parts = content.toArray();
        // A list with anything but objects in it is no list of parts.
        if (!std::all_of(parts.begin(), parts.end(),
                         [](const QJsonValue& part) { return part.isObject(); }))
            continue;
        for (const QJsonValue& part : parts) {
            const QJsonValue text = part.toObject().value(QStringLiteral("text"));
            if (text.isString()) last = text.toString();
        }
    }
    return last;
}

QCoro::Task<QString> responseText(IxoAccount& account, QJsonObject body, double timeoutSeconds) {
    QCoro::Task<QJsonObject> asking = create(account, std::move(body), timeoutSeconds);
    const QJsonObject reply = co_await std::move(asking);
    std::optional<QString> text = textOf(reply);
    if (!text) throw APIError(QStringLiteral("No text in response"));
    QString answer = *text;
    co_return answer;
}

} // namespace ixo::ModelResponses

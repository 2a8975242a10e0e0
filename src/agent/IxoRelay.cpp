#include "agent/IxoRelay.h"

#include "account/IxoAccount.h"
#include "base/Async.h"
#include "base/Http.h"
#include "base/JsonAsync.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>
#include <utility>

namespace ixo {

IxoRelay::APIError::APIError(QString message, std::optional<QString> code)
    : std::runtime_error(message.toStdString()), message(std::move(message)),
      code(std::move(code)) {}

IxoRelay::IxoRelay(IxoAccount& account) : account(&account) {}

IxoRelay::IxoRelay(Responder responder) : responder(std::move(responder)) {}

namespace {

QString status(int code) {
    return QString::number(code);
}

} // namespace

QCoro::Task<QJsonObject> IxoRelay::post(QString path, QJsonObject body, Headers headers,
                                        double timeout, CancellationToken cancel) {
    if (responder) {
        // Held to the same time-out and stop as a post over the network.
        std::function<QCoro::Task<QJsonObject>(CancellationToken)> answering =
            [answer = responder, path = std::move(path), body = std::move(body),
             headers = std::move(headers)](CancellationToken) {
                return answer(path, body, headers);
            };
        const Clock::Duration limit = seconds(timeout);
        std::optional<QJsonObject> reply =
            co_await withTimeout<QJsonObject>(limit, answering, cancel);
        if (reply) co_return std::move(*reply);
        if (cancel.isCancelled())
            throw TransportError(QNetworkReply::OperationCanceledError,
                                 QStringLiteral("The request was cancelled."));
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }
    // A request with a long history runs to megabytes: written on a pool thread, as the
    // reply is read, while the event loop goes on.
    std::function<QByteArray()> writing = [body = std::move(body)] {
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    };
    const QByteArray bytes = co_await onPool<QByteArray>(std::move(writing));
    const QByteArray method = "POST";
    auto response =
        co_await account->request(method, path, bytes, timeout, headers, maxReplyBytes, cancel);
    // Vendors and proxies sometimes lead with blank lines.
    qsizetype start = 0;
    const QByteArray& data = response.data;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\t' ||
                                   data[start] == '\n' || data[start] == '\r'))
        ++start;
    Json::Text text = data.mid(start);
    QCoro::Task<Json::Parsed> parsing = Json::parse(std::move(text));
    const Json::Parsed parsed = co_await std::move(parsing);
    const QJsonDocument& document = parsed.document;
    if (!parsed.isObject())
        throw APIError(QStringLiteral("Unreadable reply from the model (HTTP ") +
                       status(response.status) + QStringLiteral(")"));
    QJsonObject reply = document.object();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        const QJsonValue message = object.value(QStringLiteral("message"));
        const QJsonValue code = object.value(QStringLiteral("code"));
        throw APIError(message.isString()
                           ? message.toString()
                           : QStringLiteral("The model's API answered ") + status(response.status),
                       code.isString() ? std::optional<QString>(code.toString()) : std::nullopt);
    }
    co_return reply;
}

QJsonObject IxoRelay::arguments(const QJsonValue& value) {
    if (value.isObject()) return value.toObject();
    if (!value.isString()) return {};
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

std::optional<double> IxoRelay::number(const QJsonValue& value) {
    double n = 0;
    if (value.isDouble()) {
        n = value.toDouble();
    } else if (value.isBool()) {
        n = value.toBool() ? 1.0 : 0.0;
    } else if (value.isString()) {
        const QString text = value.toString();
        // Wholly a number: no blanks around it either.
        if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return std::nullopt;
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        n = c.toDouble(text, &ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(n)) return std::nullopt;
    return n;
}

QString IxoRelay::json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace ixo

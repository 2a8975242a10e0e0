#pragma once

#include "base/Cancellation.h"
#include "base/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;

namespace ixo {

// A request failed below HTTP: no connection, a time-out, a cancellation, TLS. Callers
// that must tell the user see `what()`; `code` tells the cases apart.
class TransportError : public std::runtime_error {
public:
    TransportError(QNetworkReply::NetworkError code, const QString& text)
        : std::runtime_error(text.toStdString()), code(code) {}
    QNetworkReply::NetworkError code;
    bool timedOut() const { return code == QNetworkReply::TimeoutError; }
};

// The program's one way to make an HTTP request: every call has a time-out on Clock (so
// tests run it on virtual time) and can be cancelled.
namespace Http {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    // In order; a later field of the same name replaces an earlier one.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    Clock::Duration timeout = seconds(30);

    // Sets a header, replacing any field of the same name (names compare case-insensitively).
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct Reply {
    int status = 0; // 0 when the reply was not HTTP
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// Sends the request and waits for the whole reply. A reply with any HTTP status is a
// Reply; a failure below HTTP, the time-out and cancellation throw TransportError.
QCoro::Task<Reply> send(Request request, CancellationToken token = {});

// Sends the request and writes the body into `into` as it arrives, so a large file never sits
// in memory; the Reply's body stays empty. A body longer than `maxBytes`, or one that `into`
// will not take, ends the request with a TransportError (QNetworkReply::UnknownContentError)
// that says so. Otherwise as send().
QCoro::Task<Reply> download(Request request, QIODevice& into, qint64 maxBytes,
                            CancellationToken token = {});

// The shared network access of the main thread.
QNetworkAccessManager& network();

} // namespace Http
} // namespace ixo

#pragma once

#include "base/Cancellation.h"
#include "base/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <optional>
#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;

namespace ixo {

// A request failed below HTTP: no connection, a time-out, a cancellation, TLS, a reply too
// long to accept. `what()` is a sentence a person can read (see sentence()); `detail` is what
// the network layer said, for the log; `code` tells the cases apart.
class TransportError : public std::runtime_error {
public:
    // what() is `shown` when given, else the sentence for `code`.
    TransportError(QNetworkReply::NetworkError code, const QString& detail, bool tooLarge = false,
                   const std::optional<QString>& shown = std::nullopt);
    QNetworkReply::NetworkError code;
    QString detail;
    bool timedOut() const { return code == QNetworkReply::TimeoutError; }
    bool cancelled() const { return code == QNetworkReply::OperationCanceledError; }
    // The reply was longer than its request accepts (Http::Request::maxBytes).
    bool tooLarge() const { return overLimit; }

    // What a person reads for a failure of `code`. Every request of the program goes to Ixo's
    // own servers, so the sentences name Ixo.
    static QString sentence(QNetworkReply::NetworkError code);

private:
    bool overLimit = false;
};

// The program's one way to make an HTTP request: every call has a time-out on Clock (so
// tests run it on virtual time) and can be cancelled.
namespace Http {

// The reply body a request accepts unless it says otherwise: enough for any small JSON reply.
inline constexpr qint64 defaultMaxBytes = 1024 * 1024;

// What a reply over its limit ends with (TransportError::what()).
inline const QString replyTooLarge =
    QStringLiteral("The server sent a reply larger than Ixo accepts.");
// What a failed connection ends with (TransportError::what()), as the account says too.
inline const QString unreachable =
    QStringLiteral("Couldn't reach Ixo. Check your internet connection.");
inline const QString tooSlow =
    QStringLiteral("Ixo's server took too long to answer. Try again in a moment.");
inline const QString cancelled = QStringLiteral("The request was stopped.");

struct Request {
    QByteArray method = "GET";
    QUrl url;
    // In order; a later field of the same name replaces an earlier one.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    Clock::Duration timeout = seconds(30);
    // The longest reply body accepted, in bytes; each route sets what it can legitimately
    // carry. A longer one ends the request as soon as it shows: see send().
    qint64 maxBytes = defaultMaxBytes;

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
//
// The body is read as it arrives and never held beyond `request.maxBytes`: a reply whose
// Content-Length is larger is given up as soon as its head arrives, and one without (chunked,
// endless) once the bytes received pass the limit. Either ends the request with a
// TransportError (QNetworkReply::UnknownContentError, tooLarge()) whose text is a sentence for
// the user; the log gets the address and the sizes.
QCoro::Task<Reply> send(Request request, CancellationToken token = {});

// Sends the request and writes the body into `into` as it arrives, so a large file never sits
// in memory; the Reply's body stays empty. A body longer than `maxBytes` (which replaces
// `request.maxBytes`) ends the request as send() does; one that `into` will not take ends it
// with a TransportError (QNetworkReply::UnknownContentError) that says so. Otherwise as send().
QCoro::Task<Reply> download(Request request, QIODevice& into, qint64 maxBytes,
                            CancellationToken token = {});

// The shared network access of the main thread.
QNetworkAccessManager& network();

} // namespace Http
} // namespace ixo

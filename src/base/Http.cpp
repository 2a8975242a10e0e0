#include "base/Http.h"

#include "base/Async.h"
#include "base/Log.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>

namespace ixo {

TransportError::TransportError(QNetworkReply::NetworkError code, const QString& detail,
                               bool tooLarge, const std::optional<QString>& shown)
    : std::runtime_error((shown      ? *shown
                          : tooLarge ? Http::replyTooLarge
                                     : sentence(code))
                             .toStdString()),
      code(code), detail(detail), overLimit(tooLarge) {}

QString TransportError::sentence(QNetworkReply::NetworkError code) {
    switch (code) {
    case QNetworkReply::TimeoutError:
        return Http::tooSlow;
    case QNetworkReply::OperationCanceledError:
        return Http::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral(
            "Couldn't make a secure connection to Ixo. Check the computer's date and time.");
    default:
        return Http::unreachable;
    }
}

} // namespace ixo

namespace ixo::Http {

void Request::setHeader(const QByteArray& name, const QByteArray& value) {
    headers.removeIf(
        [&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QNetworkAccessManager& network() {
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager(QCoreApplication::instance());
        // Time-outs are ours (on Clock), not the manager's.
        m->setTransferTimeout(0);
        return m;
    }();
    return *manager;
}

namespace {

// The address for the log: no user, query or fragment, which may carry what the user typed.
QString forLog(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}

// One request, its body kept whole in the Reply or, with `into`, written there as it arrives;
// either way at most `request.maxBytes` of it.
QCoro::Task<Reply> exchange(Request request, QIODevice* into, CancellationToken token) {
    const qint64 limit = std::max<qint64>(request.maxBytes, 0);
    QNetworkRequest netRequest(request.url);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    QNetworkReply* reply =
        request.body ? network().sendCustomRequest(netRequest, request.method, *request.body)
                     : network().sendCustomRequest(netRequest, request.method);
    // The reply is ours to delete, whatever way this coroutine ends.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    // The network thread stops reading once this much waits for us, so a sender faster than
    // the main thread cannot pile the body up in memory before the limit is seen.
    reply->setReadBufferSize(std::clamp<qint64>(limit + 1, 64 * 1024, 1024 * 1024));

    // The reply's own signal, the time-out on Clock and the caller's token all end the wait;
    // the last two by aborting the reply, which finishes it.
    Completion finished;
    const auto onFinished = QObject::connect(reply, &QNetworkReply::finished, reply,
                                             [finished]() mutable { finished.complete(); });
    bool timedOut = false;
    const auto timer = Clock::instance().schedule(request.timeout, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    auto onCancel = token.onCancel([reply] { reply->abort(); });

    // The body as it comes: kept or written, and the request given up once it is too long or
    // cannot be written. Giving up aborts the reply, which may finish this coroutine at once:
    // nothing is touched after the abort.
    QByteArray body;
    qint64 received = 0;
    std::optional<QString> failure;
    bool tooLarge = false;
    const auto giveUp = [&](const QString& why, bool overLimit) {
        failure = why;
        tooLarge = overLimit;
        reply->abort();
    };
    const auto refuseLength = [&](const QString& detail) {
        Log::info(QStringLiteral("HTTP reply from %1 refused: %2, over its limit of %3 bytes")
                      .arg(forLog(request.url), detail, QString::number(limit)));
        giveUp(replyTooLarge, true);
    };
    const auto drain = [&] {
        if (failure) return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > limit)
            return refuseLength(QStringLiteral("%1 bytes received").arg(received));
        if (!into) {
            body.append(chunk);
        } else if (into->write(chunk) != chunk.size()) {
            giveUp(QStringLiteral("The download couldn't be written: ") + into->errorString(),
                   false);
        }
    };
    // A declared length over the limit is refused before any of the body is read.
    const auto checkLength = [&] {
        if (failure) return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 declared = length.toLongLong(&ok);
        if (ok && declared > limit) refuseLength(QStringLiteral("Content-Length %1").arg(declared));
    };
    const auto onHead =
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkLength);
    const auto onData = QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    if (!reply->isFinished()) co_await finished;
    Clock::instance().cancel(timer);
    onCancel.reset();
    QObject::disconnect(onFinished);
    QObject::disconnect(onHead);
    QObject::disconnect(onData);

    if (timedOut) {
        Log::info(QStringLiteral("HTTP request to %1 timed out after %2 s")
                      .arg(forLog(request.url))
                      .arg(std::chrono::duration<double>(request.timeout).count()));
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    }
    if (token.isCancelled())
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("The request was cancelled."));
    checkLength();
    drain();
    if (failure)
        throw TransportError(QNetworkReply::UnknownContentError, *failure, tooLarge, *failure);

    Reply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    result.body = std::move(body);
    for (const auto& field : reply->rawHeaderPairs())
        result.headers.append(field);
    // An HTTP error status is a reply; only failures without a status are transport errors.
    if (reply->error() != QNetworkReply::NoError && result.status == 0) {
        // Qt's text may quote the whole address, query and all.
        const char* name =
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(reply->error()));
        Log::info(QStringLiteral("HTTP request to %1 failed (%2): ")
                      .arg(forLog(request.url), QString::fromLatin1(name ? name : "?")),
                  Log::Private(reply->errorString()));
        throw TransportError(reply->error(), reply->errorString());
    }
    co_return result;
}

} // namespace

QCoro::Task<Reply> send(Request request, CancellationToken token) {
    return exchange(std::move(request), nullptr, std::move(token));
}

QCoro::Task<Reply> download(Request request, QIODevice& into, qint64 maxBytes,
                            CancellationToken token) {
    request.maxBytes = maxBytes;
    return exchange(std::move(request), &into, std::move(token));
}

} // namespace ixo::Http

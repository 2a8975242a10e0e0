#include "base/Http.h"

#include "base/Async.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QPointer>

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

// One request, its body kept whole in the Reply or, with `into`, written there as it arrives
// (at most `maxBytes` of it).
QCoro::Task<Reply> exchange(Request request, QIODevice* into, qint64 maxBytes,
                            CancellationToken token) {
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

    // A streamed body: written as it comes, and the request given up once it is too long or
    // cannot be written.
    qint64 written = 0;
    std::optional<QString> streamFailure;
    const auto drain = [&] {
        if (!into || streamFailure) return;
        const QByteArray chunk = reply->readAll();
        written += chunk.size();
        if (written > maxBytes)
            streamFailure = QStringLiteral("The download is larger than %1 bytes.").arg(maxBytes);
        else if (into->write(chunk) != chunk.size())
            streamFailure =
                QStringLiteral("The download couldn't be written: ") + into->errorString();
        if (streamFailure) reply->abort();
    };
    QMetaObject::Connection onData;
    if (into) onData = QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    if (!reply->isFinished()) co_await finished;
    Clock::instance().cancel(timer);
    onCancel.reset();
    QObject::disconnect(onFinished);
    QObject::disconnect(onData);

    if (timedOut)
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (token.isCancelled())
        throw TransportError(QNetworkReply::OperationCanceledError,
                             QStringLiteral("The request was cancelled."));
    drain();
    if (streamFailure) throw TransportError(QNetworkReply::UnknownContentError, *streamFailure);

    Reply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    if (!into) result.body = reply->readAll();
    for (const auto& field : reply->rawHeaderPairs())
        result.headers.append(field);
    // An HTTP error status is a reply; only failures without a status are transport errors.
    if (reply->error() != QNetworkReply::NoError && result.status == 0)
        throw TransportError(reply->error(), reply->errorString());
    co_return result;
}

} // namespace

QCoro::Task<Reply> send(Request request, CancellationToken token) {
    return exchange(std::move(request), nullptr, 0, std::move(token));
}

QCoro::Task<Reply> download(Request request, QIODevice& into, qint64 maxBytes,
                            CancellationToken token) {
    return exchange(std::move(request), &into, maxBytes, std::move(token));
}

} // namespace ixo::Http

#include "account/IxoService.h"

#include "base/Log.h"
#include "settings/Settings.h"

#include <QHostAddress>

#include <optional>

namespace ixo {

namespace {

// Base addresses end in "/" so that relative paths resolve below them.
QUrl asBase(QUrl url) {
    if (!url.path().endsWith(QLatin1Char('/'))) url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

std::optional<QUrl> override(const QSettings& defaults, const QString& key) {
    if (!defaults.contains(key)) return std::nullopt;
    const QVariant value = defaults.value(key);
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (value.typeId() != QMetaType::QString || !IxoService::isSafeServiceAddress(url)) {
        Log::info(QStringLiteral("Ignoring the \"") + key +
                  QStringLiteral("\" setting: it must be an https address (or http to this "
                                 "computer); using the built-in address"));
        return std::nullopt;
    }
    return asBase(url);
}

std::optional<ServiceAddresses> chosen;

} // namespace

ServiceAddresses ServiceAddresses::builtIn() {
    return {asBase(QUrl(QStringLiteral(IXO_BACKEND_URL))),
            asBase(QUrl(QStringLiteral(IXO_AUTH_URL))), asBase(QUrl(QStringLiteral(IXO_REST_URL))),
            asBase(QUrl(QStringLiteral(IXO_SITE_URL))), QStringLiteral(IXO_PUBLISHABLE_KEY)};
}

ServiceAddresses ServiceAddresses::fromDefaults(const QSettings& defaults) {
    ServiceAddresses a = builtIn();
    if (auto url = override(defaults, QStringLiteral("ixoServer"))) a.server = *url;
    if (auto url = override(defaults, QStringLiteral("ixoAuth"))) a.auth = *url;
    if (auto url = override(defaults, QStringLiteral("ixoRest"))) a.rest = *url;
    if (auto url = override(defaults, QStringLiteral("ixoSite"))) a.site = *url;
    const QVariant key = defaults.value(QStringLiteral("ixoAuthKey"));
    if (key.typeId() == QMetaType::QString && !key.toString().isEmpty())
        a.publishableKey = key.toString();
    return a;
}

namespace IxoService {

const ServiceAddresses& current() {
    if (!chosen) chosen = ServiceAddresses::fromDefaults(*Settings::openStandardStore());
    return *chosen;
}

void use(const ServiceAddresses& addresses) {
    chosen = addresses;
    chosen->server = asBase(chosen->server);
    chosen->auth = asBase(chosen->auth);
    chosen->rest = asBase(chosen->rest);
    chosen->site = asBase(chosen->site);
}

QUrl server() {
    return current().server;
}
QUrl auth() {
    return current().auth;
}
QUrl rest() {
    return current().rest;
}
QUrl site() {
    return current().site;
}
QString publishableKey() {
    return current().publishableKey;
}

QUrl endpoint(const QString& path) {
    QUrl url = server();
    // Tolerant, so a segment the caller percent-encoded stays one segment.
    url.setPath(url.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    return url;
}

QUrl socket(const QString& path) {
    QUrl url = endpoint(path);
    url.setScheme(url.scheme() == QLatin1String("http") ? QStringLiteral("ws")
                                                        : QStringLiteral("wss"));
    return url;
}

QUrl attach(const QString& sessionId) {
    // The id comes from the backend: encoded, so it can only ever name one path segment.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
    return socket(QStringLiteral("v1/live/sessions/") + segment + QStringLiteral("/attach"));
}

bool isSafeServiceAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

} // namespace IxoService
} // namespace ixo

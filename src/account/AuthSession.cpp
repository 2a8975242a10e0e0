#include "account/AuthSession.h"

#include "base/Json.h"

#include <QJsonObject>

#include <cmath>

namespace ixo {

namespace {
// 2001-01-01T00:00:00Z in Unix seconds: the epoch of the stored expiry.
constexpr double referenceEpoch = 978307200.0;
} // namespace

QByteArray AuthSession::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("accessToken"), accessToken);
    o.insert(QStringLiteral("refreshToken"), refreshToken);
    o.insert(QStringLiteral("expiresAt"),
             double(expiresAt.toMSecsSinceEpoch()) / 1000.0 - referenceEpoch);
    o.insert(QStringLiteral("userID"), userID);
    o.insert(QStringLiteral("email"), email);
    return Json::compact(o);
}

std::optional<AuthSession> AuthSession::fromJson(const QByteArray& json) {
    const auto o = Json::parseObject(json);
    if (!o) return std::nullopt;
    const auto access = Json::string(*o, QStringLiteral("accessToken"));
    const auto refresh = Json::string(*o, QStringLiteral("refreshToken"));
    const auto expires = Json::number(*o, QStringLiteral("expiresAt"));
    const auto user = Json::string(*o, QStringLiteral("userID"));
    const auto email = Json::string(*o, QStringLiteral("email"));
    if (!access || !refresh || !expires || !user || !email) return std::nullopt;
    const double unixSeconds = *expires + referenceEpoch;
    if (std::abs(unixSeconds) > 1e13) return std::nullopt;
    return AuthSession{
        *access, *refresh,
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixSeconds * 1000.0)), Qt::UTC), *user,
        *email};
}

} // namespace ixo

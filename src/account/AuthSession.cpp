#include "account/AuthSession.h"

#include "base/Clock.h"
#include "base/Json.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {
// 2001-01-01T00:00:00Z in Unix seconds: the epoch of the stored expiry.
constexpr double referenceEpoch = 978307200.0;
} // namespace

std::optional<QDateTime> AuthSession::expiryIn(double inSeconds, const QDateTime& now) {
    // Checked before anything converts it: 1e300 seconds is no date, and as a count of
    // milliseconds it does not fit any integer.
    if (!std::isfinite(inSeconds)) return std::nullopt;
    const double bounded = std::clamp(inSeconds, 0.0, longestExpiry);
    return now.toUTC().addMSecs(qint64(std::llround(bounded * 1000.0)));
}

std::optional<QDateTime> AuthSession::expiryAt(double unixSeconds, const QDateTime& now) {
    if (!std::isfinite(unixSeconds)) return std::nullopt;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    return expiryIn(unixSeconds - nowSeconds, now);
}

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
    if (!access || !refresh || !user || !email) return std::nullopt;
    // An odd date costs a refresh, not the session: signing the user out over it would be
    // worse than asking the service once more.
    const QDateTime now = Clock::now().toUTC();
    QDateTime expiresAt = now;
    const double latest = double(now.toMSecsSinceEpoch()) / 1000.0 + longestExpiry;
    if (expires && std::isfinite(*expires) && *expires >= 0 && *expires + referenceEpoch <= latest)
        expiresAt = QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround((*expires + referenceEpoch) * 1000.0)), Qt::UTC);
    return AuthSession{*access, *refresh, expiresAt, *user, *email};
}

} // namespace ixo

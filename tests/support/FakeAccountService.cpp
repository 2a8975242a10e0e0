#include "support/FakeAccountService.h"

#include "support/SignedIn.h"

#include <QJsonArray>

namespace ixo::test {

namespace {

using Reply = FakeBackend::Reply;

Reply errorReply(int status, const QString& message) {
    return Reply::json(status, QJsonObject{{QStringLiteral("error"),
                                            QJsonObject{{QStringLiteral("message"), message}}}});
}

QString field(const FakeBackend::Request& request, const QString& name) {
    return request.json ? request.json->value(name).toString() : QString();
}

} // namespace

FakeAccountService::FakeAccountService(FakeBackend& backend, const QString& server)
    : backend(backend), server(server) {
    backend.on("POST", QStringLiteral("auth/v1/signup"),
               [this](const FakeBackend::Request& r) { return signUp(r); });
    backend.on("POST", QStringLiteral("auth/v1/token?grant_type=refresh_token"),
               [this](const FakeBackend::Request& r) { return refresh(r); });
    backend.on("POST", QStringLiteral("auth/v1/logout"),
               [this](const FakeBackend::Request& r) { return logOut(r); });
    backend.on("POST", server + QStringLiteral("v1/responses"),
               [this](const FakeBackend::Request& r) { return respond(r); });
    backend.onWebSocket(server + QStringLiteral("v1/live/sessions"), {},
                        [this](const FakeBackend::Request& r) -> std::optional<Reply> {
                            std::optional<Reply> refusal;
                            if (!bearsAccessToken(r))
                                refusal = errorReply(401, QStringLiteral("Invalid token"));
                            else if (script.refuseIssuedSocket)
                                refusal = errorReply(403, QStringLiteral("Forbidden"));
                            if (refusal && script.keepRefusedSocketsAlive)
                                refusal = refusal->keptAlive();
                            return refusal;
                        });
}

::testing::AssertionResult FakeAccountService::writeOverrides(const QString& settingsFile) const {
    return writeBackendSettings(
        settingsFile, backend, backend.url(server),
        {{QStringLiteral("ixoAuthKey"), QStringLiteral("test-publishable-key")}});
}

bool FakeAccountService::bearsAccessToken(const FakeBackend::Request& request) const {
    return !access.isEmpty() && request.header("Authorization") == "Bearer " + access.toUtf8();
}

// The session both sign-up and a refresh answer with: the tokens issued last.
Reply FakeAccountService::sessionReply() const {
    return Reply::json(
        200, QJsonObject{{QStringLiteral("access_token"), access},
                         {QStringLiteral("refresh_token"), refreshToken},
                         {QStringLiteral("token_type"), QStringLiteral("bearer")},
                         {QStringLiteral("expires_in"), 3600},
                         {QStringLiteral("user"),
                          QJsonObject{{QStringLiteral("id"), QStringLiteral("user-smoke")},
                                      {QStringLiteral("email"), email}}}});
}

Reply FakeAccountService::signUp(const FakeBackend::Request& request) {
    if (script.refuseSignUp)
        return Reply::json(
            422, QJsonObject{{QStringLiteral("code"), 422},
                             {QStringLiteral("error_code"), QStringLiteral("user_already_exists")},
                             {QStringLiteral("msg"), QStringLiteral("User already registered")}});
    email = field(request, QStringLiteral("email"));
    ++issued;
    access = QStringLiteral("access-%1").arg(issued);
    refreshToken = QStringLiteral("refresh-%1").arg(issued);
    return sessionReply();
}

Reply FakeAccountService::refresh(const FakeBackend::Request& request) {
    if (refreshToken.isEmpty() || field(request, QStringLiteral("refresh_token")) != refreshToken)
        return Reply::json(
            400,
            QJsonObject{{QStringLiteral("error_code"), QStringLiteral("refresh_token_not_found")},
                        {QStringLiteral("msg"), QStringLiteral("Invalid Refresh Token")}});
    ++issued;
    if (!script.sameTokenOnRefresh) access = QStringLiteral("access-%1").arg(issued);
    refreshToken = QStringLiteral("refresh-%1").arg(issued);
    return sessionReply();
}

Reply FakeAccountService::logOut(const FakeBackend::Request& request) {
    if (!bearsAccessToken(request)) return errorReply(401, QStringLiteral("Invalid token"));
    access.clear();
    refreshToken.clear();
    return Reply::empty(204);
}

Reply FakeAccountService::respond(const FakeBackend::Request& request) const {
    if (!bearsAccessToken(request)) return errorReply(401, QStringLiteral("Invalid token"));
    switch (script.responses) {
    case Responses::ErrorObject:
        return errorReply(200, QStringLiteral("The model is overloaded"));
    case Responses::NotJson:
        return Reply::text(200, "<html><body>Bad gateway</body></html>", "text/html");
    case Responses::Bare:
        return Reply::json(200, QJsonObject());
    case Responses::Never:
        return Reply::never();
    case Responses::Answer:
        break;
    }
    const QJsonValue asked =
        request.json ? request.json->value(QStringLiteral("service_tier")) : QJsonValue();
    QString tier = script.unaskedTier;
    if (asked == QJsonValue(QStringLiteral("priority")))
        tier = QStringLiteral("priority");
    else if (asked == QJsonValue(QStringLiteral("ultrafast")))
        tier = field(request, QStringLiteral("model")) == QLatin1String("gpt-6.1-sol")
                   ? QStringLiteral("ultrafast")
                   : QStringLiteral("priority");
    else if (asked.isString())
        tier = QStringLiteral("default");
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("output_text")},
                           {QStringLiteral("text"), script.text}};
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("message")},
                              {QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), QJsonArray{text}}};
    return Reply::json(200, QJsonObject{{QStringLiteral("id"), QStringLiteral("resp_1")},
                                        {QStringLiteral("output"), QJsonArray{message}},
                                        {QStringLiteral("service_tier"), tier}});
}

} // namespace ixo::test

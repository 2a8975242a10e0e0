#include "support/FakeRelay.h"

#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "support/EventLoop.h"
#include "support/TestServices.h"

#include <QCoroTask>
#include <QJsonDocument>

#include <memory>

namespace ixo::test {

namespace {

using Reply = FakeBackend::Reply;

Reply errorReply(int status, const QString& message, const QString& code) {
    return Reply::json(status,
                       {{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message},
                                                              {QStringLiteral("code"), code}}}});
}

// What the relay's client reads as a success: a 2xx JSON object without an error object.
std::optional<QJsonObject> success(const Reply& reply) {
    if (reply.status < 200 || reply.status > 299) return std::nullopt;
    if (reply.delivery == Reply::Delivery::Never || reply.delivery == Reply::Delivery::HangUp)
        return std::nullopt;
    qsizetype start = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (start < reply.body.size() && blank(reply.body[start]))
        ++start;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body.mid(start), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("error")).isObject()) return std::nullopt;
    return object;
}

} // namespace

FakeRelay::FakeRelay(FakeBackend& backend) : backend(backend), tokens{defaultToken} {
    for (const QString& route : {openAI, claude, gemini}) {
        backend.on("POST", mounted(route), [this, route](const FakeBackend::Request& request) {
            return answer(route, request);
        });
    }
}

QString FakeRelay::mounted(const QString& route) {
    return QStringLiteral("backend/") + route;
}

void FakeRelay::accept(const QString& token) {
    tokens.insert(token);
}

void FakeRelay::enqueue(const QString& route, const QJsonObject& reply) {
    enqueue(route, Reply::json(200, reply));
}

void FakeRelay::enqueue(const QString& route, const FakeBackend::Reply& reply) {
    scripted[route].push_back(reply);
}

int FakeRelay::queued(const QString& route) const {
    const auto it = scripted.constFind(route);
    return it == scripted.constEnd() ? 0 : int(it->size());
}

QList<FakeBackend::Request> FakeRelay::requests(const QString& route) const {
    return backend.requestsTo(mounted(route));
}

QList<QJsonObject> FakeRelay::bodies(const QString& route) const {
    QList<QJsonObject> list;
    for (const FakeBackend::Request& request : requests(route))
        list.append(request.json.value_or(QJsonObject()));
    return list;
}

QJsonArray FakeRelay::conversation(const QString& id) const {
    return conversations.value(id);
}

void FakeRelay::forgetConversations() {
    conversations.clear();
}

FakeBackend::Reply FakeRelay::answer(const QString& route, const FakeBackend::Request& request) {
    const QByteArray authorization = request.header("authorization");
    const QByteArray scheme = "Bearer ";
    if (!request.hasHeader("authorization") || !authorization.startsWith(scheme) ||
        !tokens.contains(QString::fromUtf8(authorization.mid(scheme.size()))))
        return errorReply(401, QStringLiteral("Not signed in"), QStringLiteral("unauthorized"));
    if (route == claude) return answerClaude(request);
    return next(route);
}

FakeBackend::Reply FakeRelay::answerClaude(const FakeBackend::Request& request) {
    const QString id = QString::fromUtf8(request.header("x-ixo-conversation"));
    const QByteArray continuesText = request.header("x-ixo-continues");
    bool numeric = false;
    const int continues = continuesText.toInt(&numeric);
    if (id.isEmpty() || !numeric || continues < 0)
        return errorReply(400, QStringLiteral("Missing or malformed conversation headers"),
                          QStringLiteral("invalid_request"));
    if (!request.json || !request.json->value(QStringLiteral("messages")).isArray())
        return errorReply(400, QStringLiteral("The request holds no messages"),
                          QStringLiteral("invalid_request"));
    const auto held = conversations.constFind(id);
    if (continues != 0 && (held == conversations.constEnd() || held->size() != continues))
        return errorReply(409, QStringLiteral("This conversation is not held here"),
                          QStringLiteral("conversation_unknown"));

    const Reply reply = next(claude);
    const std::optional<QJsonObject> answered = success(reply);
    if (!answered) return reply;
    QJsonArray messages = continues == 0 ? QJsonArray() : *held;
    for (const QJsonValue& message : request.json->value(QStringLiteral("messages")).toArray())
        messages.append(message);
    const QJsonValue content = answered->value(QStringLiteral("content"));
    messages.append(QJsonObject{
        {QStringLiteral("role"), QStringLiteral("assistant")},
        {QStringLiteral("content"), content.isArray() ? content.toArray() : QJsonArray()}});
    conversations.insert(id, messages);
    return reply;
}

FakeBackend::Reply FakeRelay::next(const QString& route) {
    auto it = scripted.find(route);
    if (it == scripted.end() || it->empty())
        return errorReply(500, QStringLiteral("Nothing scripted for ") + route,
                          QStringLiteral("unscripted"));
    Reply reply = it->front();
    it->pop_front();
    return reply;
}

namespace {

struct SignIn {
    bool done = false;
    bool failed = false;
};

// Shares its state: a sign-in that outlives the wait must not write into a gone frame.
QCoro::Task<void> signingIn(IxoAccount& account, std::shared_ptr<SignIn> state) {
    try {
        const QString email = QStringLiteral("ada@example.com");
        const QString password = QStringLiteral("secret");
        co_await account.signIn(email, password);
    } catch (const std::exception&) {
        state->failed = true;
    }
    state->done = true;
}

} // namespace

bool signIn(FakeBackend& backend, IxoAccount& account, const QString& token) {
    IxoService::use(loopbackServices(backend));
    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("user-1")},
                           {QStringLiteral("email"), QStringLiteral("ada@example.com")}};
    backend.enqueue("POST", QStringLiteral("auth/v1/token?grant_type=password"),
                    FakeBackend::Reply::json(
                        200, {{QStringLiteral("access_token"), token},
                              {QStringLiteral("refresh_token"), QStringLiteral("refresh-") + token},
                              {QStringLiteral("expires_in"), 3600},
                              {QStringLiteral("user"), user}}));
    const auto state = std::make_shared<SignIn>();
    auto task = signingIn(account, state);
    if (!waitUntil([&] { return state->done; }, 10000)) return false;
    return !state->failed && account.signedIn();
}

} // namespace ixo::test

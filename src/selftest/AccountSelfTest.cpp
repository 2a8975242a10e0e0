#include "selftest/AccountSelfTest.h"

#include "account/IxoAccount.h"
#include "base/Async.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/ModelResponses.h"
#include "settings/Settings.h"
#include "voice/WebSocketTransport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace ixo::AccountSelfTest {

namespace {

const QString signUpName = QStringLiteral("Sign up with email and password");
const QString responsesName = QStringLiteral("Responses call through Ixo's server");
const QString fastName = QStringLiteral("Fast mode runs computer-use calls fast");
const QString defaultName = QStringLiteral("Without Fast mode they run on the default tier");
const QString ultraName = QStringLiteral("Ultra Fast runs on OpenAI's ultrafast tier");
const QString acceptsName = QStringLiteral("The voice relay accepts the session");
const QString refusesName = QStringLiteral("A refused voice handshake reports its status");
const QString refreshName = QStringLiteral("Refreshing the session swaps the token");
const QString signOutName = QStringLiteral("Sign out");

const QString reply = QStringLiteral("Reply with: ok");
// Any text the backend cannot take for an access token.
const QString badToken = QStringLiteral("not-a-valid-access-token");

// What the backend sent, fit for one line: no line breaks or control characters, and not
// longer than a reader would look at.
QString shown(const QString& text) {
    QString line = Text::trimmed(Text::clip(text, 200, 2000));
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

// " · <tier> tier" when the reply names the tier that served it, empty otherwise.
QString tierLabel(const QJsonObject& answer) {
    const QJsonValue tier = answer.value(QStringLiteral("service_tier"));
    if (!tier.isString()) return {};
    return QStringLiteral(" \u00b7 ") + shown(tier.toString()) + QStringLiteral(" tier");
}

QString tierDetail(const QString& label) {
    return label.isEmpty() ? QStringLiteral("no tier reported") : label.mid(3);
}

QJsonObject tierRequest(const QString& model, std::optional<QString> tier) {
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("tools"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("computer")}}}},
        {QStringLiteral("input"), reply},
        {QStringLiteral("reasoning"),
         QJsonObject{{QStringLiteral("effort"), QStringLiteral("low")}}},
    };
    if (tier) body.insert(QStringLiteral("service_tier"), *tier);
    return body;
}

// One tier check: `accepted` says which labels pass.
QCoro::Task<void> checkTier(CheckPrinter& printer, IxoAccount& account, QString name,
                            QJsonObject body, double timeout, QStringList accepted) {
    std::optional<QString> failure;
    QString label;
    try {
        QCoro::Task<QJsonObject> asking = ModelResponses::create(account, std::move(body), timeout);
        const QJsonObject answer = co_await std::move(asking);
        label = tierLabel(answer);
    } catch (...) {
        failure = ModelResponses::describe(std::current_exception());
    }
    if (failure)
        printer.checkShowing(false, name, shown(*failure));
    else
        printer.checkShowing(accepted.contains(label), name, tierDetail(label));
}

// One attempt of connect(): the client, whether an outcome was taken, and the waiting caller.
struct Attempt {
    std::shared_ptr<WebSocketTransport> client;
    bool done = false;
    QString result;
    Clock::TimerId limit = 0;
    Completion finished;
};

// Takes the first outcome only. Moved to the event loop: the transport's callback has returned
// before its client is closed and the caller goes on.
void finish(const std::weak_ptr<Attempt>& weak, QString result) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, result = std::move(result)] {
            const std::shared_ptr<Attempt> attempt = weak.lock();
            if (!attempt || attempt->done) return;
            attempt->done = true;
            Clock::instance().cancel(attempt->limit);
            if (const std::shared_ptr<WebSocketTransport> client = attempt->client) {
                // Cleared first: the close below reaches no outcome.
                client->onOpen = nullptr;
                client->onDisconnect = nullptr;
                client->hardClose();
            }
            attempt->result = result;
            attempt->finished.complete();
        },
        Qt::QueuedConnection);
}

} // namespace

QString mailDomain() {
    return QStringLiteral(IXO_MAIL_DOMAIN);
}

QString testAddress(const QDateTime& now, const QString& domain) {
    return QStringLiteral("smoke+app") + QString::number(now.toSecsSinceEpoch()) +
           QLatin1Char('@') + domain;
}

QString newPassword() {
    return QStringLiteral("Ix7!") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<QString> connect(QString token, Clock::Duration limit) {
    auto attempt = std::make_shared<Attempt>();
    const std::weak_ptr<Attempt> weak = attempt;
    WebSocketTransport::Options options;
    // The limit below decides; the transport's own comes later and is only a backstop.
    options.connectTimeout = limit + seconds(5);
    attempt->client = WebSocketTransport::create(std::move(token), QStringLiteral("selftest"),
                                                 std::move(options));
    attempt->client->onOpen = [weak] { finish(weak, QStringLiteral("open")); };
    attempt->client->onDisconnect = [weak](const std::optional<QString>& reason) {
        finish(weak, reason.value_or(QStringLiteral("closed")));
    };
    attempt->client->open();
    attempt->limit =
        Clock::instance().schedule(limit, [weak] { finish(weak, QStringLiteral("timed out")); });
    Completion finished = attempt->finished;
    co_await finished;
    QString result = attempt->result;
    // Retired on the event loop once nobody holds it.
    attempt->client.reset();
    co_return result;
}

QCoro::Task<int> run(IxoAccount& account, Options options) {
    CheckPrinter printer(std::move(options.print));
    const QString address =
        options.address.isEmpty() ? testAddress(Clock::now(), mailDomain()) : options.address;
    const double timeout = options.requestSeconds;

    // 1. Sign-up: without an account nothing else can be checked.
    {
        std::optional<QString> failure;
        try {
            // Lives in this block alone: it is sent with the sign-up and nowhere else.
            QString password = newPassword();
            QCoro::Task<void> signing = account.signUp(address, std::move(password));
            co_await std::move(signing);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
        }
        if (failure) {
            printer.checkShowing(false, signUpName, shown(*failure));
            co_return 1;
        }
        printer.checkShowing(account.signedIn(), signUpName, address);
    }

    // 2. A plain Responses call.
    {
        const QJsonObject body{{QStringLiteral("model"), QStringLiteral("gpt-6-luna")},
                               {QStringLiteral("input"), reply},
                               {QStringLiteral("max_output_tokens"), 32}};
        std::optional<QString> failure;
        QString text;
        try {
            QCoro::Task<QString> asking = ModelResponses::responseText(account, body, timeout);
            text = co_await std::move(asking);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
        }
        if (failure)
            printer.checkShowing(false, responsesName, shown(*failure));
        else
            printer.checkShowing(text.toLower().contains(QStringLiteral("ok")), responsesName,
                                 shown(text));
    }

    // 3-5. The speed tiers.
    {
        const QStringList fast{QStringLiteral(" \u00b7 fast tier"),
                               QStringLiteral(" \u00b7 priority tier")};
        QCoro::Task<void> checking =
            checkTier(printer, account, fastName,
                      tierRequest(options.agentModel, QStringLiteral("priority")), timeout, fast);
        co_await std::move(checking);
    }
    {
        const QStringList plain{QStringLiteral(" \u00b7 default tier")};
        QCoro::Task<void> checking =
            checkTier(printer, account, defaultName, tierRequest(options.agentModel, std::nullopt),
                      timeout, plain);
        co_await std::move(checking);
    }
    {
        const QStringList ultra{QStringLiteral(" \u00b7 ultrafast tier")};
        QCoro::Task<void> checking =
            checkTier(printer, account, ultraName,
                      tierRequest(QStringLiteral("gpt-6.1-sol"), QStringLiteral("ultrafast")),
                      timeout, ultra);
        co_await std::move(checking);
    }

    // 6-7. The voice relay's socket, with the session's token and with a bad one.
    const QString oldToken = account.session() ? account.session()->accessToken : QString();
    {
        QCoro::Task<QString> opening = connect(oldToken, options.socketLimit);
        const QString result = co_await std::move(opening);
        printer.checkShowing(result == QStringLiteral("open"), acceptsName, QString());
    }
    {
        QCoro::Task<QString> opening = connect(badToken, options.socketLimit);
        const QString result = co_await std::move(opening);
        printer.checkShowing(result == QStringLiteral("HTTP 401"), refusesName, shown(result));
    }

    // 8. A refresh swaps the token and keeps the account signed in.
    {
        std::optional<QString> failure;
        try {
            QCoro::Task<void> refreshing = account.refresh();
            co_await std::move(refreshing);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
        }
        if (failure) {
            printer.checkShowing(false, refreshName, shown(*failure));
        } else {
            const bool swapped = !account.session() || account.session()->accessToken != oldToken;
            printer.checkShowing(swapped && account.signedIn(), refreshName, QString());
        }
    }

    // 9. Sign-out, which never throws.
    {
        QCoro::Task<void> leaving = account.signOut();
        co_await std::move(leaving);
        printer.checkShowing(!account.signedIn(), signOutName, QString());
    }

    const int failed = printer.failures();
    printer.say(QString());
    printer.say(failed == 0 ? QStringLiteral("All checks passed")
                            : QString::number(failed) + QStringLiteral(" check(s) failed"));
    printer.say(QStringLiteral("Test account: ") + address);
    co_return failed == 0 ? 0 : 1;
}

QCoro::Task<bool> runMode() {
    int status = 1;
    {
        // Read, never written: the tier requests ask for the model the user chose.
        const Settings settings(Settings::openStandardStore());
        // No keychain: the user's stored session is neither read nor replaced, and nothing of
        // the test account outlives the run.
        IxoAccount account(nullptr);
        Options options;
        options.agentModel = settings.agentModel();
        QCoro::Task<int> checking = run(account, std::move(options));
        status = co_await std::move(checking);
    }
    Log::flush();
    // The process ends with the run's own status.
    QCoreApplication::exit(status);
    co_return status == 0;
}

} // namespace ixo::AccountSelfTest

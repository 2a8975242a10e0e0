#include "assistant/Conversation.h"

#include "account/IxoAccount.h"
#include "assistant/LiveSockets.h"
#include "assistant/LiveToken.h"
#include "assistant/Phrases.h"
#include "assistant/RealtimeProtocol.h"
#include "base/Http.h"
#include "base/Log.h"
#include "base/Timer.h"
#include "voice/DirectVoiceFailures.h"

#include <QPointer>

#include <exception>

// Which transport carries a conversation, and what happens when it does not come up, drops or
// is refused: the socket or direct voice, the start watch, reconnecting and a sign-in refresh.

namespace ixo {

namespace {

const QString signInAgain = QStringLiteral("Sign in to Ixo to keep going.");
const QString voiceNotAnswering =
    QStringLiteral("Ixo's voice service isn't answering. Try again in a moment.");

} // namespace

// ---- Supervision -----------------------------------------------------------------------------

void Conversation::useSocket(const QString& token, const QString& owner) {
    auto taken = sockets->take(token, owner);
    if (!taken.transport) {
        fail(voiceNotAnswering, QStringLiteral("No socket to the voice service could be opened"));
        return;
    }
    config = sessionConfig(Realtime::Transport::WebSocket);
    startedWarm = taken.warm;
    startedDirect = false;
    attach(taken.transport);
    taken.transport->start(config);
    // A new socket has its own handshake time-out, but one that was accepted and never
    // starts a session would otherwise keep the island connecting until the idle end.
    watchStart(taken.transport, taken.warm ? warmStartSeconds : coldStartSeconds,
               taken.warm ? Watched::warmSocket : Watched::coldSocket);
}

bool Conversation::useDirect(const QString& token) {
    const std::shared_ptr<LiveTransport> transport = services.directVoice(token);
    if (!transport) return false;
    config = sessionConfig(Realtime::Transport::WebRTC);
    startedWarm = false;
    startedDirect = true;
    attach(transport);
    transport->start(config);
    // Its media, and so the audio to pull, exist once it has started.
    if (audio) audio->setRemotePlayout(transport->remotePlayout());
    watchStart(transport, directStartSeconds, Watched::direct);
    return true;
}

void Conversation::watchStart(const std::shared_ptr<LiveTransport>& transport, double limit,
                              Watched kind) {
    warmCheck.cancel();
    std::weak_ptr<LiveTransport> weak = transport;
    const quint64 watched = shared.number;
    warmCheck = WorkItem::after(this, ixo::seconds(limit), [this, weak, watched, kind] {
        const auto target = weak.lock();
        if (!target || target != live || shared.sessionStarted || shared.ending ||
            watched != shared.number)
            return;
        // Its own close must not come back as a disconnection.
        target->onDisconnect = nullptr;
        target->hardClose();
        if (kind == Watched::direct) {
            if (services.directFailures) services.directFailures->noteFailure();
            reconnect(QStringLiteral("WebRTC didn't connect within 6 s"));
        } else if (kind == Watched::warmSocket)
            reconnect(QStringLiteral("the pre-connected socket didn't answer"));
        else {
            fail(voiceNotAnswering,
                 QStringLiteral("The voice session didn't start on a new socket"));
        }
    });
}

void Conversation::disconnected(const std::optional<QString>& reason,
                                const std::weak_ptr<LiveTransport>& from) {
    const auto transport = from.lock();
    if (!live || shared.ending || transport != live) return;
    if (reason == QLatin1String("HTTP 401")) {
        if (!retriedSignIn) {
            retriedSignIn = true;
            refreshSignIn(shared.number, from);
        } else {
            fail(signInAgain,
                 QStringLiteral("The voice service refused the sign-in again after a refresh"));
            needs(SetupNeed::signIn);
        }
        return;
    }
    const QString given = reason.value_or(QStringLiteral("no reason given"));
    if (startedWarm && !shared.sessionStarted) {
        reconnect(Log::line(QStringLiteral("the pre-connected socket closed ("),
                            Log::Private(given), QStringLiteral(")")));
        return;
    }
    if (startedDirect && !shared.sessionStarted) {
        if (services.directFailures) services.directFailures->noteFailure();
        reconnect(Log::line(QStringLiteral("WebRTC couldn't start ("), Log::Private(given),
                            QStringLiteral(")")));
        return;
    }
    Log::info(QStringLiteral("Live disconnected: "),
              Log::Private(reason.value_or(QStringLiteral("closed"))));
    // A direct session that broke counts as a failure of direct voice too.
    if (startedDirect && reason && services.directFailures) services.directFailures->noteFailure();
    if (reason) {
        const Phrases::Dropped why = Phrases::dropped(*reason, shared.sessionStarted);
        fail(why.shown, QString(why.cause + QStringLiteral(": ")), *reason);
    } else
        end(QStringLiteral("server closed"));
}

QCoro::Task<void> Conversation::refreshSignIn(quint64 refreshing,
                                              std::weak_ptr<LiveTransport> transport) {
    QPointer<Conversation> self(this);
    std::optional<AccountError> refused;
    std::optional<QString> shown;
    try {
        co_await account.refresh();
    } catch (const AccountError& error) {
        refused = error;
    } catch (const std::exception& error) {
        refused = AccountError(QString::fromUtf8(error.what()), false);
        shown = Http::unreachable;
    } catch (...) {
        refused = AccountError(QStringLiteral("unknown error"), false);
        shown = Http::unreachable;
    }
    if (!self || refreshing != shared.number || shared.ending) co_return;
    if (refused) {
        const QString why = Phrases::clip(refused->message, Realtime::maxErrorText);
        if (refused->signedOut) {
            fail(signInAgain, QStringLiteral("Sign-in refresh failed (signed out): "), why);
            needs(SetupNeed::signIn);
        } else {
            // Still signed in: the account service could not be reached or failed, and the
            // user is told that, in the account's own words where it has them.
            fail(shown.value_or(why), QStringLiteral("Sign-in refresh failed: "), why);
        }
        co_return;
    }
    if (transport.lock() == live && live)
        reconnect(QStringLiteral("the sign-in token had expired"));
}

void Conversation::reconnect(const QString& because) {
    Log::info(QStringLiteral("Reconnecting: ") + because);
    if (!account.signedIn()) {
        fail(signInAgain, QStringLiteral("Signed out while reconnecting"));
        needs(SetupNeed::signIn);
        return;
    }
    // Sockets that are accepted but never start a session would otherwise be replaced for
    // ever; after a few tries the user is told.
    if (++reconnects > maxReconnects) {
        fail(voiceNotAnswering,
             QString(QStringLiteral("Gave up reconnecting to the voice service after ") +
                     QString::number(maxReconnects) + QStringLiteral(" tries")));
        return;
    }
    reopen(shared.number);
}

QCoro::Task<void> Conversation::reopen(quint64 reopening) {
    QPointer<Conversation> self(this);
    LiveToken::Outcome fetched = co_await LiveToken::fetch(account);
    QString token = std::move(fetched.token);
    std::optional<AccountError> refused = std::move(fetched.refused);
    if (!self || reopening != shared.number || shared.ending || !live) co_return;
    if (refused) {
        if (refused->signedOut) {
            fail(signInAgain, QStringLiteral("Signed out while reconnecting"));
            needs(SetupNeed::signIn);
        } else {
            fail(refused->message, QStringLiteral("Ixo's server refused a new voice connection: "),
                 refused->message);
        }
        co_return;
    }
    useSocket(token, account.userID().value_or(QString()));
}

void Conversation::needs(SetupNeed need) {
    Log::info(need == SetupNeed::signIn
                  ? QStringLiteral("Conversation needs sign-in")
                  : QStringLiteral("Conversation needs the microphone permission"));
    if (onNeedsSetup) onNeedsSetup(need);
}

} // namespace ixo

#pragma once

// A conversation controller on virtual time, its live sockets scripted.
#include "accessibility/AX.h"
#include "account/AuthSession.h"
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/LocalTools.h"
#include "assistant/AppState.h"
#include "assistant/Conversation.h"
#include "assistant/LiveSockets.h"
#include "base/AppPaths.h"
#include "selftest/ScriptedLive.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktopSnapshot.h"
#include "support/FakePermissionProbes.h"
#include "support/JsonText.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/ScriptedTransport.h"
#include "support/VirtualClock.h"

#include <QJsonArray>

#include <QCoroTask>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace ixo::test {

// Hands out scripted transports; `warm` says which of the next ones count as the warm spare.
class ScriptedSockets final : public LiveSockets {
public:
    Taken take(const QString& token, const QString& owner) override {
        // A transport that records the microphone's audio, handed out once when set.
        if (recording) return {std::exchange(recording, nullptr), false};
        auto transport = std::make_shared<ScriptedLive>();
        made.append(transport);
        tokens.append(token);
        const bool isWarm = !warm.isEmpty() && warm.takeFirst();
        return {transport, isWarm};
    }
    void reset() override { ++resets; }

    QList<std::shared_ptr<ScriptedLive>> made;
    QStringList tokens;
    QList<bool> warm;
    int resets = 0;
    std::shared_ptr<ScriptedTransport> recording;
};

// Event types the controller sends the voice model.
inline const QString thinking = QStringLiteral("session.thinking.append");
inline const QString commentary = QStringLiteral("session.commentary.append");
inline const QString itemCreate = QStringLiteral("response.item.create");
inline const QString responseCreate = QStringLiteral("response.create");

inline QJsonObject event(const QString& type, QJsonObject members = {}) {
    return typed(type, std::move(members));
}
inline QJsonObject userDelta(const QString& text, const QString& id = {}) {
    QJsonObject e =
        event(QStringLiteral("session.input_transcript.delta"), {{QStringLiteral("delta"), text}});
    if (!id.isEmpty()) e.insert(QStringLiteral("event_id"), id);
    return e;
}
inline QJsonObject assistantDelta(const QString& text) {
    return event(QStringLiteral("session.output_transcript.delta"),
                 {{QStringLiteral("delta"), text}});
}
// How often `what` appears in `text`.
inline int occurrences(const QString& text, const QString& what) {
    return int(text.count(what));
}
// What the controller sent on a scripted transport, by event type, in order.
inline QList<QJsonObject> sentOf(const ScriptedLive& live, const QString& type) {
    QList<QJsonObject> out;
    for (const QJsonObject& e : live.log)
        if (e.value(QStringLiteral("type")).toString() == type) out.append(e);
    return out;
}
// The item the controller sent in answer to the call `callId`, if it did.
inline std::optional<QJsonObject> answerTo(const ScriptedLive& live, const QString& callId) {
    for (const QJsonObject& e : sentOf(live, itemCreate)) {
        const QJsonObject item = e.value(QStringLiteral("item")).toObject();
        if (item.value(QStringLiteral("call_id")).toString() == callId) return item;
    }
    return std::nullopt;
}
// The "content" of every sent event of `type` (notes and commentary for the voice model).
inline QStringList contentsOf(const ScriptedLive& live, const QString& type) {
    QStringList out;
    for (const QJsonObject& e : sentOf(live, type))
        out.append(e.value(QStringLiteral("content")).toString());
    return out;
}
inline QStringList thinkingNotes(const ScriptedLive& live) {
    return contentsOf(live, QStringLiteral("session.thinking.append"));
}
// The text of every user message sent to the backend model, in order.
inline QStringList userMessages(const ScriptedLive& live) {
    QStringList texts;
    for (const QJsonObject& e : sentOf(live, QStringLiteral("response.item.create"))) {
        const QJsonObject item = e.value(QStringLiteral("item")).toObject();
        if (item.value(QStringLiteral("type")).toString() != QLatin1String("message") ||
            item.value(QStringLiteral("role")).toString() != QLatin1String("user"))
            continue;
        texts.append(item.value(QStringLiteral("content"))
                         .toArray()
                         .at(0)
                         .toObject()
                         .value(QStringLiteral("text"))
                         .toString());
    }
    return texts;
}

inline QJsonObject handOff(const QString& id) {
    return event(QStringLiteral("session.delegation.created"),
                 {{QStringLiteral("delegation"), QJsonObject{{QStringLiteral("id"), id}}}});
}

// Awaits `task`, keeps its answer in `out`, then sets `done`.
template <typename T>
QCoro::Task<void> storing(QCoro::Task<T> task, std::optional<T>& out, bool& done) {
    out = co_await std::move(task);
    done = true;
}

class ConversationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.filePath(QStringLiteral("support")));
        settings = std::make_unique<Settings>(
            std::make_unique<QSettings>(folder.filePath(QStringLiteral("Ixo.conf")),
                                        QSettings::IniFormat),
            Settings::Environment{[] { return QStringLiteral("Ada"); },
                                  LoginItem(folder.filePath(QStringLiteral("autostart")))});
        settings->setPlayChime(false);
        probes->set(true, true, true, true);
        permissions = std::make_unique<Permissions>(probes);
        assistant = recording(services());
    }

    // What every controller of these tests works with; a test adds its own pieces.
    Conversation::Services services() {
        Conversation::Services given;
        given.state = &state;
        given.settings = settings.get();
        given.account = &account;
        given.permissions = permissions.get();
        given.sockets = sockets;
        given.accessibility = ax;
        given.localTools = tools;
        given.desktop = desktop;
        return given;
    }

    // A session that a previous run stored, valid for an hour.
    void signIn() {
        AuthSession session{QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                            clock.wallNow().toUTC().addSecs(3600), QStringLiteral("user-1"),
                            QStringLiteral("ada@example.com")};
        secrets->items.insert({Keychain::service, IxoAccount::keychainAccount},
                              QString::fromUtf8(session.toJson()));
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await account.start();
            done = true;
        };
        auto task = run();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(account.signedIn());
    }

    // A controller whose decisions and client hand-offs go to `decisions` and
    // `clientHandOffs` instead of its own anticipation and hand-off (which would act on the
    // desktop), and whose setup needs go to `needs`.
    std::unique_ptr<Conversation> recording(Conversation::Services given) {
        auto made = std::make_unique<Conversation>(std::move(given));
        made->decide = [this](const Realtime::Decision& decision, std::optional<int> order) {
            decisions.append({decision.sourceEventId.value_or(QString()), order});
        };
        made->handClientOff = [this](const Realtime::DelegationCreated& created) {
            clientHandOffs.append(created.id);
        };
        made->onNeedsSetup = [this](SetupNeed need) { needs.append(need); };
        return made;
    }

    // A conversation of `on` (the fixture's controller when none) on a scripted transport
    // whose session has started.
    std::shared_ptr<ScriptedLive> startScripted(Conversation* on = nullptr) {
        auto transport = std::make_shared<ScriptedLive>();
        (on ? *on : *assistant).beginForTest(transport);
        transport->play(event(QStringLiteral("session.started")));
        settle(0.3);
        return transport;
    }

    // Lets `s` seconds of virtual time pass; played events are handled on the way.
    void settle(double s) { clock.advance(ixo::seconds(s)); }

    test::LogFolder folder;
    VirtualClock clock;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<Settings> settings;
    AppState state;
    IxoAccount account{std::make_shared<Keychain>(secrets)};
    // The other applications' controls, as the accessibility service shows them.
    std::shared_ptr<FakeAccessibilityTree> tree = std::make_shared<FakeAccessibilityTree>();
    std::shared_ptr<AX> ax = std::make_shared<AX>(tree);
    // The function tools, over a desktop where nothing launches or opens until a test says how.
    std::shared_ptr<LocalTools> tools = std::make_shared<LocalTools>(LocalTools::Desktop{});
    // The desktop's last look.
    std::shared_ptr<FakeDesktopSnapshot> desktop = std::make_shared<FakeDesktopSnapshot>();
    std::shared_ptr<FakePermissionProbes> probes = std::make_shared<FakePermissionProbes>();
    std::unique_ptr<Permissions> permissions;
    std::shared_ptr<ScriptedSockets> sockets = std::make_shared<ScriptedSockets>();
    std::unique_ptr<Conversation> assistant;
    QList<SetupNeed> needs;
    // What the later parts of the conversation would be handed (see recording()).
    struct Acted {
        QString source;
        std::optional<int> order;
    };
    QList<Acted> decisions;
    QStringList clientHandOffs;
};

} // namespace ixo::test

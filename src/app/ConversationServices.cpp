#include "app/ConversationServices.h"

#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "app/ScriptConsent.h"
#include "app/Services.h"
#include "assistant/AppState.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelMemoryDistiller.h"
#include "knowledge/WorkflowCoordinator.h"
#include "platform/DesktopSnapshot.h"
#include "platform/WindowSystem.h"
#include "routines/AutomationCenter.h"
#include "routines/RoutineCenter.h"
#include "settings/Settings.h"
#include "tour/Onboarding.h"
#include "voice/DirectVoiceFailures.h"

#include <QPointer>

namespace ixo {

Conversation::Services conversationServices(Services& root, AppState& state) {
    Conversation::Services services;
    services.state = &state;
    services.settings = root.settings.get();
    services.account = root.account.get();
    services.permissions = root.permissions.get();
    services.audio = root.audio;
    services.chimes = root.chimes.get();
    services.grabber = root.grabber;
    services.captureWorker = root.captureWorker;
    services.accessibility = root.accessibility;
    services.unreadableBrowsers = root.unreadableBrowsers;
    services.poster = root.poster;
    services.clipboard = root.clipboard;
    services.desktop = root.desktop;
    services.localTools = root.localTools;
    // Agents side by side share the main screen less the desktop's panels.
    services.opener = root.toolOpener;
    services.windows = root.desktopWindows;
    services.redraws = root.windowRedraws;
    services.directFailures = root.directFailures.get();
    services.workArea = [windows = root.windowSystem]() -> std::optional<QRectF> {
        if (!windows) return std::nullopt;
        const QList<ScreenRecord> screens = windows->screens();
        if (screens.isEmpty()) return std::nullopt;
        return screens.first().available;
    };
    if (IxoRelay* relay = root.relay.get())
        services.agentSessions = [relay, settings = root.settings.get()](
                                     const QString& model, const QString& instructions,
                                     const QJsonArray& tools) {
            return ComputerModels::session(model, instructions, tools, *settings, *relay);
        };
    services.knowledge.memory = root.memory.get();
    services.knowledge.places = root.places.get();
    services.knowledge.workflows = root.workflows.get();
    services.knowledge.automations = root.automations.get();
    services.knowledge.routines = root.routines.get();
    services.knowledge.tour = root.tour.get();
    services.workflows = root.coordinator.get();
    services.distiller = root.distiller.get();
    services.knowledge.frontApp = [desktop = root.desktop]() -> std::optional<QString> {
        if (!desktop) return std::nullopt;
        const auto front = desktop->current().front;
        if (!front) return std::nullopt;
        return front->application;
    };
    return services;
}

void showConsentIn(ScriptConsent& consent, AppState& state) {
    consent.whileOnScreen([shown = QPointer<AppState>(&state)]() -> std::shared_ptr<void> {
        if (!shown) return nullptr;
        return shown->showingQuestion(AppState::QuestionPlace::notification);
    });
}

} // namespace ixo

#include "app/AppDelegate.h"

#include "app/AppState.h"
#include "app/IxoAccount.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "app/StatusItem.h"

#include <QCoreApplication>

namespace ixo {

AppDelegate::AppDelegate(QStringList arguments, QObject* parent)
    : QObject(parent), arguments(std::move(arguments)), conversationState(std::make_unique<AppState>()),
      settings(Settings::shared()), account(IxoAccount::shared()) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    Log::rotate();
    const QString version = QCoreApplication::applicationVersion();
    Log::info(QStringLiteral("Ixo ") + (version.isEmpty() ? QStringLiteral("?") : version) +
              QStringLiteral(" launched from ") + QCoreApplication::applicationFilePath());
    setUpStatusItem();
}

void AppDelegate::applicationWillTerminate() { Log::flush(); }

void AppDelegate::setUpStatusItem() {
    statusItem = std::make_unique<StatusItem>();
    statusItem->inputs = [this] { return menuInputs(); };
    statusItem->onAction = [this](StatusMenu::Action action) { perform(action); };
    if (!statusItem->show()) Log::info(QStringLiteral("This desktop has no status area; Ixo runs without its icon"));
    auto follow = [this] { statusItem->update(state().visible(), state().phase()); };
    connect(conversationState.get(), &AppState::visibleChanged, this, follow);
    connect(conversationState.get(), &AppState::phaseChanged, this, follow);
    follow();
}

StatusMenu::Inputs AppDelegate::menuInputs() const {
    StatusMenu::Inputs in;
    in.conversationOpen = false; // no conversation controller in this build yet
    in.triggerGlyph = settings.trigger().glyph();
    in.noticeRoutines = settings.noticeRoutines();
    in.computerModel = settings.computerModel();
    in.ultraFast = settings.ultraFastOn();
    in.voiceModel = settings.voiceModel();
    in.voice = settings.voice();
    in.onboarded = settings.onboarded();
    in.tourActive = state().tour();
    return in;
}

void AppDelegate::perform(StatusMenu::Action action) {
    switch (action) {
    case StatusMenu::Action::Quit:
        QCoreApplication::quit();
        return;
    default:
        // The conversation, windows, updater, automations, routines and tour join as they land.
        Log::info(QStringLiteral("Menu command not available in this build yet (%1)").arg(int(action)));
        return;
    }
}

} // namespace ixo

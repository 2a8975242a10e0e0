#include "app/AppDelegate.h"

#include "app/AppState.h"
#include "app/Log.h"

#include <QCoreApplication>

namespace ixo {

AppDelegate::AppDelegate(QStringList arguments, QObject* parent)
    : QObject(parent), arguments(std::move(arguments)),
      conversationState(std::make_unique<AppState>()) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    Log::rotate();
    const QString version = QCoreApplication::applicationVersion();
    Log::info(QStringLiteral("Ixo ") + (version.isEmpty() ? QStringLiteral("?") : version) +
              QStringLiteral(" launched from ") + QCoreApplication::applicationFilePath());
}

void AppDelegate::applicationWillTerminate() { Log::flush(); }

} // namespace ixo

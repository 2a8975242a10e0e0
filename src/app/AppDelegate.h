#pragma once

#include "app/StatusMenu.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace ixo {

class AppState;
class IxoAccount;
class Settings;
class StatusItem;

// Owns everything that lives for the whole process and starts the background services in
// a fixed order once the application is up.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QStringList arguments, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, run once the event loop is about to start.
    void applicationDidFinishLaunching();
    // The last step before the process ends normally.
    void applicationWillTerminate();

    AppState& state() const { return *conversationState; }

    // What the status-area menu shows right now.
    StatusMenu::Inputs menuInputs() const;
    // A chosen menu entry.
    void perform(StatusMenu::Action action);

private:
    void setUpStatusItem();

    QStringList arguments;
    std::unique_ptr<AppState> conversationState;
    Settings& settings;
    IxoAccount& account;
    std::unique_ptr<StatusItem> statusItem;
};

} // namespace ixo

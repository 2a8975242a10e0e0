#pragma once

#include <QObject>

#include <memory>

namespace ixo {

class AppState;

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

private:
    QStringList arguments;
    std::unique_ptr<AppState> conversationState;
};

} // namespace ixo

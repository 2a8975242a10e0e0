#pragma once

#include "base/WorkItem.h"
#include "window/MainWindow.h"
#include "window/Navigation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

// The application delegate's side of the main window: shows it at a page or a settings pane,
// makes it on the first request, and turns the window's talk, teach and run requests into
// conversations. Owned by the delegate; the closures it hands the window hold it weakly and do
// nothing once it is gone. Main thread only.
class WindowOpener : public QObject {
    Q_OBJECT
public:
    // Starts a conversation, with a typed opening request or none.
    using Begin = std::function<void(const std::optional<QString>& typed)>;

    // How long the window has to get out of the way before a conversation starts.
    static constexpr double conversationDelay = 0.25;

    // `parts` holds the shared services (its closures are replaced by the opener's own);
    // `factory` may be empty (tools, renderers): then nothing is shown and the request is
    // logged.
    WindowOpener(MainWindowFactory factory, MainWindowParts parts, Begin begin,
                 QObject* parent = nullptr);
    ~WindowOpener() override;

    // With a page: closes the settings sheet, then shows the page. With a pane: opens it.
    // Then presents the window, making it first if needed, for `launch` when another launch of
    // the program asked for it.
    void open(std::optional<MainPage> page, std::optional<SettingsPane> pane,
              const LaunchActivation& launch = {});

    // The window, once made.
    MainWindow* window() const { return made.get(); }

    // The opening requests of the conversations the window and the menu start: teaching a new
    // workflow, teaching one of the name given (a routine Ixo noticed), running a saved one.
    static QString teachRequest();
    static QString teachRequest(const QString& name);
    static QString runRequest(const Workflow& workflow);

    // Puts the window away, then begins a conversation conversationDelay later, with `typed`
    // as its opening request.
    void startFromSettings(std::optional<QString> typed);

private:
    MainWindowFactory factory;
    MainWindowParts parts;
    Begin begin;
    std::unique_ptr<MainWindow> made;
    WorkItem pending;
};

} // namespace ixo

#include "app/WindowOpener.h"

#include "base/Log.h"
#include "knowledge/Workflow.h"
#include "window/SettingsRouter.h"

#include <QPointer>

namespace ixo {

WindowOpener::WindowOpener(MainWindowFactory factory, MainWindowParts given, Begin begin,
                           QObject* parent)
    : QObject(parent), factory(std::move(factory)), parts(std::move(given)),
      begin(std::move(begin)) {
    QPointer<WindowOpener> self(this);
    parts.onTalk = [self] {
        if (self) self->startFromSettings(std::nullopt);
    };
    parts.onTeach = [self] {
        if (self) self->startFromSettings(teachRequest());
    };
    parts.onRunWorkflow = [self](const Workflow& workflow) {
        if (self) self->startFromSettings(runRequest(workflow));
    };
}

WindowOpener::~WindowOpener() {
    pending.cancel();
}

QString WindowOpener::teachRequest() {
    return QStringLiteral("I want to teach you a new workflow.");
}

QString WindowOpener::teachRequest(const QString& name) {
    return QStringLiteral("I want to teach you a new workflow called \u201C") + name +
           QStringLiteral("\u201D.");
}

QString WindowOpener::runRequest(const Workflow& workflow) {
    return QStringLiteral("Run my saved workflow \u201C") + workflow.name +
           QStringLiteral("\u201D.");
}

void WindowOpener::open(std::optional<MainPage> page, std::optional<SettingsPane> pane,
                        const LaunchActivation& launch) {
    if (!factory) {
        Log::info(QStringLiteral("Not available in this build: the main window"));
        return;
    }
    if (parts.router) {
        if (page) parts.router->showPage(*page);
        if (pane) parts.router->setPane(*pane);
    }
    if (!made) {
        made = factory(parts);
        if (!made) {
            Log::error(QStringLiteral("The main window could not be made"));
            return;
        }
    }
    made->present(launch);
}

void WindowOpener::startFromSettings(std::optional<QString> typed) {
    if (made) made->hide();
    pending.cancel();
    pending = WorkItem::after(this, seconds(conversationDelay), [this, typed = std::move(typed)] {
        if (begin) begin(typed);
    });
}

} // namespace ixo

#include "app/Entry.h"
#include "qml/island/IslandWindows.h"
#include "qml/preview/RenderOnboarding.h"
#include "qml/preview/RenderPreviews.h"
#include "qml/tour/SettingsGuideWindows.h"
#include "qml/window/SettingsWindowController.h"

#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// The views' QML module is linked in statically; this makes it known to every QML engine.
Q_IMPORT_QML_PLUGIN(IxoPlugin)

int main(int argc, char** argv) {
    // The main window, the island's windows, the settings guide's and the views' renderers come
    // from the UI library, which the core does not link.
    ixo::Modes::Renderers renderers = ixo::previewRenderers();
    renderers.onboarding = [](const QString& folder) { return ixo::RenderOnboarding::run(folder); };
    return ixo::Entry::run(
        argc, argv,
        [](ixo::MainWindowParts parts) {
            return std::unique_ptr<ixo::MainWindow>(
                std::make_unique<ixo::SettingsWindowController>(std::move(parts)));
        },
        ixo::islandWindowFactory(), ixo::settingsGuideWindowFactory(), std::move(renderers),
        [] { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); });
}

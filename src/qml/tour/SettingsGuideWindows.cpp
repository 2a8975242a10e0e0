#include "qml/tour/SettingsGuideWindows.h"

#include "qml/island/IslandWindows.h"
#include "tour/SettingsGuideModel.h"

#include <QQmlEngine>

namespace ixo {

SettingsGuideWindowFactory settingsGuideWindowFactory() {
    // The engine comes with the first window, after the application.
    auto shared = std::make_shared<std::shared_ptr<QQmlEngine>>();
    auto engine = [shared] {
        if (!*shared) *shared = std::make_shared<QQmlEngine>();
        return *shared;
    };
    SettingsGuideWindowFactory factory;
    factory.card = [engine](SettingsGuideModel& model) -> std::unique_ptr<QWindow> {
        return std::make_unique<IslandQuickWindow>(
            engine(), QStringLiteral("Ixo settings guide"), QStringLiteral("SettingsGuideCard"),
            QVariantMap{{QStringLiteral("guide"), QVariant::fromValue(&model)}},
            IslandQuickWindow::Clicks::takenWithoutKeyboard);
    };
    factory.ring = [engine](SettingsGuideModel& model) -> std::unique_ptr<QWindow> {
        return std::make_unique<IslandQuickWindow>(
            engine(), QStringLiteral("Ixo settings guide ring"), QStringLiteral("RowRing"),
            QVariantMap{{QStringLiteral("guide"), QVariant::fromValue(&model)}},
            IslandQuickWindow::Clicks::passed);
    };
    return factory;
}

} // namespace ixo

#include "pages/HomeRoutinesCardModel.h"

#include "knowledge/FileWorkflowStore.h"
#include "routines/RoutineCenter.h"
#include "settings/Settings.h"

namespace ixo {

HomeRoutinesCardModel::HomeRoutinesCardModel(RoutineCenter& routines, Settings& settings,
                                             FileWorkflowStore* store, std::function<void()> onOpen,
                                             QObject* parent)
    : RoutineRowActions(routines, parent), settings(settings), store(store),
      onOpen(std::move(onOpen)) {
    connect(&routines, &RoutineCenter::suggestionsChanged, this, &HomeRoutinesCardModel::changed);
    connect(&settings, &Settings::noticeRoutinesChanged, this, &HomeRoutinesCardModel::changed);
    if (store)
        connect(store, &FileWorkflowStore::draftingChanged, this, &HomeRoutinesCardModel::changed);
}

QString HomeRoutinesCardModel::state() const {
    if (settings.noticeRoutines()) {
        if (!routines.waiting().isEmpty()) return QStringLiteral("suggestion");
    } else if (!invitationHidden(settings)) {
        return QStringLiteral("invitation");
    }
    return QStringLiteral("none");
}

QVariantMap HomeRoutinesCardModel::row() const {
    if (!settings.noticeRoutines()) return {};
    const QList<RoutineSuggestion> waiting = routines.waiting();
    if (waiting.isEmpty()) return {};
    const RoutineSuggestion& first = waiting.front();
    return RoutineRows::suggestion(first, store && store->drafting().contains(first.name));
}

bool HomeRoutinesCardModel::seeAllShown() const {
    return settings.noticeRoutines() && routines.waiting().size() >= 2;
}

QString HomeRoutinesCardModel::seeAllText() const {
    return QStringLiteral("See all ") + QString::number(routines.waiting().size());
}

void HomeRoutinesCardModel::open() {
    if (onOpen) onOpen();
}

void HomeRoutinesCardModel::hideInvitation() {
    settings.setStoredValue(hiddenKey, true);
    Q_EMIT changed();
}

bool HomeRoutinesCardModel::invitationHidden(const Settings& settings) {
    const QVariant stored = settings.storedValue(hiddenKey);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // The settings file keeps a Boolean as text.
    return stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("true");
}

} // namespace ixo

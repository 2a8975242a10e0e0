#include "pages/IgnoredApps.h"

#include "settings/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace ixo {

namespace {

bool safeId(const QString& id) {
    return !id.trimmed().isEmpty() && !id.contains(QLatin1Char('/')) &&
           !id.contains(QLatin1String(".."));
}

bool isApplication(const DesktopEntries::Entry& entry) {
    return entry.type == QStringLiteral("Application") && !entry.hidden;
}

QString shownName(const DesktopEntries::Entry& entry) {
    const QString name = entry.name.trimmed();
    return name.isEmpty() ? entry.baseName() : name;
}

void sortByName(QList<IgnoredAppsModel::App>& apps, const QCollator& collator) {
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const IgnoredAppsModel::App& a, const IgnoredAppsModel::App& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
}

QVariantList toVariants(const QList<IgnoredAppsModel::App>& apps, bool withTooltip) {
    QVariantList list;
    list.reserve(apps.size());
    for (const IgnoredAppsModel::App& app : apps) {
        QVariantMap map{{QStringLiteral("id"), app.id}, {QStringLiteral("name"), app.name}};
        if (withTooltip) map.insert(QStringLiteral("tooltip"), IgnoredAppsModel::tooltip(app.name));
        list.append(map);
    }
    return list;
}

} // namespace

IgnoredAppsModel::IgnoredAppsModel(Settings& settings, QStringList folders, const QLocale& locale,
                                   QObject* parent)
    : QObject(parent), settings(settings),
      folders(folders.isEmpty() ? DesktopEntries::folders() : std::move(folders)),
      collator(locale) {
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    connect(&settings, &Settings::ignoredAppsChanged, this, &IgnoredAppsModel::recompute);
    watcher = std::make_unique<QFileSystemWatcher>();
    connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, &IgnoredAppsModel::reload);
    reload();
}

IgnoredAppsModel::~IgnoredAppsModel() = default;

QList<IgnoredAppsModel::App>
IgnoredAppsModel::installedOf(const QStringList& ids, const QList<DesktopEntries::Entry>& entries,
                              const QCollator& collator) {
    QHash<QString, const DesktopEntries::Entry*> byId;
    byId.reserve(entries.size());
    for (const DesktopEntries::Entry& entry : entries)
        if (isApplication(entry) && !byId.contains(entry.id)) byId.insert(entry.id, &entry);
    QList<App> apps;
    QSet<QString> shown;
    for (const QString& id : ids) {
        // A chip is known by its id: an id listed twice shows once.
        if (!safeId(id) || shown.contains(id)) continue;
        const DesktopEntries::Entry* entry = byId.value(id);
        if (!entry) continue;
        shown.insert(id);
        apps.append({id, shownName(*entry)});
    }
    sortByName(apps, collator);
    return apps;
}

QList<IgnoredAppsModel::App>
IgnoredAppsModel::choicesOf(const QList<DesktopEntries::Entry>& entries,
                            const QCollator& collator) {
    QList<App> apps;
    for (const DesktopEntries::Entry& entry : entries)
        if (entry.isVisibleApplication() && safeId(entry.id))
            apps.append({entry.id, entry.name.trimmed()});
    sortByName(apps, collator);
    return apps;
}

QVariantList IgnoredAppsModel::apps() const {
    return toVariants(chips, true);
}

QVariantList IgnoredAppsModel::choices() const {
    return toVariants(offered, false);
}

void IgnoredAppsModel::remove(const QString& id) {
    QStringList list = settings.ignoredApps();
    if (list.removeAll(id) > 0) settings.setIgnoredApps(list);
}

int IgnoredAppsModel::add(const QStringList& ids) {
    int added = 0;
    for (const QString& id : ids) {
        if (!safeId(id)) continue;
        const bool known = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.id == id && isApplication(entry);
        });
        if (!known) continue;
        QStringList list = settings.ignoredApps();
        if (list.contains(id)) continue;
        list.append(id);
        settings.setIgnoredApps(list);
        ++added;
    }
    return added;
}

void IgnoredAppsModel::reload() {
    entries = DesktopEntries::all(folders);
    watchFolders();
    const QList<App> choicesNow = choicesOf(entries, collator);
    if (choicesNow != offered) {
        offered = choicesNow;
        Q_EMIT choicesChanged();
    }
    recompute();
}

void IgnoredAppsModel::recompute() {
    QList<App> now = installedOf(settings.ignoredApps(), entries, collator);
    if (now == chips) return;
    chips = std::move(now);
    Q_EMIT appsChanged();
}

void IgnoredAppsModel::watchFolders() {
    // The folders and their subfolders (entries in subfolders count too), as they are now; a
    // folder made later is watched once its parent reports the change.
    QStringList wanted;
    for (const QString& folder : folders) {
        if (!QDir(folder).exists()) continue;
        wanted.append(folder);
        QDirIterator below(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (below.hasNext())
            wanted.append(below.next());
    }
    const QStringList watched = watcher->directories();
    QStringList fresh;
    for (const QString& folder : wanted)
        if (!watched.contains(folder)) fresh.append(folder);
    if (!fresh.isEmpty()) watcher->addPaths(fresh);
}

} // namespace ixo

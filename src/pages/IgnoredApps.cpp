#include "pages/IgnoredApps.h"

#include "settings/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace ixo {

namespace {

bool safeId(const QString& id) {
    return !id.trimmed().isEmpty() && !id.contains(QLatin1Char('/')) &&
           !id.contains(QLatin1String(".."));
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

QList<IgnoredAppsModel::App> IgnoredAppsModel::installedOf(const QStringList& ids,
                                                           const ApplicationIndex& applications,
                                                           const QCollator& collator) {
    QList<App> apps;
    QSet<QString> shown;
    for (const QString& id : ids) {
        const std::optional<DesktopEntries::Entry> entry = applications.find(id);
        // A chip is known by its application: values that stand for one show once.
        if (!entry || shown.contains(entry->id)) continue;
        shown.insert(entry->id);
        apps.append({entry->id, shownName(*entry)});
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
    const qsizetype removed = list.removeIf([&](const QString& value) {
        if (value == id) return true;
        const std::optional<DesktopEntries::Entry> entry = index.find(value);
        return entry && entry->id == id;
    });
    if (removed > 0) settings.setIgnoredApps(list);
}

int IgnoredAppsModel::add(const QStringList& ids) {
    int added = 0;
    for (const QString& id : ids) {
        if (!safeId(id) || !index.hasId(id)) continue;
        QStringList list = settings.ignoredApps();
        const bool listed = std::any_of(list.begin(), list.end(), [&](const QString& value) {
            const std::optional<DesktopEntries::Entry> entry = index.find(value);
            return value == id || (entry && entry->id == id);
        });
        if (listed) continue;
        list.append(id);
        settings.setIgnoredApps(list);
        ++added;
    }
    return added;
}

void IgnoredAppsModel::reload() {
    entries = DesktopEntries::all(folders);
    index = ApplicationIndex(entries);
    watchFolders();
    const QList<App> choicesNow = choicesOf(entries, collator);
    if (choicesNow != offered) {
        offered = choicesNow;
        Q_EMIT choicesChanged();
    }
    recompute();
}

void IgnoredAppsModel::recompute() {
    QList<App> now = installedOf(settings.ignoredApps(), index, collator);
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

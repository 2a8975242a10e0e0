// Application icons and the ignored apps' chips over a registry of 500 desktop entries: an
// icon already found (a hit), a name no entry has (a miss: a walk of every entry), and the
// chip list worked out from the default ignore list when the setting or the entries change
// (which finds the program of each of the 500 entries on PATH).
#include "BenchApplication.h"
#include "pages/AppIcons.h"
#include "pages/IgnoredApps.h"
#include "settings/Settings.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

namespace {

using namespace ixo;

constexpr int registrySize = 500;

// A data folder of 500 application entries, every tenth with an icon of a hicolor theme.
struct Registry {
    QTemporaryDir folder;
    QList<DesktopEntries::Entry> entries;

    Registry() {
        const QString root = folder.path();
        QDir(root).mkpath(QStringLiteral("applications"));
        QDir(root).mkpath(QStringLiteral("icons/hicolor/48x48/apps"));
        QFile index(root + QStringLiteral("/icons/hicolor/index.theme"));
        if (index.open(QIODevice::WriteOnly))
            index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                        "[48x48/apps]\nSize=48\nContext=Applications\nType=Fixed\n");
        index.close();
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(QColor(30, 120, 200));
        for (int i = 0; i < registrySize; ++i) {
            const QString id = QStringLiteral("org.example.App%1").arg(i);
            QByteArray text = "[Desktop Entry]\nType=Application\nName=Example App " +
                              QByteArray::number(i) + "\nExec=example-" + QByteArray::number(i) +
                              "\n";
            if (i % 10 == 0) {
                image.save(root + QStringLiteral("/icons/hicolor/48x48/apps/") + id +
                           QStringLiteral(".png"));
                text += "Icon=" + id.toUtf8() + "\n";
            }
            QFile file(root + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
            if (file.open(QIODevice::WriteOnly)) file.write(text);
        }
        QIcon::setThemeSearchPaths({root + QStringLiteral("/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        entries = DesktopEntries::all({root + QStringLiteral("/applications")});
    }
};

Registry& registry() {
    bench::ensureApplication();
    static Registry made;
    return made;
}

void BM_AppIconHit(benchmark::State& state) {
    Registry& r = registry();
    AppIcons icons([&r] { return r.entries; });
    if (!icons.icon(QStringLiteral("Example App 250"))) state.SkipWithError("no icon found");
    for (auto _ : state)
        benchmark::DoNotOptimize(icons.icon(QStringLiteral("Example App 250")));
}
BENCHMARK(BM_AppIconHit);

void BM_AppIconMiss(benchmark::State& state) {
    Registry& r = registry();
    AppIcons icons([&r] { return r.entries; });
    for (auto _ : state)
        benchmark::DoNotOptimize(icons.icon(QStringLiteral("No Such Application")));
    state.counters["entries"] = double(r.entries.size());
}
BENCHMARK(BM_AppIconMiss)->Unit(benchmark::kMicrosecond);

void BM_IgnoredAppsChips(benchmark::State& state) {
    Registry& r = registry();
    QStringList ids = Settings::defaultIgnoredApps();
    // Some of the list installed, spread over the registry.
    for (int i = 0; i < registrySize; i += 50)
        ids << QStringLiteral("org.example.App%1.desktop").arg(i);
    QCollator collator{QLocale(QStringLiteral("en_US"))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    qsizetype chips = 0;
    for (auto _ : state) {
        // A fresh index each time, as after a change of the entries: the programs of every
        // entry are looked up on PATH once per index.
        const QList<IgnoredAppsModel::App> apps =
            IgnoredAppsModel::installedOf(ids, ApplicationIndex(r.entries), collator);
        chips = apps.size();
        benchmark::DoNotOptimize(chips);
    }
    if (chips != registrySize / 50) state.SkipWithError("wrong number of chips");
    state.counters["chips"] = double(chips);
}
BENCHMARK(BM_IgnoredAppsChips)->Unit(benchmark::kMicrosecond);

} // namespace

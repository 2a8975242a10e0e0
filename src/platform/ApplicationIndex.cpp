#include "platform/ApplicationIndex.h"

namespace ixo {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

bool isApplication(const DesktopEntries::Entry& entry) {
    return entry.type == QStringLiteral("Application") && !entry.hidden;
}

} // namespace

ApplicationIndex::ApplicationIndex(QList<DesktopEntries::Entry> entries) {
    for (DesktopEntries::Entry& entry : entries) {
        if (!isApplication(entry) || byId.contains(entry.id)) continue;
        byId.insert(entry.id, list.size());
        list.append(std::move(entry));
    }
}

std::optional<DesktopEntries::Entry> ApplicationIndex::find(const QString& name) const {
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1String("..")))
        return std::nullopt;
    for (const QString& id : {name, name + desktopSuffix}) {
        const auto found = byId.constFind(id);
        if (found != byId.constEnd()) return list.at(*found);
    }
    indexPrograms();
    const auto found = byProgram.constFind(name);
    if (found == byProgram.constEnd()) return std::nullopt;
    return list.at(*found);
}

QStringList ApplicationIndex::programs(const QString& id) const {
    if (!byId.contains(id)) return {};
    indexPrograms();
    return programsById.value(id);
}

QSet<QString> ApplicationIndex::programsOf(const QStringList& names) const {
    QSet<QString> programs;
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        programs.insert(name);
        if (const auto entry = find(name))
            for (const QString& program : this->programs(entry->id))
                programs.insert(program);
    }
    return programs;
}

void ApplicationIndex::indexPrograms() const {
    if (programsIndexed) return;
    programsIndexed = true;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const DesktopEntries::Entry& entry = list.at(i);
        const QStringList names = DesktopEntries::programNames(entry);
        programsById.insert(entry.id, names);
        for (const QString& program : names) {
            const auto seen = byProgram.constFind(program);
            // A visible application wins over one the menus hide.
            if (seen == byProgram.constEnd() || (list.at(*seen).noDisplay && !entry.noDisplay))
                byProgram.insert(program, i);
        }
    }
}

} // namespace ixo

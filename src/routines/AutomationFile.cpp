#include "routines/AutomationFile.h"

#include "base/Log.h"

#include <QDir>

namespace ixo {

AutomationFile::AutomationFile(const QString& support)
    : file(support.isEmpty() ? QString() : QDir(support).filePath(relativePath),
           QStringLiteral("Automations"), StoreFile::Folder::MadePrivate) {}

QList<Automation> AutomationFile::load() {
    const std::optional<QJsonValue> value = file.read();
    if (!value) return {};
    if (std::optional<QList<Automation>> automations = Automation::listFromJson(*value))
        return std::move(*automations);
    file.markDamaged(QStringLiteral("it holds a record that does not read"));
    Log::info(QStringLiteral("Automations: the file does not load; starting with none"));
    return {};
}

void AutomationFile::save(const QList<Automation>& automations) {
    file.write(Automation::listToJson(automations));
}

} // namespace ixo

#include "routines/AutomationFile.h"

#include "base/Log.h"

#include <QDir>
#include <QFileInfo>

namespace ixo {

AutomationFile::AutomationFile(const QString& support)
    : file(support.isEmpty() ? QString() : QDir(support).filePath(relativePath),
           QStringLiteral("Automations")) {}

QList<Automation> AutomationFile::load() {
    const std::optional<QJsonValue> value = file.read();
    if (!value) return {};
    if (std::optional<QList<Automation>> automations = Automation::listFromJson(*value))
        return std::move(*automations);
    file.markDamaged(QStringLiteral("it holds a record that does not read"));
    Log::info(QStringLiteral("Automations: the file does not load; starting with none"));
    return {};
}

FileIO::WriteResult AutomationFile::save(const QList<Automation>& automations) {
    if (file.path().isEmpty()) return FileIO::WriteResult::success();
    const FileIO::WriteResult folder =
        FileIO::ensurePrivateFolder(QFileInfo(file.path()).absolutePath());
    if (!folder) {
        Log::error(QStringLiteral("Automations: ") + folder.error);
        return folder;
    }
    return file.write(Automation::listToJson(automations));
}

} // namespace ixo

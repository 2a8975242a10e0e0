#pragma once

#include "base/FileIO.h"
#include "knowledge/StoreFile.h"
#include "routines/Automation.h"

#include <QList>
#include <QString>

#include <memory>

namespace ixo {

// The automations file, "Automations/automations.json" in the support folder: one JSON array
// of records, read once and rewritten whole. A file that does not load (not JSON, not an
// array, or one record that does not read strictly) gives an empty list and is moved aside to
// "automations.json.damaged-<UTC time>" before the first save replaces it; a failed save is
// logged and the next one writes the whole list again. Saves go to the disk worker once given
// one (writeOn; see StoreFile). Main thread.
class AutomationFile {
public:
    static inline const QString relativePath = QStringLiteral("Automations/automations.json");

    // `support` empty: no file; nothing is read or written.
    explicit AutomationFile(const QString& support);

    const QString& path() const { return file.path(); }
    // Saves on `disk` from now on; none: at once, on the caller's thread.
    void writeOn(std::shared_ptr<Worker> disk) { file.writeOn(std::move(disk)); }

    // The saved automations; empty when there is no file or it does not load.
    QList<Automation> load();
    // Writes `automations` (the folder 0700, the file 0600, replaced atomically); written()
    // answers the outcome.
    void save(const QList<Automation>& automations);
    // Waits until every save handed in so far is done; the newest one's outcome (see
    // StoreFile::written).
    QCoro::Task<FileIO::WriteResult> written() const { return file.written(); }
    quint64 savesHandedIn() const { return file.writesHandedIn(); }

private:
    StoreFile file;
};

} // namespace ixo

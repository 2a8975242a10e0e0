#pragma once

#include "base/FileIO.h"
#include "knowledge/Workflow.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <optional>

namespace ixo {

// The workflows the user has taught the program.
class WorkflowStore {
public:
    virtual ~WorkflowStore() = default;

    // No workflow is saved.
    virtual bool isEmpty() const = 0;
    // One line per saved workflow, at most `limit`, joined by line breaks, without a trailing
    // one.
    virtual QString index(int limit) const = 0;
    // The saved workflows in store order (latest run or save first). A store that keeps no
    // records answers none.
    virtual QList<Workflow> workflows() const { return {}; }
    // Counts a run of the workflow `id` that ended with `result` (absent when the task gave
    // none). Answers once the record is on disk (at once when nothing is written), with the
    // reason when it could not be written.
    virtual QCoro::Task<FileIO::WriteResult> recordRun(QString id,
                                                       std::optional<QString> result) = 0;
};

} // namespace ixo

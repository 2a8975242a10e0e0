#pragma once

#include "base/FileIO.h"
#include "support/Settle.h"

#include <QCoroTask>

namespace ixo::test {

// The outcome a store's writes answer (StoreFile::written and the tasks built on it), turning
// the event loop until it comes; a failure when none came within `timeoutMs`.
inline FileIO::WriteResult outcome(QCoro::Task<FileIO::WriteResult> task, int timeoutMs = 20000) {
    return settle(std::move(task), timeoutMs)
        .value_or(FileIO::WriteResult::failure(QStringLiteral("no outcome came")));
}

} // namespace ixo::test

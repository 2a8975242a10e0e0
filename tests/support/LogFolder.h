#pragma once

#include "base/Log.h"

#include <QTemporaryDir>

namespace ixo::test {

// A temporary folder the log may be writing into (the support folder a case points the log
// at). Lines still on the log's queue are written before it goes: a line landing while the
// folder is being removed would leave the folder behind in the temporary directory.
class LogFolder : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;
    ~LogFolder() { Log::flush(); }
};

} // namespace ixo::test

#pragma once

#include "base/Log.h"

#include <QFile>
#include <QString>

namespace ixo::test {

// Everything logged so far, once the log's queue has written it.
inline QString logText() {
    Log::flush();
    QFile file(Log::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace ixo::test

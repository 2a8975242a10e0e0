#pragma once

#include "base/Json.h"

#include <QDateTime>
#include <QString>

namespace ixo::test {

// "2026-11-02T15:00:00Z" as a date; an invalid date when the text is not one.
inline QDateTime utc(const char* text) {
    return Json::parseIsoDate(QString::fromLatin1(text)).value_or(QDateTime());
}

} // namespace ixo::test

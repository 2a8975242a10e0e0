#pragma once

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace ixo::test {

// What the user settings file at `file` holds under `key`, as the next launch reads it: read
// from a copy, so that no QSettings of the running test answers from its own cache.
inline QVariant settingOnDisk(const QString& file, const QString& key) {
    QTemporaryDir copies;
    const QString copy = copies.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(file, copy)) return {};
    return QSettings(copy, QSettings::IniFormat).value(key);
}

} // namespace ixo::test

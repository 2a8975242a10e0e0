#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace ixo::test {

// The bytes of the file at `path`; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text of the file at `path`, read as UTF-8; empty when it cannot be read.
inline QString fileText(const QString& path) {
    return QString::fromUtf8(fileBytes(path));
}

} // namespace ixo::test

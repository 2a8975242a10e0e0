#pragma once

// What the tests of the knowledge stores share: the golden files under tests/data/knowledge,
// and reading and placing files in a temporary support folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace ixo::test {

inline QByteArray knowledgeData(const QString& name) {
    QFile file(QStringLiteral(IXO_TEST_DATA "/knowledge/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing test data)");
}

inline QStringList damagedData(const QString& prefix) {
    return QDir(QStringLiteral(IXO_TEST_DATA "/knowledge/damaged"))
        .entryList({prefix + QStringLiteral("-*.json")}, QDir::Files, QDir::Name);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline std::optional<QByteArray> readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// The file names in `folder` that start with `prefix`, sorted.
inline QStringList filesStartingWith(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden,
                                  QDir::Name);
}

inline QFileDevice::Permissions modeOf(const QString& path) {
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

} // namespace ixo::test

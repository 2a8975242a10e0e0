#pragma once

#include <QDir>
#include <QFile>
#include <QLatin1String>
#include <QProcessEnvironment>
#include <QString>

#include <initializer_list>

namespace ixo::test {

// Where the real binary started by a test keeps its data, settings (the migration marker and
// the autostart entry too) and runtime files (the instance socket), so the run never touches
// the user's files nor hands over to a real running Ixo.
struct ChildFolders {
    QString data;
    QString config;
    QString runtime;
    // "offscreen", or "xcb" on the test's Xvfb.
    QString platform = QStringLiteral("offscreen");
};

// The environment of that run; the runtime folder is made private to the user, as the
// session's own is.
inline QProcessEnvironment childEnvironment(const ChildFolders& folders) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), folders.data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.config);
    QDir().mkpath(folders.runtime);
    QFile::setPermissions(folders.runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), folders.platform);
    return env;
}

// All three folders inside `dataHome`; offscreen.
inline QProcessEnvironment childEnvironment(const QString& dataHome) {
    return childEnvironment(ChildFolders{dataHome, dataHome + QStringLiteral("/config"),
                                         dataHome + QStringLiteral("/runtime")});
}

// "data", "config" and "runtime" inside `root`.
inline ChildFolders childFoldersIn(const QString& root, const QString& platform) {
    return {root + QStringLiteral("/data"), root + QStringLiteral("/config"),
            root + QStringLiteral("/runtime"), platform};
}

// Makes each of `relatives` (as "config/Ixo") inside `root`; false when one can't be made.
inline bool makeFolders(const QString& root, std::initializer_list<const char*> relatives) {
    for (const char* relative : relatives)
        if (!QDir(root).mkpath(QLatin1String(relative))) return false;
    return true;
}

} // namespace ixo::test

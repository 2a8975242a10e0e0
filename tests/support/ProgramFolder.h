#pragma once

// A folder of programs of the test's own, put first on PATH while the object lives: a copy of a
// harmless system binary under an application's name runs as a process whose executable has
// that name (/proc/<pid>/exe), which a link would not give (the kernel shows the link's target).
#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo::test {

class ProgramFolder {
public:
    ProgramFolder() {
        EXPECT_TRUE(folder.isValid());
        savedPath = qgetenv("PATH");
        qputenv("PATH", folder.path().toUtf8() + (savedPath.isEmpty() ? "" : ":" + savedPath));
    }
    ~ProgramFolder() {
        if (savedPath.isNull())
            qunsetenv("PATH");
        else
            qputenv("PATH", savedPath);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString path() const { return folder.path(); }
    QString pathOf(const QString& name) const { return folder.filePath(name); }

    // `sleep` under the name `name`; returns its path.
    QString copyOfSleep(const QString& name) {
        const QString sleep = QStandardPaths::findExecutable(
            QStringLiteral("sleep"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        EXPECT_FALSE(sleep.isEmpty());
        const QString target = pathOf(name);
        EXPECT_TRUE(QFile::copy(sleep, target)) << target.toStdString();
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return target;
    }
    // A link named `name` to `target`.
    void link(const QString& name, const QString& target) {
        EXPECT_TRUE(QFile::link(target, pathOf(name))) << name.toStdString();
    }

private:
    QTemporaryDir folder;
    QByteArray savedPath;
};

} // namespace ixo::test

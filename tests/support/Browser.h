#pragma once

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace ixo::test {

// One of Debian's browsers (chromium, firefox-esr), started as a test's own. Its profile,
// home, settings and caches are in a temporary folder: Chromium's crash handler writes under
// ~/.config whatever the profile, and nothing of a test belongs in the user's home. Each process
// it starts carries a mark in its environment, so that ending it ends them all (Chromium's
// helpers outlive the browser by a moment, its crash handler starts a session of its own, and
// Firefox's page processes are children of its own) before the folder goes: a helper still
// writing into the profile would keep the folder from being removed.
class Browser {
public:
    enum class Kind { chromium, firefox };

    static QString program(Kind kind) {
        return kind == Kind::chromium ? QStringLiteral("/usr/bin/chromium")
                                      : QStringLiteral("/usr/bin/firefox-esr");
    }
    // The file name of the program the browser's own process runs (/proc/<pid>/exe).
    static QString programName(Kind kind) {
        return kind == Kind::chromium ? QStringLiteral("chromium") : QStringLiteral("firefox-esr");
    }
    static bool installed(Kind kind) { return QFileInfo(program(kind)).isExecutable(); }

    // Starts it with `arguments` after its own profile; EXPECTs that it started. Firefox runs
    // apart from any other copy (--no-remote), without its first-run pages.
    Browser(Kind kind, const QStringList& arguments) {
        EXPECT_TRUE(folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const QString at = folder.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(at);
            environment.insert(QString::fromLatin1(name), at);
        }
        environment.insert(QString::fromLatin1(markName), folder.path());
        process.setProcessEnvironment(environment);
        // Their complaints about the missing system bus and the like are no concern of a test.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const QString profile = folder.filePath(QStringLiteral("profile"));
        QStringList own;
        if (kind == Kind::chromium) {
            own << QStringLiteral("--user-data-dir=") + profile;
        } else {
            QDir().mkpath(profile);
            QFile preferences(profile + QStringLiteral("/user.js"));
            EXPECT_TRUE(preferences.open(QIODevice::WriteOnly) &&
                        preferences.write(firefoxPreferences) ==
                            qint64(qstrlen(firefoxPreferences)));
            preferences.close();
            own << QStringLiteral("--profile") << profile << QStringLiteral("--no-remote");
        }
        process.start(program(kind), own + arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    ~Browser() { stop(); }

    // The browser's own process (Debian's launcher script execs chromium; /usr/bin/firefox-esr
    // links to the program itself).
    qint64 pid() const { return process.processId(); }

    // Ends the browser, then whatever it started; waits until each is gone.
    void stop() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        for (const int signal : {SIGTERM, SIGKILL}) {
            for (const qint64 left : marked())
                ::kill(pid_t(left), signal);
            if (waitUntil([this] { return marked().empty(); }, 10000)) return;
        }
        ADD_FAILURE() << "the browser's helpers did not end";
    }

private:
    static constexpr const char* markName = "IXO_TEST_BROWSER";
    // No first-run, welcome or privacy notice tabs, no question about the default browser, no
    // offer to restore a session a test ended.
    static constexpr const char* firefoxPreferences =
        "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
        "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
        "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n";

    // The running processes that carry this browser's mark (a zombie waits only to be reaped).
    std::vector<qint64> marked() const {
        const QByteArray mark = QByteArray(markName) + '=' + QFile::encodeName(folder.path());
        std::vector<qint64> found;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& name : pids) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (!number) continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(mark))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && line.mid(close + 2, 1) != "Z") found.push_back(pid);
        }
        return found;
    }

    QTemporaryDir folder;
    QProcess process;
};

} // namespace ixo::test

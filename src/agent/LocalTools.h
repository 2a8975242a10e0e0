#pragma once

#include "platform/DesktopEntries.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace ixo {

class MemoryStore;

// The function tools the models are offered next to the computer tool, and the four that
// need only the operating system and the memory. Every outcome is a short JSON text for the
// model; nothing throws. Main thread.
namespace LocalTools {

// One JSON-schema definition per tool, in the order the models see them.
const QJsonArray& definitions();

// Runs "open_app", "open_url", "run_applescript" or "remember" (the last adds a fact to
// `memory`, which may be null). Missing arguments and any other name answer an error text.
// "run_applescript" keeps the name the models know; here its script is a POSIX shell script
// run by /bin/sh.
QCoro::Task<QString> run(QString name, QJsonObject args, MemoryStore* memory);

// A tool result: `fields` with "ok" set to true, as compact JSON.
QString result(QJsonObject fields);
// A failed tool result: {"ok": false, "error": message}.
QString error(const QString& message);

struct ShellOutput {
    // The exit status, or the signal's number for a child ended by a signal (15 after the
    // time-out's termination request, 9 when it had to be killed); -1 when it could not start.
    int status = -1;
    QString stdoutText; // untrimmed; invalid UTF-8 replaced
    QString stderrText; // trimmed; the reason when the start failed
    // Whether the time-out ended the child (a child that exits with 15 by itself did not).
    bool timedOut = false;
};
// Runs `program` with `arguments` (no shell), ending it after `timeoutSeconds` on Clock: a
// termination request first, a kill when it is still running 5 s later. Standard input is
// the null device. Never throws; a program that cannot start gives status -1 and the reason
// in stderrText. Waits without blocking the main thread.
QCoro::Task<ShellOutput> shell(QString program, QStringList arguments, double timeoutSeconds);

// Called instead of launching an application when the open-app tool is asked for the
// product itself; the delegate sets it to show the main window.
extern std::function<void()> openIxo;

// How open-app starts the application of a desktop entry: status 0 when it started, else
// the reason in stderrText. Default: "gio launch <entry file>" when gio is installed (the way
// the desktop starts it, which also brings an already running single-instance application to
// the front), else the entry's Exec started detached with an argument vector. Tests replace it.
extern std::function<QCoro::Task<ShellOutput>(DesktopEntries::Entry)> launchApplication;
// The name of the application in front, as the user knows it; none when unknown. Default:
// ActiveWindow::applicationName(). Tests replace it.
extern std::function<std::optional<QString>()> frontmostApplication;
// Where open-app looks for desktop entries; empty means the XDG applications folders.
extern QStringList applicationFolders;
// Opens an address with its default application; false when that failed. Default:
// QDesktopServices::openUrl. Tests replace it.
extern std::function<bool(const QUrl&)> openUrlWithDefaultApp;

} // namespace LocalTools

} // namespace ixo

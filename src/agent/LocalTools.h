#pragma once

#include "platform/DesktopEntries.h"
#include "platform/DesktopOpener.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class PostedEventLedger;

class MemoryStore;

// The function tools the models are offered next to the computer tool, and the four that
// need only the operating system and the memory. Every outcome is a short JSON text for the
// model; nothing throws. One object over the desktop it acts on, made by the composition root
// and handed to the conversation. Main thread.
class LocalTools {
public:
    // A tool result: `fields` with "ok" set to true, as compact JSON.
    struct ShellOutput {
        // The exit status, or the signal's number for a child ended by a signal (15 after the
        // time-out's termination request, 9 when it had to be killed); -1 when it could not
        // start.
        int status = -1;
        QString stdoutText; // untrimmed; invalid UTF-8 replaced
        QString stderrText; // trimmed; the reason when the start failed
        // Whether the time-out ended the child (a child that exits with 15 by itself did not).
        bool timedOut = false;
    };

    // The user's one answer to whether the models may run shell scripts here.
    enum class ScriptConsent { NotAsked, Allowed, Refused };

    // What the tools act on. Each part may be absent: that part of the desktop is missing.
    struct Desktop {
        // Called instead of launching an application when open-app is asked for the product
        // itself; the delegate shows the main window. None: the product is looked up like any
        // other application.
        std::function<void()> openIxo;
        // How open-app starts the application of a desktop entry: status 0 when it started,
        // else the reason in stderrText. None: nothing can be started.
        std::function<QCoro::Task<ShellOutput>(DesktopEntries::Entry)> launchApplication;
        // The name of the application in front, as the user knows it; none when unknown.
        std::function<std::optional<QString>()> frontmostApplication;
        // Where open-app looks for desktop entries; empty means the XDG applications folders.
        QStringList applicationFolders;
        // Opens an address with its default application; false when that failed. None:
        // nothing opens.
        std::function<bool(const QUrl&)> openUrlWithDefaultApp;
        // The user's answer about shell scripts, read before each script. None: scripts are
        // refused.
        std::function<ScriptConsent()> scriptConsent;
        // Asks the user, in the background, whether shell scripts may run; called when they
        // were not asked yet. Finishes once the question is on screen (true) or could not be
        // put to them (false); the answer itself comes later. Only the user's own answer is
        // stored. None: nobody can be asked.
        std::function<QCoro::Task<bool>()> askScriptConsent;
        // Where each launch and each script's run is noted as the program's own act on the
        // desktop, before it starts and for as long as it runs. None: nothing is noted.
        std::shared_ptr<PostedEventLedger> ledger;
    };

    // The desktop's own ways: "gio launch <entry file>" when gio is installed (the way the
    // desktop starts it, which also brings an already running single-instance application
    // to the front), else the entry's Exec started detached with an argument vector;
    // addresses open through `opener` (none: nothing opens). The front application and
    // openIxo are left to the caller.
    static Desktop desktop(std::shared_ptr<DesktopOpener> opener);

    explicit LocalTools(Desktop desktop);

    // The parts, which the delegate completes once it exists.
    Desktop& parts() { return on; }
    const Desktop& parts() const { return on; }

    // One JSON-schema definition per tool, in the order the models see them.
    static const QJsonArray& definitions();
    // A function tool's name as a log line carries it: the name of a tool the models are
    // offered (see definitions()) in the clear, any other name, one a model made up, between
    // the log's marks.
    static QString nameForLog(const QString& name);

    // Runs "open_app", "open_url", "run_applescript" or "remember" (the last adds a fact to
    // `memory`, which may be null, and answers once the memory is written). Missing arguments and
    // any other name answer an error text. "run_applescript" keeps the name the models know; here
    // its script is a POSIX shell script run by /bin/sh, once the user allowed shell scripts.
    QCoro::Task<QString> run(QString name, QJsonObject args, MemoryStore* memory) const;

    // A model's address as a URL: as written when it is valid, else with the characters a URL
    // may not hold percent-encoded; none when even that is no URL.
    static std::optional<QUrl> parseAddress(const QString& address);
    // Whether the desktop's default handler would start a program for `url` (an executable
    // file, a desktop entry, or one of Ixo's own command addresses, which its own program
    // takes) rather than show it: never done on a model's word.
    static bool startsAProgram(const QUrl& url);

    // A tool result: `fields` with "ok" set to true, as compact JSON.
    static QString result(QJsonObject fields);
    // A failed tool result: {"ok": false, "error": message}.
    static QString error(const QString& message);

    // Runs `program` with `arguments` (no shell) in a process group of its own, ending the
    // group after `timeoutSeconds` on Clock: a termination request first, a kill when the
    // program is still running 5 s later. Standard input is the null device. Both outputs are
    // read as they come and the first megabyte of each is kept; the rest is read and
    // dropped. Once the program has exited, its output gets 1 s on Clock to reach its end:
    // what it left running in the background and still holding the output is then sent the
    // termination request with the rest of the group (a kill after a time-out), and the
    // call returns. Never throws; a
    // program that cannot start gives status -1 and the reason in stderrText. Waits without
    // blocking the main thread.
    static QCoro::Task<ShellOutput> shell(QString program, QStringList arguments,
                                          double timeoutSeconds);

private:
    Desktop on;
};

} // namespace ixo

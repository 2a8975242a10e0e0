#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// Receives the errors that become problem reports. The reporter proper installs one at
// launch; until then (and in tools that never start it) errors only reach the log.
class ProblemSink {
public:
    virtual ~ProblemSink() = default;
    virtual void error(const QString& message, const QString& place) = 0;
    // Deletes every report not sent yet (the user turned reports off).
    virtual void discardWaiting() {}
};

namespace Reporter {

// The process-wide test-run switch: while true no problem reports are made. Set by the
// process entry before any mode runs.
void setTesting(bool testing);
bool testing();

// Hands an error to the installed sink unless this is a test run. Returns at once, never
// fails; safe from any thread.
void error(const QString& message, const QString& place);

// Deletes every report the installed sink has not sent yet; called each time the user turns
// problem reports off. Unlike error() it also acts in a test run: dropping reports is always
// safe. Safe from any thread.
void discardWaiting();

// Installs the sink that files reports (nullptr removes it).
void setSink(std::shared_ptr<ProblemSink> sink);

// The file that receives standard error once captureStandardError() has run.
QString stderrPath();
void setStderrPath(const QString& path);

// Starts every run's part of the standard-error file.
inline const QString runHeader = QStringLiteral("\u2013\u2013\u2013 Ixo run started ");
// The file is started afresh at launch past this size (after the last words were read) ...
inline constexpr qint64 stderrLaunchLimit = 1'000'000;
// ... and during a run past this one (restartStandardErrorIfLarge()).
inline constexpr qint64 stderrRunLimit = 2'000'000;

// What the previous run wrote to standard error after its header: read from the last 32,000
// bytes of stderrPath(), blank lines dropped, invalid UTF-8 replaced, its last 20,000 code
// points. None when it wrote nothing or the file cannot be read; only a regular file is read,
// never through a symbolic link, and a FIFO is not waited on.
std::optional<QString> lastRunStandardError();

// Reads the previous run's last words, starts the file afresh when it passed
// stderrLaunchLimit, then sends standard error into stderrPath() (appending, unbuffered, mode
// 0600) and writes this run's header line. Anything but a regular file at that name (a FIFO,
// which would hold the launch, a symbolic link, a folder) is moved aside to
// "stderr.log.damaged-<UTC time>" and the file started afresh. Standard error stays where it
// was when the file cannot be opened. Returns the last words.
std::optional<QString> captureStandardError();

// Sends standard error into `path`, which someone else named (the crash test's file): appended
// with this run's header, created with mode 0600 when missing (an existing one is closed to
// others), never cut or deleted whatever its size. A symbolic link, a FIFO, a folder or
// anything but a regular file is refused, and standard error stays where it was. False when
// refused.
bool captureStandardErrorInto(const QString& path);

// Starts the standard-error file afresh, with a new header, once it has passed
// stderrRunLimit; only when standard error goes to stderrPath(). Safe from any thread.
void restartStandardErrorIfLarge();

} // namespace Reporter
} // namespace ixo

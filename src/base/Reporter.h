#pragma once

#include <QString>

#include <memory>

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
// Redirects standard error into stderrPath(), appending. Returns the path, or an empty
// string when the file could not be opened (standard error is then left as it was).
QString captureStandardError();

} // namespace Reporter
} // namespace ixo

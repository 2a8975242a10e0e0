#pragma once

#include <QString>

#include <functional>

namespace ixo {

// The check lines the feature self-tests print, one per check: "✓" or "✗", a space and the
// check's name (a sentence stating the rule under test), then, for a failed check whose
// detail is not empty, " — " and the detail. The detail is worked out only for a failure: a
// passing check never pays for it. A failure never stops the run; the printer counts them.
class CheckPrinter {
public:
    using Print = std::function<void(const QString& line)>;

    // One line on standard output as UTF-8, out at once: a tester watching the run sees each
    // check as it is made, and a run that is killed has printed every line before it.
    static void printLine(const QString& line);

    explicit CheckPrinter(Print print = printLine);

    // Prints the line of one check and answers `ok`.
    bool check(bool ok, const QString& name, const std::function<QString()>& detail = {});
    // The line of a check whose detail says what was seen, shown whatever the outcome (when it
    // is not empty): the account self-test's address, answers and tiers.
    bool checkShowing(bool ok, const QString& name, const QString& detail);
    // A line that is no check, such as the summary.
    void say(const QString& line) { print(line); }
    // The checks that failed so far.
    int failures() const { return failed; }

private:
    Print print;
    int failed = 0;
};

} // namespace ixo

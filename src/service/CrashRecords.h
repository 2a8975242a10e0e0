#pragma once

#include "service/ProblemReport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {
class SymbolLookup;
}

namespace ixo::Reports {

class ReportStore;

// Ixo's own crash records: the crash handler writes "Ixo-<UTC stamp>-<pid>.ips" into the
// Crashes folder of the support folder, a one-line JSON header and a JSON body. The next
// launch turns each into a "crash" (or "hang") report and deletes the file.
//
// The handler records frames as offsets into the loaded files. Given a SymbolLookup (null:
// none), the reading names each frame's function from the file the record names, when that
// file is still the build that crashed. The title then names the first function of Ixo's own,
// and the fingerprint holds the function names, which stay the same across builds where the
// offsets do not.

inline constexpr qint64 maxCrashRead = 1'000'000;
inline constexpr int maxCrashFiles = 20;
inline constexpr qsizetype crashTitleScalars = 300;
inline constexpr qsizetype crashDetailScalars = 120000;
// The longest function name a crash title carries.
inline constexpr qsizetype crashFunctionScalars = 120;

// Whether `name` is one of Ixo's crash records: "Ixo-" or "Ixo_", then "ips", "crash",
// "hang" or "spin" as its extension.
bool isCrashRecord(const QString& name);

// The report for the record at `path` (its first maxCrashRead bytes, invalid UTF-8
// replaced); `lastWords` is what the crashed run wrote on standard error. None when the
// file cannot be read. A file that is not a JSON header and body is reported as plain text.
std::optional<Report> crashReport(const QString& path,
                                  const std::optional<QString>& lastWords = std::nullopt,
                                  SymbolLookup* symbols = nullptr);

// A runtime failure line "path/File.cpp:12: message" as "message (File.cpp:12)"; other
// lines unchanged; at most 200 code points.
QString readable(const QString& line);

// A demangled function name without its parameter lists and their qualifiers, as a title
// names it: "ixo::Entry::run(int, char**) const" is "ixo::Entry::run", and a lambda's
// "ixo::Foo::bar(QString const&)::{lambda(int)#1}::operator()(int) const" is
// "ixo::Foo::bar::{lambda#1}::operator()". "(anonymous namespace)" stays.
QString withoutParameters(const QString& function);

// The paths of the crash records in `folder` last written at or after `since`, in name order.
QStringList crashFiles(const QString& folder, const QDateTime& since);

// Reports queue only. Makes and saves a report for each record of `paths` (lastWords as below)
// and leaves the files where they are; returns the reports made.
QList<Report> reportCrashRecords(ReportStore& store, const QStringList& paths,
                                 const std::optional<QString>& lastWords,
                                 const std::optional<QDateTime>& after,
                                 SymbolLookup* symbols = nullptr);

// Reports queue only. Makes and saves a report for each record in `folder` (at most the
// newest maxCrashFiles, in name order), deletes every record, and returns the reports made.
// `lastWords` go to the reports made at or after `after` less 1 s.
QList<Report> takeCrashRecords(ReportStore& store, const QString& folder,
                               const std::optional<QString>& lastWords,
                               const std::optional<QDateTime>& after,
                               SymbolLookup* symbols = nullptr);

} // namespace ixo::Reports

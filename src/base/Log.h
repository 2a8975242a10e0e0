#pragma once

#include <QString>

#include <source_location>

namespace ixo::Log {

// The program's one diagnostic trail: "ixo.log" in the support folder, one entry per
// line, "HH:mm:ss.SSS message". Writes happen on the log's own serial queue; callers on
// any thread only format the time stamp and hand the entry over.

// Marks an error entry: U+26A0 WARNING SIGN, U+FE0E (text presentation), a space.
inline const QString errorMark = QStringLiteral("\u26A0\uFE0E ");
// Starts a timing entry (each backend model turn writes one).
inline const QString timingMark = QStringLiteral("\u23F1");

// Appends one entry. Returns at once; a write that fails loses the entry, nothing more.
void info(const QString& message);

// Appends the entry with the error mark and hands the message (without the mark) to the
// problem reporter, placed at the caller's source file and line.
void error(const QString& message, std::source_location where = std::source_location::current());

// Deletes the log when it has grown past 2,000,000 bytes. Called once at launch.
void rotate();

// Waits until every entry handed over so far is on disk (tests, and before exit).
void flush();

// The log file's path.
QString path();

// "src/base/Log.cpp:12": a source location as problem reports show it.
QString place(const std::source_location& where);

inline constexpr qint64 rotateLimit = 2'000'000;

} // namespace ixo::Log

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ixo::CrashHandler {

// Writes a crash record when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or
// SIGTRAP, then lets the signal end the process as it would have (exit status 139, 134 ...).
// The record is "<folder>/Ixo-<UTC stamp>-<pid>.ips": a one-line JSON header, then a JSON
// body with the fault, the crashed thread's frames from the faulting instruction on as image
// index and offset, and the loaded images with their files and GNU build ids (the next launch
// names the frames' functions from those files: see SymbolLookup). Everything the handler
// writes is prepared here; in the handler it only formats numbers into buffers and calls
// write(2). Once, from the main thread, early.
struct Identity {
    QString version;
    std::int64_t build = 0;
    QString os;
};
void install(const QString& folder, const Identity& identity);

// Takes the map of loaded objects again (after plugins were loaded). Main thread.
void refreshImages();

// Keeps `message` (a fatal log message, an uncaught exception) for the record of a crash
// that follows. Not from a signal handler.
void noteFatal(const QString& message);

} // namespace ixo::CrashHandler

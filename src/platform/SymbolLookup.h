#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ixo {

// Names the functions at addresses recorded by an earlier run (the crash handler's frames),
// read from the program's or library's file on disk. Naming is left to the next launch: a
// signal handler cannot read symbol tables safely.
class SymbolLookup {
public:
    virtual ~SymbolLookup() = default;

    // What the file knows of one address.
    struct Symbol {
        // The demangled name of the function holding it (without the compiler's
        // " [clone .part.0]" marks, which differ between builds); empty when none is known.
        QString function;
        // The source file and line of the address, where the file's debugging information
        // has them: the path from the source tree's "src/" on ("src/app/Entry.cpp"), else
        // the file's name alone; empty and 0 otherwise.
        QString file;
        int line = 0;

        bool operator==(const Symbol&) const = default;
    };

    // The symbols of `addresses` (counted from the file's own addresses, as the crash handler
    // records them) in the ELF file at `path`, one for each address. None when the file cannot
    // be read or its GNU build id (lower-case hex) is not `buildId`: another build lives at that
    // path now, and its names would be wrong. Any thread; reads files.
    virtual std::optional<QList<Symbol>> symbols(const QString& path, const QString& buildId,
                                                 const QList<quint64>& addresses) = 0;
};

// Through libdw (elfutils): the file's symbol table, or its separate debug information where
// the system keeps one.
std::unique_ptr<SymbolLookup> makeElfSymbolLookup();

} // namespace ixo

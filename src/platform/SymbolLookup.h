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

    // The demangled names (without the compiler's " [clone .part.0]" marks, which differ
    // between builds) of the functions holding `addresses` (counted from the file's own
    // addresses, as the crash handler records them) in the ELF file at `path`, one for each
    // address, empty where none is known. None when the file cannot be read or its GNU build
    // id (lower-case hex) is not `buildId`: another build lives at that path now, and its
    // names would be wrong. Any thread; reads files.
    virtual std::optional<QStringList> functionNames(const QString& path, const QString& buildId,
                                                     const QList<quint64>& addresses) = 0;
};

// Through libdw (elfutils): the file's symbol table, or its separate debug information where
// the system keeps one.
std::unique_ptr<SymbolLookup> makeElfSymbolLookup();

} // namespace ixo

#pragma once

#include "platform/SymbolLookup.h"

#include <QList>
#include <QMap>
#include <QString>

namespace ixo::test {

// Files as a table: each (path, build id) holds functions as address ranges. Writes down every
// question. One thread at a time.
class FakeSymbolLookup : public SymbolLookup {
public:
    struct Function {
        quint64 start = 0;
        quint64 end = 0; // one past its last byte
        QString name;
        // Where every address of the function is written, when known.
        QString file = QString();
        int line = 0;
    };
    struct Question {
        QString path;
        QString buildId;
        QList<quint64> addresses;
    };

    void add(const QString& path, const QString& buildId, QList<Function> functions) {
        files.insert({path, buildId}, std::move(functions));
    }

    QList<Question> questions;

    std::optional<QList<Symbol>> symbols(const QString& path, const QString& buildId,
                                         const QList<quint64>& addresses) override {
        questions << Question{path, buildId, addresses};
        const auto file = files.constFind({path, buildId});
        if (file == files.cend()) return std::nullopt;
        QList<Symbol> found;
        for (const quint64 address : addresses) {
            Symbol symbol;
            for (const Function& f : *file)
                if (address >= f.start && address < f.end) symbol = {f.name, f.file, f.line};
            found << symbol;
        }
        return found;
    }

private:
    QMap<std::pair<QString, QString>, QList<Function>> files;
};

} // namespace ixo::test

#include "selftest/CheckPrinter.h"

#include <cstdio>
#include <utility>

namespace ixo {

void CheckPrinter::printLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

CheckPrinter::CheckPrinter(Print print)
    : print(print ? std::move(print) : Print(&CheckPrinter::printLine)) {}

bool CheckPrinter::check(bool ok, const QString& name, const std::function<QString()>& detail) {
    QString line = (ok ? QStringLiteral("\u2713 ") : QStringLiteral("\u2717 ")) + name;
    if (!ok) {
        ++failed;
        const QString shown = detail ? detail() : QString();
        if (!shown.isEmpty()) line += QStringLiteral(" \u2014 ") + shown;
    }
    print(line);
    return ok;
}

bool CheckPrinter::checkShowing(bool ok, const QString& name, const QString& detail) {
    QString line = (ok ? QStringLiteral("\u2713 ") : QStringLiteral("\u2717 ")) + name;
    if (!ok) ++failed;
    if (!detail.isEmpty()) line += QStringLiteral(" \u2014 ") + detail;
    print(line);
    return ok;
}

} // namespace ixo

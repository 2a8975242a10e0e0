#include "tourpanel/Said.h"

#include "base/Text.h"

namespace ixo::SaidText {

int characters(const SaidLine& line) {
    qsizetype total = 0;
    for (const Said& piece : line)
        total += Text::graphemeCount(piece.text);
    return int(total);
}

QString styled(const SaidLine& line, int upTo, const QString& stressColour) {
    QString out;
    qsizetype budget = upTo < 0 ? characters(line) : upTo;
    for (const Said& piece : line) {
        if (budget <= 0) break;
        const QString part = Text::prefix(piece.text, budget);
        budget -= Text::graphemeCount(part);
        const QString escaped = part.toHtmlEscaped();
        if (piece.stressed)
            out += QStringLiteral("<i><font color=\"") + stressColour + QStringLiteral("\">") +
                   escaped + QStringLiteral("</font></i>");
        else
            out += escaped;
    }
    return out;
}

QString plain(const SaidLine& line) {
    QString out;
    for (const Said& piece : line)
        out += piece.text;
    return out;
}

} // namespace ixo::SaidText

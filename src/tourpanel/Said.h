#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace ixo {

// One piece of a line the tour says: its text, shown as it is, and whether it is stressed
// (drawn italic in the tour's mint).
struct Said {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool stressed MEMBER stressed)

public:
    QString text;
    bool stressed = false;

    friend bool operator==(const Said&, const Said&) = default;
};

using SaidLine = QList<Said>;

namespace SaidText {

// The user-perceived characters of the whole line: the steps of its typing.
int characters(const SaidLine& line);

// The first `upTo` characters of the line as styled text for a QML Text item (StyledText):
// stressed pieces in <i> and the given colour, everything escaped. A stressed piece that is
// only partly shown is already italic. A negative `upTo` means the whole line.
QString styled(const SaidLine& line, int upTo, const QString& stressColour);

// The line as plain text, for the log and the accessible name.
QString plain(const SaidLine& line);

} // namespace SaidText

} // namespace ixo

Q_DECLARE_METATYPE(ixo::Said)

#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace ixo {

// The set's texts in order.
inline QStringList sortedTexts(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace ixo

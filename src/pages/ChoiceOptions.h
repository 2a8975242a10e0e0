#pragma once

#include "window/Controls.h"

#include <QString>
#include <QVariant>

namespace ixo {

// A choice of a dropdown or a segmented control; an empty subtitle means none.
inline ChoiceOption makeChoice(const QVariant& value, const QString& title,
                               const QString& subtitle = {}) {
    ChoiceOption option;
    option.value = value;
    option.title = title;
    option.subtitle = subtitle;
    return option;
}

} // namespace ixo

#pragma once

#include <QIcon>
#include <QString>

namespace ixo::Logo {

// The program's logo, an SVG compiled into the program: the window icon and IxoMark's image.
QString resourcePath();

// The logo as an icon (scales to any size).
QIcon icon();

} // namespace ixo::Logo

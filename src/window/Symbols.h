#pragma once

#include <QString>
#include <QStringList>

namespace ixo::Symbols {

// The window names its icons by symbol ("house", "gearshape", "xmark"); on this desktop each
// is a symbolic icon of the Adwaita theme: one colour, drawn tinted by whoever shows it.

// The icon's name ("user-home-symbolic"); a symbol the table doesn't know gets a neutral dot.
QString iconName(const QString& symbol);

// The icon's SVG file in the installed Adwaita theme, or empty when the theme lacks it.
QString iconFile(const QString& symbol);

// Every symbol the table knows.
QStringList known();

} // namespace ixo::Symbols

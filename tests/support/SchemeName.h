#pragma once

#include "platform/Appearance.h"

#include <QString>

namespace ixo::test {

// "light" or "dark": how the view tests name a colour scheme in their pictures' file names and
// in their traces.
inline QString schemeName(Appearance::Scheme scheme) {
    return scheme == Appearance::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace ixo::test

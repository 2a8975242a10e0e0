#include "window/Logo.h"

namespace ixo::Logo {

QString resourcePath() {
    return QStringLiteral(":/ixo/IxoLogo.svg");
}

QIcon icon() {
    return QIcon(resourcePath());
}

} // namespace ixo::Logo

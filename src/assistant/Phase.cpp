#include "assistant/Phase.h"

namespace ixo {

QString Phase::toString() const {
    switch (phaseKind) {
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::Connecting:
        return QStringLiteral("connecting");
    case Kind::Listening:
        return QStringLiteral("listening");
    case Kind::Thinking:
        return QStringLiteral("thinking");
    case Kind::Acting:
        return QStringLiteral("acting");
    case Kind::Speaking:
        return QStringLiteral("speaking");
    case Kind::Error:
        return QStringLiteral("error: ") + errorMessage;
    }
    return {};
}

} // namespace ixo

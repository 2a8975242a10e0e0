#pragma once

#include <QString>

namespace ixo {

// What the models' instructions need of the routines noticed in the user's activity and the
// suggestions made from them; the routine centre answers it.
class RoutinesBrief {
public:
    virtual ~RoutinesBrief() = default;

    // What the voice model may offer the user called `name`; empty when there is nothing to
    // offer, else ending with a line break. Proposing a routine marks it as offered, so each is
    // proposed in one build of the instructions only.
    virtual QString liveBlock(const QString& name) = 0;
    // What the computer model should know of the routines; empty or ending with a line break.
    virtual QString backendBlock(const QString& name) const = 0;
};

} // namespace ixo

#pragma once

#include <QString>

namespace ixo {

// What the models' instructions need of the user's scheduled automations; the automation
// centre answers it.
class AutomationsBrief {
public:
    virtual ~AutomationsBrief() = default;

    // What the voice model should know of the automations of the user called `name`; empty or
    // ending with a line break.
    virtual QString liveBlock(const QString& name) const = 0;
    // What the computer model should know of them; empty or ending with a line break.
    virtual QString backendBlock(const QString& name) const = 0;
};

} // namespace ixo

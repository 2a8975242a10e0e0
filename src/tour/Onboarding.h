#pragma once

namespace ixo {

// The welcome tour that guides a new user.
class Onboarding {
public:
    virtual ~Onboarding() = default;

    // The tour is open on screen.
    virtual bool isActive() const = 0;
};

} // namespace ixo

#pragma once

namespace ixo {

// What the conversation needs of the welcome tour that guides a new user.
class TourStatus {
public:
    virtual ~TourStatus() = default;

    // The tour is open on screen.
    virtual bool isActive() const = 0;
};

} // namespace ixo

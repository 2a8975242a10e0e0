#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ixo {

// A token that tasks which can be stopped check and wait on. Copies share one state:
// whoever holds a copy may cancel, and every wait tied to it returns at once.
// Main thread only, like the tasks that use it.
class CancellationToken {
public:
    // Keeps a cancel callback registered while it lives.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept;
        Registration& operator=(Registration&&) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancellationToken;
        Registration(std::weak_ptr<struct CancellationState> state, std::uint64_t id);
        std::weak_ptr<struct CancellationState> state;
        std::uint64_t id = 0;
    };

    CancellationToken();

    // Cancels the token and runs the registered callbacks once, in registration order.
    void cancel() const;
    bool isCancelled() const;

    // Runs `fn` when the token is cancelled (at once when it already is). The callback
    // stays registered while the returned Registration lives.
    [[nodiscard]] Registration onCancel(std::function<void()> fn) const;

    // A new token that is cancelled when this one is (and may also be cancelled alone).
    CancellationToken child() const;

private:
    std::shared_ptr<struct CancellationState> state;
};

} // namespace ixo

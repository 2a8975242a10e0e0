#pragma once

// What the relay's and the sessions' tests share: running a task to its end, reading what it
// threw, and a signed-in account posting to the fake relay on loopback.
#include "account/IxoAccount.h"
#include "account/Keychain.h"
#include "agent/IxoRelay.h"
#include "base/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeRelay.h"
#include "support/LogFolder.h"
#include "support/MemorySecretStore.h"
#include "support/VirtualClock.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace ixo::test {

// How a task ended: its value, or what it threw.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // The APIError it threw; none when it threw something else or nothing.
    std::optional<IxoRelay::APIError> apiError() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const IxoRelay::APIError& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
    // what() of the exception it threw; empty when it threw nothing.
    std::string what() const {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "(not an exception)";
        }
    }
};

namespace detail {
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        T value = co_await std::move(task);
        outcome->value = std::move(value);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Lets `task` run on its own; the outcome fills in when it ends.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    // A dropped task keeps running to its end.
    auto running = detail::settle(std::move(task), outcome);
    return outcome;
}

// Runs `task` on the event loop (real I/O; time is the test's) until it ends or `timeoutMs`
// passed; `done` tells which.
template <typename T> Outcome<T> finish(QCoro::Task<T> task, int timeoutMs = 20000) {
    const auto outcome = start(std::move(task));
    waitUntil([&] { return outcome->done; }, timeoutMs);
    return *outcome;
}

// A signed-in account whose relay posts to a fake relay on loopback; the clock and the support
// folder are the test's own.
struct SignedInRelay {
    SignedInRelay() { signedIn = signIn(backend, account); }

    FakeBackend backend;
    FakeRelay fake{backend};
    IxoAccount account{std::make_shared<Keychain>(std::make_shared<MemorySecretStore>())};
    IxoRelay relay{account};
    bool signedIn = false;
};

// The same over a support folder and virtual time of its own.
struct LoopbackRelay {
    LoopbackRelay() {
        AppPaths::overrideSupport(folder.path());
        signedIn = signIn(backend, account);
    }

    test::LogFolder folder;
    VirtualClock clock;
    FakeBackend backend;
    FakeRelay fake{backend};
    IxoAccount account{std::make_shared<Keychain>(std::make_shared<MemorySecretStore>())};
    IxoRelay relay{account};
    bool signedIn = false;
};

} // namespace ixo::test

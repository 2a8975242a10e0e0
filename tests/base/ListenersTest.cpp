#include "base/Listeners.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <optional>

namespace ixo {
namespace {

// Owners come and go in any order: each one's handler leaves with its subscription and
// nobody else's does.
TEST(ListenersTest, SubscriptionsEndInAnyOrder) {
    Listeners listeners;
    QStringList told;
    auto recorder = listeners.add([&] { told << "recorder"; });
    auto watcher = listeners.add([&] { told << "watcher"; });
    listeners.notify();
    EXPECT_EQ(told, (QStringList{"recorder", "watcher"}));

    told.clear();
    recorder.reset(); // the first owner goes first
    listeners.notify();
    EXPECT_EQ(told, QStringList{"watcher"});

    told.clear();
    auto again = listeners.add([&] { told << "again"; });
    watcher = Listeners::Subscription(); // moved-over: the old handler goes
    listeners.notify();
    EXPECT_EQ(told, QStringList{"again"});
    again.reset();
    EXPECT_TRUE(listeners.empty());
}

// A handler that drops a later one while being told: the later one is not called.
TEST(ListenersTest, HandlerRemovedDuringNotifyIsSkipped) {
    Listeners listeners;
    int second = 0;
    std::optional<Listeners::Subscription> later;
    auto first = listeners.add([&] { later.reset(); });
    later.emplace(listeners.add([&] { ++second; }));
    listeners.notify();
    EXPECT_EQ(second, 0);
}

// The list may go before its subscriptions: ending one then touches no list, and its handler
// goes with it, with whatever the handler holds.
TEST(ListenersTest, SubscriptionOutlivesTheList) {
    int calls = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    Listeners::Subscription kept;
    {
        Listeners listeners;
        kept = listeners.add([&calls, held] {
            ++calls;
            Q_UNUSED(held);
        });
        held.reset();
        listeners.notify();
    }
    EXPECT_EQ(calls, 1);
    kept.reset();
    EXPECT_TRUE(watch.expired()) << "the handler outlived its subscription";
    kept.reset(); // ending it twice is harmless
}

} // namespace
} // namespace ixo

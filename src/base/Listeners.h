#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace ixo {

// Handlers that several owners add and remove in any order. Each `add` returns a
// subscription; the handler stays until that subscription is destroyed or reset. Notifying
// calls the handlers present when it starts, in the order they were added, skipping any
// removed meanwhile (a handler may drop itself or another one). Main thread only.
class Listeners {
    struct Entry {
        std::function<void()> handler;
        bool removed = false;
    };
    using List = std::vector<std::shared_ptr<Entry>>;

public:
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                list = std::move(other.list);
                entry = std::move(other.entry);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        void reset() {
            if (auto owner = list.lock(); owner && entry) {
                entry->removed = true;
                std::erase(*owner, entry);
            }
            list.reset();
            entry.reset();
        }

    private:
        friend class Listeners;
        Subscription(std::weak_ptr<List> l, std::shared_ptr<Entry> e)
            : list(std::move(l)), entry(std::move(e)) {}
        std::weak_ptr<List> list;
        std::shared_ptr<Entry> entry;
    };

    [[nodiscard]] Subscription add(std::function<void()> handler) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler)});
        entries->push_back(entry);
        return Subscription(entries, std::move(entry));
    }

    void notify() const {
        const List present = *entries;
        for (const auto& entry : present)
            if (!entry->removed && entry->handler) entry->handler();
    }

    bool empty() const { return entries->empty(); }

private:
    std::shared_ptr<List> entries = std::make_shared<List>();
};

} // namespace ixo

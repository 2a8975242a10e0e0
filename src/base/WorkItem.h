#pragma once

#include "base/Clock.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace ixo {

// A cancellable delayed step. It holds its owner weakly: when the owner is gone by the
// time it is due, nothing runs. Copies share one item; dropping the handle does not
// cancel it (store it where you need to cancel it). Main thread only.
class WorkItem {
public:
    WorkItem() = default;

    // Runs `fn` after `delay` unless cancelled first or `owner` was destroyed.
    static WorkItem after(QObject* owner, Clock::Duration delay, std::function<void()> fn);

    void cancel();
    // Armed and neither fired nor cancelled yet.
    bool isPending() const;

private:
    struct State {
        QPointer<QObject> owner;
        std::function<void()> fn;
        Clock::TimerId timer = 0;
        bool done = false;
    };
    std::shared_ptr<State> state;
};

} // namespace ixo

#pragma once

#include <QCoreApplication>
#include <QGuiApplication>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace ixo::bench {

// The views and the glow are QObjects with timers; they want an application object, not a
// window.
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "ixo_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: tearing Qt down from a static destructor, after the
    // benchmark library's own statics, is not safe.
    new QGuiApplication(argc, argv);
}

// Waits on the event loop for a coroutine's result, as the program's main thread would.
template <typename T> struct Waited {
    bool done = false;
    std::optional<T> value;
};
template <typename T> QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<Waited<T>> out) {
    try {
        T value = co_await std::move(task);
        out->value = std::move(value);
    } catch (...) {
    }
    out->done = true;
}
template <typename T> std::optional<T> await(QCoro::Task<T> task) {
    auto out = std::make_shared<Waited<T>>();
    keep<T>(std::move(task), out);
    // Returns once the task has ended, with its value or nothing when it threw.
    while (!out->done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return out->value;
}

} // namespace ixo::bench

#pragma once

#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace ixo::test {

// What the real binary needs to time its main thread: with "watchStallsMs" in its settings the
// watchdog pings that often and a normal quit logs the run's longest wait.
inline constexpr int stallPingMs = 5;
inline void watchMainThreadWaits(QVariantMap& settings) {
    settings.insert(QStringLiteral("watchStallsMs"), stallPingMs);
}

// The bound the end-to-end runs hold the longest wait to. Loading the main window's and the
// island's views and drawing their first frames take 100 to 250 ms on a busy machine, and a
// loaded two-core CI machine stretches every wait several times; a synchronous load of seconds
// (a file, a page of views, images read on the main thread) still goes over.
inline constexpr qint64 mainThreadWaitBoundMs = 1500;

// The longest wait the binary logged at its quit, in ms; none when it logged none.
inline std::optional<qint64> longestMainThreadWaitMs(const QString& log) {
    static const QRegularExpression line(
        QStringLiteral("The main thread's longest wait this run: (\\d+) ms"));
    std::optional<qint64> found;
    for (auto it = line.globalMatch(log); it.hasNext();)
        found = it.next().captured(1).toLongLong();
    return found;
}

} // namespace ixo::test

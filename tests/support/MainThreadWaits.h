#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace ixo::test {

// What the real binary needs to time its main thread: with "watchStallsMs" in its settings the
// watchdog pings that often and a normal quit logs the run's longest wait.
inline constexpr int stallPingMs = 5;
inline void watchMainThreadWaits(QVariantMap& settings) {
    settings.insert(QStringLiteral("watchStallsMs"), stallPingMs);
}

// The bound the end-to-end runs hold the longest wait to, less the time in it the main thread
// waited for a free core. Loading the main window's and the island's views and drawing their
// first frames take 100 to 250 ms on a busy machine, and a loaded two-core CI machine still
// stretches what is left (the X server and the other processes the program waits for share
// the cores); a synchronous load of seconds (a file, a page of views, images read on the main
// thread) still goes over.
inline constexpr qint64 mainThreadWaitBoundMs = 1500;

// The bound the waits after start-up are held to, each less its time waiting for a free core:
// on a quiet machine none of them reaches 50 ms (the watch logs none), and a loaded two-core CI
// machine running other desktop tests beside still stretches them; a page of views made at
// once or a screen-wide picture drawn on the main thread still goes over.
inline constexpr qint64 mainThreadWaitAfterStartUpBoundMs = 500;

// The longest wait the binary logged at its quit, in ms, less the time in it the main thread
// waited for a free core (which a loaded machine adds, not the program) where the binary says
// so; none when it logged none.
inline std::optional<qint64> longestMainThreadWaitMs(const QString& log) {
    static const QRegularExpression line(
        QStringLiteral("The main thread's longest wait this run: (\\d+) ms"
                       "(?:; less the time it waited for a free core: (\\d+) ms)?"));
    std::optional<qint64> found;
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found = match.captured(match.hasCaptured(2) ? 2 : 1).toLongLong();
    }
    return found;
}

// The longest wait of 50 ms or more the binary logged that began after its start-up (each
// launch's "Started to the status item" line), in ms; 0 when there is none. A wait is logged
// when it ends, with its length: one that began before that line is the start-up's own.
inline qint64 longestMainThreadWaitAfterStartUpMs(const QString& log) {
    static const QRegularExpression stamped(
        QStringLiteral("^\\s*(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) (.*)$"));
    static const QRegularExpression waited(QStringLiteral(
        "^The main thread waited (\\d+) ms(?: \\((\\d+) ms of it for a free core\\))?"));
    std::optional<qint64> startedAt;
    qint64 longest = 0;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch at = stamped.match(line);
        if (!at.hasMatch()) continue;
        const qint64 ms = ((at.captured(1).toLongLong() * 60 + at.captured(2).toLongLong()) * 60 +
                           at.captured(3).toLongLong()) *
                              1000 +
                          at.captured(4).toLongLong();
        const QString text = at.captured(5);
        if (text.startsWith(QStringLiteral("Started to the status item"))) {
            startedAt = ms;
            continue;
        }
        const QRegularExpressionMatch wait = waited.match(text);
        if (!wait.hasMatch() || !startedAt) continue;
        const qint64 length = wait.captured(1).toLongLong();
        if (ms - length < *startedAt) continue;
        const qint64 forACore = wait.hasCaptured(2) ? wait.captured(2).toLongLong() : 0;
        longest = std::max(longest, length - forACore);
    }
    return longest;
}

// Prints each wait of 50 ms or more the binary logged, under the log line of what it was doing
// just before, and the run's longest: where the main thread still waits, for whoever reads the
// test's output.
inline void printMainThreadWaits(const QString& log) {
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(QStringLiteral("The main thread"))) continue;
        if (i > 0 && !lines.at(i - 1).contains(QStringLiteral("The main thread")))
            std::printf("  %s\n", qPrintable(lines.at(i - 1)));
        std::printf("%s\n", qPrintable(lines.at(i)));
    }
}

} // namespace ixo::test

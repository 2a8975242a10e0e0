#include "service/Watchdog.h"

#include "base/FileIO.h"
#include "base/Log.h"
#include "platform/SchedulerDelay.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace ixo::Reports {

namespace {

double uptime() {
    return std::chrono::duration<double>(Clock::instance().monotonicNow()).count();
}

QString whole(double s) {
    return QString::number(qint64(std::trunc(s)));
}

} // namespace

Watchdog::Watchdog(std::shared_ptr<ReportStore> store, QueuedTime queued)
    : store(std::move(store)),
      queued(queued ? std::move(queued) : QueuedTime(&SchedulerDelay::mainThreadQueued)) {}

Watchdog::~Watchdog() {
    ++generation;
    ++stallGeneration;
    std::lock_guard lock(timerLock);
    if (timer) Clock::instance().cancelOn(timer);
    if (stallTimer) Clock::instance().cancelOn(stallTimer);
    timer = 0;
    stallTimer = 0;
}

QString Watchdog::hangTitle(double limit) {
    return QStringLiteral("Ixo froze: its main thread didn't answer for ") + whole(limit) +
           QStringLiteral(" s");
}

void Watchdog::start(double limit) {
    if (!std::isfinite(limit) || limit <= 0) return;
    limitSeconds = limit;
    const std::uint64_t g = ++generation;
    {
        std::lock_guard lock(timerLock);
        if (timer) Clock::instance().cancelOn(timer);
        timer = 0;
    }
    arm(g);
}

void Watchdog::arm(std::uint64_t g) {
    std::lock_guard lock(timerLock);
    if (g != generation) return;
    timer = Clock::instance().scheduleOn(queue, seconds(1), [this, g] {
        // A tick of ticks that were replaced meanwhile neither runs nor goes on.
        if (g != generation) return;
        tick();
        arm(g);
    });
}

void Watchdog::watchStalls(Clock::Duration ping) {
    if (ping <= Clock::Duration::zero()) return;
    const std::uint64_t g = ++stallGeneration;
    {
        std::lock_guard lock(timerLock);
        if (stallTimer) Clock::instance().cancelOn(stallTimer);
        stallTimer = 0;
    }
    armStalls(g, ping);
}

void Watchdog::armStalls(std::uint64_t g, Clock::Duration ping) {
    std::lock_guard lock(timerLock);
    if (g != stallGeneration) return;
    stallTimer = Clock::instance().scheduleOn(queue, ping, [this, g, ping] {
        if (g != stallGeneration) return;
        stallTick();
        armStalls(g, ping);
    });
}

void Watchdog::stallTick() {
    const double now = uptime();
    {
        std::lock_guard lock(stalls->lock);
        // Still unanswered: the next tick or the answer measures it.
        if (stalls->pingSent) return;
    }
    const std::optional<double> queuedNow = queued();
    {
        std::lock_guard lock(stalls->lock);
        stalls->pingSent = now;
        stalls->queuedAtPing = queuedNow;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [state = stalls, queued = queued] {
                const double answered = uptime();
                const std::optional<double> queuedThen = queued();
                double waited = 0;
                double forACore = 0;
                {
                    std::lock_guard lock(state->lock);
                    if (!state->pingSent) return;
                    waited = answered - *state->pingSent;
                    if (state->queuedAtPing && queuedThen)
                        forACore = std::clamp(*queuedThen - *state->queuedAtPing, 0.0, waited);
                    state->longest = std::max(state->longest, waited);
                    state->longestOwn = std::max(state->longestOwn, waited - forACore);
                    state->pingSent.reset();
                    state->queuedAtPing.reset();
                }
                // What the main thread did just before is in the log lines above this one.
                if (waited < notableStall) return;
                QString line = QStringLiteral("The main thread waited %1 ms")
                                   .arg(qint64(std::lround(waited * 1000)));
                if (forACore >= 0.001)
                    line += QStringLiteral(" (%1 ms of it for a free core)")
                                .arg(qint64(std::lround(forACore * 1000)));
                Log::info(line);
            },
            Qt::QueuedConnection);
}

double Watchdog::longestStall() const {
    const double now = uptime();
    std::lock_guard lock(stalls->lock);
    return std::max(stalls->longest, stalls->pingSent ? now - *stalls->pingSent : 0.0);
}

double Watchdog::longestOwnStall() const {
    const double now = uptime();
    std::lock_guard lock(stalls->lock);
    return std::max(stalls->longestOwn, stalls->pingSent ? now - *stalls->pingSent : 0.0);
}

void Watchdog::tick() {
    const double now = uptime();
    std::optional<double> pingSent;
    double answeredAt = 0;
    {
        std::lock_guard lock(beat->lock);
        pingSent = beat->pingSent;
        answeredAt = beat->answeredAt;
    }
    if (pingSent) {
        const double waited = now - *pingSent;
        const double limit = limitSeconds;
        if (waited < limit || freeze) return;
        Log::info(Log::errorMark + QStringLiteral("Ixo's main thread hasn't answered for ") +
                  whole(waited) + QStringLiteral(" s"));
        Report report;
        report.kind = QStringLiteral("hang");
        report.title = hangTitle(limit);
        report.fingerprint = fingerprint({QStringLiteral("hang")});
        report.detail = QStringLiteral("Ixo's main thread stopped answering for at least ") +
                        whole(limit) +
                        QStringLiteral(" s, so the island, hotkeys and tasks stopped responding. "
                                       "Once it answers again, the title says how long it lasted. "
                                       "What Ixo was doing is in the log below.");
        report.log = store->logTail(150);
        report.version = version();
        report.build = build();
        report.os = os();
        report.device = device();
        report.happenedAt = Clock::now().toUTC();
        std::optional<QString> file;
        store->queue().sync([&] { file = store->save(report); });
        freeze = Freeze{*pingSent, file};
        return;
    }
    if (freeze) {
        const qint64 lasted = qint64(std::trunc(answeredAt - freeze->since));
        const std::optional<QString> file = freeze->file;
        freeze.reset();
        Log::info(QStringLiteral("Ixo's main thread answered again after ") +
                  QString::number(lasted) + QStringLiteral(" s"));
        if (file)
            store->queue().async([files = store, path = *file, lasted] {
                const auto data = ReportStore::read(path);
                auto report = data ? decodeReport(*data) : std::nullopt;
                if (!report) return;
                report->title = QStringLiteral("Ixo froze for ") + QString::number(lasted) +
                                QStringLiteral(" s");
                files->write(*report, path);
            });
    }
    {
        std::lock_guard lock(beat->lock);
        beat->pingSent = now;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [state = beat] {
                const double answered = uptime();
                std::lock_guard lock(state->lock);
                state->pingSent.reset();
                state->answeredAt = answered;
            },
            Qt::QueuedConnection);
}

} // namespace ixo::Reports

#include "settings/Permissions.h"

#include "base/Log.h"
#include "base/MainThread.h"
#include "base/Timer.h"
#include "base/Worker.h"

#include <QPointer>

namespace ixo {

namespace {

using Page = PermissionProbes::Page;
using Service = PermissionProbes::Service;

Page pageOf(Permissions::Pane pane) {
    switch (pane) {
    case Permissions::Pane::Microphone:
        return Page::Microphone;
    case Permissions::Pane::Accessibility:
        return Page::Accessibility;
    case Permissions::Pane::ScreenRecording:
        return Page::ScreenCapture;
    }
    return Page::Microphone;
}

QString nameOf(Service service) {
    switch (service) {
    case Service::Accessibility:
        return QStringLiteral("Accessibility");
    case Service::ScreenCapture:
        return QStringLiteral("ScreenCapture");
    case Service::PostEvent:
        return QStringLiteral("PostEvent");
    }
    return {};
}

QString reasonOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

// One grant's probe; one that throws reads as not granted (logged), so a broken desktop
// service never reads as a grant nor ends the round.
bool granted(const char* what, const std::function<bool()>& probe) {
    try {
        return probe();
    } catch (...) {
        Log::error(QStringLiteral("The %1 check failed: ").arg(QLatin1String(what)) +
                   reasonOf(std::current_exception()));
        return false;
    }
}

struct Reading {
    Permissions::Grants grants;
    bool soundServerSilent = false;
};

Reading readGrants(PermissionProbes& probes) {
    Reading reading;
    Permissions::Grants& grants = reading.grants;
    grants.microphone = granted("microphone", [&] { return probes.microphoneAvailable(); });
    reading.soundServerSilent = granted("sound server", [&] { return probes.soundServerSilent(); });
    grants.accessibility =
        granted("accessibility", [&] { return Permissions::canControl(probes); });
    grants.screenRecording = granted("screen recording", [&] { return probes.canCaptureScreen(); });
    return reading;
}

} // namespace

Permissions::Permissions(std::shared_ptr<PermissionProbes> probes, std::shared_ptr<Worker> worker,
                         QObject* parent)
    : QObject(parent), probes(std::move(probes)),
      worker(worker ? std::move(worker) : std::make_shared<Worker>(QStringLiteral("permissions"))),
      pollTimer(new Timer(this)) {
    connect(pollTimer, &Timer::timeout, this, [this] { refresh(); });
    refresh();
}

Permissions::~Permissions() = default;

QString Permissions::rawValue(Pane pane) {
    switch (pane) {
    case Pane::Microphone:
        return QStringLiteral("Privacy_Microphone");
    case Pane::Accessibility:
        return QStringLiteral("Privacy_Accessibility");
    case Pane::ScreenRecording:
        return QStringLiteral("Privacy_ScreenCapture");
    }
    return {};
}

std::optional<Permissions::Pane> Permissions::paneFromRawValue(const QString& raw) {
    for (const Pane pane : {Pane::Microphone, Pane::Accessibility, Pane::ScreenRecording}) {
        if (raw == rawValue(pane)) return pane;
    }
    return std::nullopt;
}

bool Permissions::allGranted() const {
    return current.microphone && current.accessibility && current.screenRecording;
}

bool Permissions::canControl(PermissionProbes& probes) {
    return probes.accessibilityEnabled() && probes.canPostEvents();
}

template <typename T>
QCoro::Task<T> Permissions::probe(std::function<T(PermissionProbes&)> job, T whenFailed) {
    // The answer comes back to this object, found again through `self`: once it is gone (the
    // worker may be shared and live on), nothing resumes that could use it. As in startRound().
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    Completion answered;
    Worker* background = worker.get();
    background->post([background, probes = probes, job = std::move(job), outcome, answered,
                      self = QPointer<Permissions>(this)]() mutable {
        try {
            outcome->value.emplace(job(*probes));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        background->toMainThread([self, answered]() mutable {
            if (self) answered.complete();
        });
    });
    co_await answered;
    if (outcome->value) co_return std::move(*outcome->value);
    Log::error(QStringLiteral("A permission probe failed: ") + reasonOf(outcome->error));
    co_return whenFailed;
}

QCoro::Task<bool> Permissions::canControl() {
    std::function<bool(PermissionProbes&)> job = [](PermissionProbes& probes) {
        return canControl(probes);
    };
    const bool result = co_await probe<bool>(std::move(job), false);
    co_return result;
}

QCoro::Task<void> Permissions::refresh() {
    // Values read by a round already under way may predate whatever made the caller ask,
    // so the caller waits for the next round. All who ask meanwhile share it, which also
    // keeps a slow desktop from piling up a round per poll.
    if (!nextRound) nextRound = Completion();
    Completion round = *nextRound;
    if (!roundRunning) startRound();
    co_await round;
}

void Permissions::startRound() {
    roundRunning = true;
    Completion round = *std::exchange(nextRound, std::nullopt);
    // Posted rather than run(): the answer goes to this object, found again through
    // `self`, and vanishes with the worker.
    Worker* background = worker.get();
    background->post([background, probes = probes, round, self = QPointer<Permissions>(this)] {
        const Reading read = readGrants(*probes);
        background->toMainThread([self, round, read]() mutable {
            if (!self) return;
            self->roundRunning = false;
            self->apply(read.grants);
            if (self) self->heardSoundServer(read.soundServerSilent);
            if (self && self->nextRound && !self->roundRunning) self->startRound();
            round.complete();
        });
    });
}

void Permissions::apply(const Grants& read) {
    const bool wasAllGranted = allGranted();
    const Grants before = current;
    current = read;
    // A grant that comes or goes after the first reading is worth a line: the tour and the
    // listener move on it, and a probe that fails now and then shows as flapping here.
    if (refreshedOnce && before != read)
        Log::info(QStringLiteral("Permissions now: ") + describe(read));
    refreshedOnce = true;
    firstRead.complete();
    if (before.microphone != read.microphone) Q_EMIT microphoneChanged(read.microphone);
    if (before.accessibility != read.accessibility) Q_EMIT accessibilityChanged(read.accessibility);
    if (before.screenRecording != read.screenRecording)
        Q_EMIT screenRecordingChanged(read.screenRecording);
    if (wasAllGranted != allGranted()) Q_EMIT allGrantedChanged(allGranted());
    Q_EMIT refreshed();
}

void Permissions::heardSoundServer(bool silent) {
    if (!silent) {
        silentRetry.cancel();
        return;
    }
    Q_EMIT soundServerSilent();
    // Nothing else may ask again soon: the microphone follows once the server answers.
    if (!silentRetry.isPending())
        silentRetry = WorkItem::after(this, silentServerRetry, [this] { refresh(); });
}

QCoro::Task<void> Permissions::firstReading() {
    if (refreshedOnce) co_return;
    Completion read = firstRead;
    co_await read;
}

QCoro::Task<QString> Permissions::summary() {
    co_await refresh();
    co_return describe(current);
}

QString Permissions::describe(const Grants& grants) {
    const auto mark = [](bool granted) {
        return granted ? QStringLiteral("\u2713") : QStringLiteral("\u2717");
    };
    return QStringLiteral("microphone ") + mark(grants.microphone) +
           QStringLiteral(" \u00B7 accessibility ") + mark(grants.accessibility) +
           QStringLiteral(" \u00B7 screen recording ") + mark(grants.screenRecording);
}

void Permissions::openSettings(Pane pane) {
    if (!probes->openSettings(pageOf(pane)))
        Log::info(QStringLiteral("No desktop settings page for ") + rawValue(pane));
}

QCoro::Task<void> Permissions::promptMicrophone() {
    co_await refresh();
}

QCoro::Task<void> Permissions::requestMicrophone() {
    openSettings(Pane::Microphone);
    co_await refresh();
}

QCoro::Task<void> Permissions::enableAccessibility() {
    std::function<bool(PermissionProbes&)> job = [](PermissionProbes& probes) {
        return probes.enableAccessibility();
    };
    // The answer is not used: the refresh that follows tells what the desktop did.
    const bool accepted = co_await probe<bool>(std::move(job), false);
    if (!accepted) Log::info(QStringLiteral("The desktop did not switch accessibility on"));
}

QCoro::Task<void> Permissions::promptAccessibility() {
    co_await enableAccessibility();
    co_await refresh();
}

QCoro::Task<void> Permissions::requestAccessibility() {
    co_await promptAccessibility();
    if (!current.accessibility) openSettings(Pane::Accessibility);
}

QCoro::Task<void> Permissions::requestScreenRecording() {
    co_await refresh();
    if (!current.screenRecording) openSettings(Pane::ScreenRecording);
}

QCoro::Task<std::optional<QString>> Permissions::resetOne(Service service) {
    std::function<QCoro::Task<PermissionProbes::ResetOutcome>(CancellationToken)> run =
        [this, service](CancellationToken) {
            std::function<PermissionProbes::ResetOutcome(PermissionProbes&)> job =
                [service](PermissionProbes& probes) { return probes.reset(service); };
            PermissionProbes::ResetOutcome failed;
            failed.error = QStringLiteral("the reset failed");
            return probe<PermissionProbes::ResetOutcome>(std::move(job), failed);
        };
    // Ended with this object: its time-out must not carry the reset on once it is gone.
    const CancellationToken alive = scope.token();
    const auto outcome =
        co_await withTimeout<PermissionProbes::ResetOutcome>(resetTimeout, std::move(run), alive);
    if (alive.isCancelled()) co_return std::nullopt;
    std::optional<QString> why;
    if (!outcome)
        why = QStringLiteral("timed out after 10 s");
    else if (!outcome->done)
        why = outcome->error.isEmpty() ? QStringLiteral("the reset failed") : outcome->error;
    Log::info(QStringLiteral("Reset ") + nameOf(service) + QStringLiteral(" permission: ") +
              why.value_or(QStringLiteral("done")));
    co_return why;
}

QCoro::Task<std::optional<QString>> Permissions::reset() {
    // One after the other, each to its end or its time-out, and a failure does not stop
    // the rest.
    const CancellationToken alive = scope.token();
    std::optional<QString> first;
    for (const Service service :
         {Service::Accessibility, Service::ScreenCapture, Service::PostEvent}) {
        const std::optional<QString> why = co_await resetOne(service);
        if (alive.isCancelled()) co_return first;
        if (why && !first) first = why;
    }
    co_return first;
}

QCoro::Task<void> Permissions::resetAndRequest() {
    const CancellationToken alive = scope.token();
    co_await reset();
    if (alive.isCancelled()) co_return;
    co_await refresh();
    co_await promptAccessibility();
    openSettings(Pane::Accessibility);
    // Screen capture has nothing to ask for here: an X11 desktop has no capture prompt.
}

void Permissions::startPolling() {
    pollTimer->setSingleShot(false);
    pollTimer->start(pollInterval);
}

void Permissions::stopPolling() {
    pollTimer->stop();
}

bool Permissions::isPolling() const {
    return pollTimer->isActive();
}

} // namespace ixo

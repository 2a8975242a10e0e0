#pragma once

#include "platform/PermissionProbes.h"

#include <QCoreApplication>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace ixo::test {

// Grants set by the test, answered from whatever thread asks, with a record of every call
// (in order, and from which thread) and a gate that can hold the probes mid-round.
class FakePermissionProbes : public PermissionProbes {
public:
    // What the desktop answers. Changing them models the user changing the settings.
    void set(bool microphone, bool accessibility, bool postEvents, bool capture) {
        std::lock_guard lock(mutex);
        microphoneValue = microphone;
        accessibilityValue = accessibility;
        postEventsValue = postEvents;
        captureValue = capture;
    }
    // Whether the microphone probe found a sound server that took the connection but did not
    // answer (asked after it, never recorded among the calls).
    void setSoundServerSilent(bool silent) {
        std::lock_guard lock(mutex);
        silentValue = silent;
    }
    bool soundServerSilent() override {
        std::lock_guard lock(mutex);
        return silentValue;
    }
    void setCapture(bool capture) {
        std::lock_guard lock(mutex);
        captureValue = capture;
    }
    // Whether enableAccessibility() is accepted (and then turns accessibility on).
    void setEnableAccepted(bool accepted) {
        std::lock_guard lock(mutex);
        enableAccepted = accepted;
    }
    void setResetOutcome(Service service, ResetOutcome outcome) {
        std::lock_guard lock(mutex);
        resetOutcomes[service] = std::move(outcome);
    }
    // Whether the desktop keeps grants that reset() clears (X11 keeps none).
    void setKeepsGrants(bool keeps) {
        std::lock_guard lock(mutex);
        keepsGrantsValue = keeps;
    }
    // The pages this desktop has; openSettings() of any other opens nothing.
    void setPages(std::set<Page> pages) {
        std::lock_guard lock(mutex);
        existingPages = std::move(pages);
    }

    // Makes every probe (not openSettings) throw, as a desktop service that fails badly.
    void setThrowing(bool throwing) {
        std::lock_guard lock(mutex);
        throws = throwing;
    }

    // While held, the microphone probe (the first of every round) waits.
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        gate.notify_all();
    }
    // True once a probe is waiting at the gate.
    bool waiting() const {
        std::lock_guard lock(mutex);
        return waitingAtGate;
    }

    // Every call so far: "microphone", "accessibility", "postEvents", "capture", "enable",
    // "reset Accessibility", "open Microphone" ...
    QStringList calls() const {
        std::lock_guard lock(mutex);
        return callList;
    }
    int count(const QString& call) const { return int(calls().count(call)); }
    // The threads the probes (not openSettings) ran on.
    std::set<std::thread::id> probeThreads() const {
        std::lock_guard lock(mutex);
        return threads;
    }

    bool microphoneAvailable() override {
        std::unique_lock lock(mutex);
        record(QStringLiteral("microphone"));
        waitingAtGate = held;
        // Wakes a test waiting on the main thread's event loop for waiting() to hold.
        if (held)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        gate.wait(lock, [this] { return !held; });
        waitingAtGate = false;
        failIfThrowing();
        return microphoneValue;
    }
    bool accessibilityEnabled() override {
        std::lock_guard lock(mutex);
        record(QStringLiteral("accessibility"));
        failIfThrowing();
        return accessibilityValue;
    }
    bool canPostEvents() override {
        std::lock_guard lock(mutex);
        record(QStringLiteral("postEvents"));
        failIfThrowing();
        return postEventsValue;
    }
    bool canCaptureScreen() override {
        std::lock_guard lock(mutex);
        record(QStringLiteral("capture"));
        failIfThrowing();
        return captureValue;
    }
    bool enableAccessibility() override {
        std::lock_guard lock(mutex);
        record(QStringLiteral("enable"));
        failIfThrowing();
        if (enableAccepted) accessibilityValue = true;
        return enableAccepted;
    }
    ResetOutcome reset(Service service) override {
        std::lock_guard lock(mutex);
        static const std::map<Service, QString> names{
            {Service::Accessibility, QStringLiteral("Accessibility")},
            {Service::ScreenCapture, QStringLiteral("ScreenCapture")},
            {Service::PostEvent, QStringLiteral("PostEvent")}};
        record(QStringLiteral("reset ") + names.at(service));
        failIfThrowing();
        const auto outcome = resetOutcomes.find(service);
        return outcome != resetOutcomes.end() ? outcome->second : ResetOutcome{true, {}};
    }
    bool keepsGrants() const override {
        std::lock_guard lock(mutex);
        return keepsGrantsValue;
    }
    bool openSettings(Page page) override {
        std::lock_guard lock(mutex);
        static const std::map<Page, QString> names{
            {Page::Microphone, QStringLiteral("Microphone")},
            {Page::Accessibility, QStringLiteral("Accessibility")},
            {Page::ScreenCapture, QStringLiteral("ScreenCapture")}};
        callList << QStringLiteral("open ") + names.at(page);
        return existingPages.count(page) > 0;
    }

private:
    void failIfThrowing() const {
        if (throws) throw std::runtime_error("the desktop service broke");
    }
    void record(const QString& call) {
        callList << call;
        threads.insert(std::this_thread::get_id());
    }

    mutable std::mutex mutex;
    std::condition_variable gate;
    bool held = false;
    bool waitingAtGate = false;
    bool throws = false;
    bool microphoneValue = false;
    bool silentValue = false;
    bool accessibilityValue = false;
    bool postEventsValue = false;
    bool captureValue = false;
    bool enableAccepted = true;
    bool keepsGrantsValue = false;
    std::map<Service, ResetOutcome> resetOutcomes;
    std::set<Page> existingPages{Page::Microphone, Page::Accessibility};
    QStringList callList;
    std::set<std::thread::id> threads;
};

} // namespace ixo::test

#pragma once

#include "base/Async.h"
#include "base/TaskScope.h"
#include "base/WorkItem.h"
#include "platform/PermissionProbes.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class Worker;
class Timer;

// Whether the desktop lets Ixo hear the user (microphone), read other applications'
// controls and post input events (accessibility), and take screenshots (screen
// recording): the one shared record of the three grants, with the requests that ask the
// desktop for them and the pages of its settings where they are fixed.
//
// The values are those of the last refresh. Reading them from the desktop can wait on
// other processes, so a refresh runs the probes on a background thread and applies the
// answers on the main thread; each property signals only when its value changed, and
// refreshed() follows every refresh. Main thread only.
class Permissions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool microphone READ microphone NOTIFY microphoneChanged)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(bool screenRecording READ screenRecording NOTIFY screenRecordingChanged)
    Q_PROPERTY(bool allGranted READ allGranted NOTIFY allGrantedChanged)

public:
    // The settings pages of the three grants, named by stable raw values.
    enum class Pane { Microphone, Accessibility, ScreenRecording };
    Q_ENUM(Pane)

    struct Grants {
        bool microphone = false;
        bool accessibility = false;
        bool screenRecording = false;
        bool operator==(const Grants&) const = default;
    };

    // A refresh every second while polling runs.
    static constexpr Clock::Duration pollInterval = seconds(1);
    // How soon the grants are read again after the sound server did not answer.
    static constexpr Clock::Duration silentServerRetry = seconds(5);
    // The longest one reset may take before the next one starts.
    static constexpr Clock::Duration resetTimeout = seconds(10);

    // Starts the first refresh at once. The probes run on `worker` (none: a worker of its
    // own); a probe that throws reads as "not granted" (or a refused request) and is logged.
    // Tests pass fake probes.
    explicit Permissions(std::shared_ptr<PermissionProbes> probes,
                         std::shared_ptr<Worker> worker = nullptr, QObject* parent = nullptr);
    ~Permissions() override;

    // "Privacy_Microphone", "Privacy_Accessibility", "Privacy_ScreenCapture".
    static QString rawValue(Pane pane);
    // The pane of one of the three raw values; nothing for any other text.
    static std::optional<Pane> paneFromRawValue(const QString& raw);

    bool microphone() const { return current.microphone; }
    bool accessibility() const { return current.accessibility; }
    bool screenRecording() const { return current.screenRecording; }
    Grants grants() const { return current; }
    // All three as of the last refresh; reading it does not refresh.
    bool allGranted() const;
    // False until the first refresh has answered: until then the values are only the
    // initial "not granted".
    bool hasRefreshed() const { return refreshedOnce; }
    // Resumes once the first refresh has answered (at once when it has).
    QCoro::Task<void> firstReading();

    // Accessibility in full: other applications' controls can be read and, as well,
    // events can be posted. Posting is asked about only when reading is possible.
    // Blocks: call it off the main thread.
    static bool canControl(PermissionProbes& probes);
    // The same, asked of the desktop now, without blocking.
    QCoro::Task<bool> canControl();

    // Reads the three grants again. Resumes once values read after this call are applied;
    // calls made while a refresh is under way share the one that follows it.
    QCoro::Task<void> refresh();
    // Refreshes, then describes the grants in one line:
    // "microphone ✓ · accessibility ✗ · screen recording ✗".
    QCoro::Task<QString> summary();
    static QString describe(const Grants& grants);

    // Opens the desktop's settings where the grant of `pane` is fixed; where this desktop
    // has no such page, it is logged and nothing opens.
    void openSettings(Pane pane);

    // The requests return at once to a caller that does not wait for them; each ends with
    // a refresh, so the answer shows without waiting for the poll.
    //
    // The sound server has no "not decided yet" state to ask from, so prompting for the
    // microphone only reads it again.
    QCoro::Task<void> promptMicrophone();
    // Reads the microphone again and opens its settings page.
    QCoro::Task<void> requestMicrophone();
    // Asks the desktop to switch assistive technology support on.
    QCoro::Task<void> promptAccessibility();
    // As promptAccessibility(), and opens the accessibility page when control is still
    // not possible.
    QCoro::Task<void> requestAccessibility();
    // Reads screen capture again and opens its page when it is still not possible.
    QCoro::Task<void> requestScreenRecording();
    // Whether the desktop keeps per-application grants that resetAndRequest() can clear.
    bool canReset() const { return probes->keepsGrants(); }
    // Resets the accessibility, screen-capture and event-posting grants, one after the
    // other, logging each outcome; then refreshes, prompts for accessibility and opens its
    // page. The microphone is left alone.
    QCoro::Task<void> resetAndRequest();
    // Resets the same three grants, one after the other, logging each outcome, and asks for
    // nothing. None when every one was cleared, else why the first one was not (on X11: that
    // the desktop keeps no grant per application). Switches nothing on or off.
    QCoro::Task<std::optional<QString>> reset();

    // Refreshes every pollInterval until stopPolling(); a second start replaces the first.
    void startPolling();
    void stopPolling();
    bool isPolling() const;

Q_SIGNALS:
    void microphoneChanged(bool granted);
    void accessibilityChanged(bool granted);
    void screenRecordingChanged(bool granted);
    void allGrantedChanged(bool granted);
    // After every refresh, also when nothing changed.
    void refreshed();
    // A refresh found a sound server that took the connection but did not answer (the
    // microphone reads as before, or as not granted). Refreshes follow every
    // silentServerRetry until it answers.
    void soundServerSilent();

private:
    // Runs `job` on the probe thread and resumes on the main thread with its result.
    // Runs `job` on the worker; `whenFailed` when it throws.
    template <typename T>
    QCoro::Task<T> probe(std::function<T(PermissionProbes&)> job, T whenFailed);
    void startRound();
    void apply(const Grants& read);
    void heardSoundServer(bool silent);
    QCoro::Task<void> enableAccessibility();
    // One reset to its end or its time-out, logged; none when done, else why not.
    QCoro::Task<std::optional<QString>> resetOne(PermissionProbes::Service service);

    std::shared_ptr<PermissionProbes> probes;
    std::shared_ptr<Worker> worker;
    Timer* pollTimer = nullptr;
    Grants current;
    bool refreshedOnce = false;
    Completion firstRead;
    WorkItem silentRetry;
    bool roundRunning = false;
    // What callers of refresh() wait for once the round under way (if any) has ended.
    std::optional<Completion> nextRound;
    // Cancelled as this object goes (declared last, so first to go): a reset under way stops
    // where it is rather than carry on in a gone object when its time-out fires.
    TaskScope scope;
};

} // namespace ixo

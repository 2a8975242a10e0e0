#pragma once

#include "assistant/SetupNeed.h"
#include "assistant/TourStatus.h"
#include "base/Clock.h"
#include "base/SettingsFile.h"
#include "base/WorkItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace ixo {

class Timer;

// The welcome tour that walks a new user through signing in, the three grants, the double
// tap of the trigger key and three spoken practice requests: a state machine with no view of
// its own. The island's tour pages show its published state and call its operations; the
// application delegate starts it and feeds it the assistant's set-up needs, the words heard
// in a conversation and the trigger-key taps. Twice a second it looks at the system through
// its Environment, so the same machine runs on the desktop, against a fake system in tests and
// frozen in a chosen state (preview) for pictures.
//
// The current step is kept in the user settings file under "onboardingStep", so a restart
// (after screen capture is granted) resumes where the tour was. Main thread only.
class Onboarding : public QObject, public TourStatus {
    Q_OBJECT
    Q_PROPERTY(ixo::Onboarding::Step step READ step NOTIFY stepChanged)
    // The step's stored name ("welcome", "tryIt"…), for the pages.
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(int taps READ taps NOTIFY tapsChanged)
    Q_PROPERTY(QString heard READ heard NOTIFY heardChanged)
    Q_PROPERTY(bool justGranted READ justGranted NOTIFY justGrantedChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    Q_PROPERTY(bool relaunching READ relaunching NOTIFY relaunchingChanged)
    // Each a map of "id", "phrase" and "symbol", in the order the user is asked for them.
    Q_PROPERTY(QVariantList errands READ errandValues NOTIFY errandsChanged)
    // Ids of the practice requests done, in the order of errands.
    Q_PROPERTY(QStringList completed READ completedIds NOTIFY completedChanged)
    Q_PROPERTY(bool tucked READ tucked NOTIFY tuckedChanged)
    Q_PROPERTY(bool listening READ listening WRITE setListening NOTIFY listeningChanged)
    // The current step's grant was refused and cannot be asked for again, as of the last look.
    Q_PROPERTY(bool denied READ denied NOTIFY deniedChanged)
    // The last press on this page's button did not count and asked for nothing: it came from
    // posted input (the agent's, or an input sharer's, a remote desktop's, a software
    // keyboard's), or while Ixo itself was acting on the desktop (pressRefusedWhileActing).
    // Cleared by the next step, by the user's own press, and when the tour is put away or
    // taken up again.
    Q_PROPERTY(bool pressRefused READ pressRefused NOTIFY pressRefusedChanged)
    Q_PROPERTY(bool pressRefusedWhileActing READ pressRefusedWhileActing NOTIFY pressRefusedChanged)

public:
    // In tour order; the names (rawValue) are what "onboardingStep" holds.
    enum class Step { welcome, account, microphone, accessibility, screen, shortcut, tryIt, done };
    Q_ENUM(Step)

    // One practice request.
    struct Errand {
        QString id = {};     // stable key; completion is tracked by it
        QString phrase = {}; // what the user is asked to say
        QString symbol = {}; // name of the icon shown beside it
        bool operator==(const Errand&) const = default;
    };
    // What the screen showed of a practice request at the last finished look. The looks read
    // other applications and take their time: until the first one of a visit has finished,
    // nothing is known, which counts neither as done nor as seen undone.
    enum class ErrandSeen { notLookedYet, undone, done };
    // What gave a press on a grant's button.
    enum class Press { own, posted, whileIxoActed };

    // Everything the tour asks of the system or does to it, fixed when the tour is made.
    // Every member is called on the main thread and must answer at once. A member left empty
    // answers false (or nothing) and does nothing.
    struct Environment {
        // The user is signed in.
        std::function<bool()> signedIn = {};
        // The grant of a permission step is on.
        std::function<bool(Step)> granted = {};
        // The grant was refused and cannot be asked for again.
        std::function<bool(Step)> denied = {};
        // Shows the system's own request for the grant.
        std::function<void(Step)> prompt = {};
        // Opens the desktop's settings where the grant is switched on, with the guide card.
        std::function<void(Step)> openSettings = {};
        // The settings program the desktop opens for the grant ("pavucontrol",
        // "gnome-control-center"…); empty where it has none, and the pages then say what the
        // user can do instead.
        std::function<QString(Step)> settingsProgram = {};
        // With a step: its grant came, the guide shows its done state. None: the guide goes now.
        std::function<void(std::optional<Step>)> closeSettings = {};
        // Reads again whatever the other members answer from; called first on every tick.
        std::function<void(Step)> refresh = {};
        // Screen capture is granted but this process can use it only after a restart.
        std::function<bool()> needsRelaunch = {};
        // Restarts the application.
        std::function<void()> relaunch = {};
        // The practice requests, asked when the try-it step opens.
        std::function<QList<Errand>()> errands = {};
        // Whether the request is visibly done on screen, as of the last finished look.
        std::function<ErrandSeen(const Errand&)> errandSeen = {};
        // A system permission prompt is on screen.
        std::function<bool()> systemPromptShowing = {};
        // Keeps the desktop's presses watched while the returned token lives; taken while a
        // permission page shows, so that the press on its button is seen.
        std::function<std::shared_ptr<void>()> watchPresses = {};
        // Hands `then`, on a later turn, what gave the press that just asked for a grant on a
        // page shown at the given time (Clock's monotonic time): the user's own hand, input
        // the agent or another program posted, or the user's hand while Ixo itself was acting
        // on the desktop. Empty: every press is the user's.
        std::function<void(Clock::Duration, std::function<void(Press)>)> byUser = {};
        // Factor on every delay; 0 or less runs delayed work at once.
        double pace = 1.0;
    };

    // The state preview() sets beside the step.
    struct Preview {
        int taps = 0;
        QString heard = {};
        bool justGranted = false;
        bool waiting = false;
        bool relaunching = false;
        QSet<QString> completed = {};
        bool listening = false;
        bool tucked = false;
    };

    // Keys in the user settings file.
    static constexpr const char* stepKey = "onboardingStep";
    static constexpr const char* relaunchedKey = "onboardingRelaunched";

    // How often the tour looks at the system while it runs.
    static constexpr double refreshSeconds = 0.5;
    // The delays, in seconds before pace: the granted moment of a stored step met at start,
    // the pause after a double tap, the granted moment seen by a tick, the wait before the
    // restart, and the all-done moment of the practice requests.
    static constexpr double resumeGrantedDelay = 1.1;
    static constexpr double shortcutDelay = 1.0;
    static constexpr double grantedDelay = 0.9;
    static constexpr double relaunchDelay = 1.6;
    static constexpr double errandsDoneDelay = 1.8;

    static constexpr std::array<Step, 8> allSteps{
        Step::welcome, Step::account,  Step::microphone, Step::accessibility,
        Step::screen,  Step::shortcut, Step::tryIt,      Step::done};
    static constexpr std::array<Step, 3> permissionSteps{Step::microphone, Step::accessibility,
                                                         Step::screen};
    static bool isPermissionStep(Step step);
    // "welcome", "account", "microphone", "accessibility", "screen", "shortcut", "tryIt", "done".
    static QString rawValue(Step step);
    // The step of one of those names exactly; none for any other text.
    static std::optional<Step> stepFromRawValue(const QString& raw);

    // A tour over `environment` that keeps its keys in `store` (none: it keeps nothing). The
    // step is read from the store; a missing or unknown value starts at welcome. Inactive,
    // no timer, nothing scheduled.
    Onboarding(Environment environment, std::shared_ptr<QSettings> store,
               QObject* parent = nullptr);
    // A tour over an empty environment that keeps nothing: frozen states for pictures and tests.
    explicit Onboarding(QObject* parent = nullptr);
    ~Onboarding() override;

    // From now on the store is written and flushed on `disk`; the tour never waits for it.
    void writeOn(std::shared_ptr<Worker> disk);

    Step step() const { return currentStep; }
    QString stepName() const { return rawValue(currentStep); }
    bool isActive() const override { return active; }
    int taps() const { return tapCount; }
    QString heard() const { return heardWords; }
    bool justGranted() const { return grantedMoment; }
    bool waiting() const { return waitingForSwitch; }
    bool relaunching() const { return restarting; }
    const QList<Errand>& errands() const { return errandList; }
    QVariantList errandValues() const;
    const QSet<QString>& completed() const { return completedSet; }
    QStringList completedIds() const;
    bool tucked() const { return isTucked; }
    bool listening() const { return isListening; }
    bool denied() const { return isDenied; }
    bool pressRefused() const { return refusedPress != Press::own; }
    bool pressRefusedWhileActing() const { return refusedPress == Press::whileIxoActed; }
    // The settings program the desktop opens for the current step's grant; empty at other
    // steps and where the desktop has none.
    QString settingsProgram() const;
    const Environment& environment() const { return env; }

    // Called by the delegate when the tour finishes or is put away.
    std::function<void()> onFinish;
    std::function<void()> onPause;

    // Makes the tour active and starts looking at the system every refreshSeconds. `over`
    // starts at welcome and forgets the restart marker; otherwise the stored step resumes,
    // with its granted moment when it is a permission step already granted.
    Q_INVOKABLE void start(bool over);
    // The next step that does not already hold; after the last one the tour finishes.
    Q_INVOKABLE void advance();
    // The button of a permission page: asks for the current grant (the system's prompt for a
    // microphone not yet refused, the settings with the guide otherwise).
    Q_INVOKABLE void allow();
    // From the shortcut or try-it step straight to done.
    Q_INVOKABLE void skipTutorial();
    // Ends the tour for good: the stored keys go, onFinish runs.
    Q_INVOKABLE void finish();
    // Puts the tour away for now: the stored step stays, onPause runs.
    Q_INVOKABLE void pause();

    // A set-up need of the assistant, taken by the running tour (true) or left to the caller.
    bool needs(SetupNeed need);
    // Words heard in a conversation; kept at the try-it step.
    void heard(const QString& words);
    // The first tap of the trigger key.
    void shortcutTapped();
    // A double tap of the trigger key: whether a conversation may open or close now.
    bool shortcutTriggered();
    // Whether a conversation is listening now; the delegate copies it in.
    void setListening(bool listening);

    // Sets the whole state at once for pictures and tests: active, no timer, nothing
    // scheduled, nothing stored.
    void preview(Step step, const Preview& state);
    void preview(Step step);

    // One look at the system, as the timer's tick does.
    void refresh();
    // Delayed work waiting to run (cancelled by any step change, pause and finish).
    int scheduledCount() const;
    bool isTicking() const;

Q_SIGNALS:
    void stepChanged();
    void activeChanged();
    void tapsChanged();
    void heardChanged();
    void justGrantedChanged();
    void waitingChanged();
    void relaunchingChanged();
    void errandsChanged();
    void completedChanged();
    void tuckedChanged();
    void listeningChanged();
    void deniedChanged();
    void pressRefusedChanged();

private:
    void go(Step next, bool skipIfDone);
    bool satisfied(Step step) const;
    void checkErrands();
    void later(double delaySeconds, std::function<void()> work);
    void cancelScheduled();
    void stop();
    void updateDenied();
    std::optional<Step> storedStep() const;
    void store(const char* key, const QVariant& value);

    void setStep(Step value);
    // Takes or lets go of the press watch as a permission page comes and goes.
    void followPresses();
    // The permission page's button, once the press on it counts as the user's.
    void askForGrant();
    void setActive(bool value);
    void setTaps(int value);
    void setHeard(const QString& value);
    void setJustGranted(bool value);
    void setWaiting(bool value);
    void setRelaunching(bool value);
    void setErrands(const QList<Errand>& value);
    void setCompleted(const QSet<QString>& value);
    void setTucked(bool value);
    void setPressRefused(Press value);

    // The environment's members, each with its empty-member answer.
    bool envSignedIn() const;
    bool envGranted(Step step) const;
    bool envDenied(Step step) const;

    Environment env;
    std::unique_ptr<SettingsFile> settings;
    Timer* timer = nullptr;
    QList<WorkItem> scheduled;
    QSet<QString> seenUndone;
    bool askedMicrophone = false;
    std::shared_ptr<void> pressWatch;
    // When the page on screen now was put there (Clock's monotonic time).
    Clock::Duration pageShownAt{};

    Step currentStep = Step::welcome;
    bool active = false;
    int tapCount = 0;
    QString heardWords;
    bool grantedMoment = false;
    bool waitingForSwitch = false;
    bool restarting = false;
    QList<Errand> errandList;
    QSet<QString> completedSet;
    bool isTucked = false;
    bool isListening = false;
    bool isDenied = false;
    // own: no refusal is said.
    Press refusedPress = Press::own;
};

} // namespace ixo

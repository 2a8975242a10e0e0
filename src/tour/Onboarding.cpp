#include "tour/Onboarding.h"

#include "base/Log.h"
#include "base/Timer.h"

#include <QPointer>
#include <QSettings>
#include <QVariantMap>

#include <utility>

namespace ixo {

namespace {

// The flag as the settings file gives it back: a bool, or the text "true"/"false" of the INI
// format. Anything else reads as not set.
bool storedFlag(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) return value.toString() == QLatin1String("true");
    return false;
}

} // namespace

bool Onboarding::isPermissionStep(Step step) {
    return step == Step::microphone || step == Step::accessibility || step == Step::screen;
}

QString Onboarding::rawValue(Step step) {
    switch (step) {
    case Step::welcome:
        return QStringLiteral("welcome");
    case Step::account:
        return QStringLiteral("account");
    case Step::microphone:
        return QStringLiteral("microphone");
    case Step::accessibility:
        return QStringLiteral("accessibility");
    case Step::screen:
        return QStringLiteral("screen");
    case Step::shortcut:
        return QStringLiteral("shortcut");
    case Step::tryIt:
        return QStringLiteral("tryIt");
    case Step::done:
        return QStringLiteral("done");
    }
    return {};
}

std::optional<Onboarding::Step> Onboarding::stepFromRawValue(const QString& raw) {
    for (Step step : allSteps)
        if (rawValue(step) == raw) return step;
    return std::nullopt;
}

Onboarding::Onboarding(Environment environment, std::shared_ptr<QSettings> store, QObject* parent)
    : QObject(parent), env(std::move(environment)),
      settings(store ? std::make_unique<SettingsFile>(std::move(store)) : nullptr) {
    currentStep = storedStep().value_or(Step::welcome);
}

Onboarding::Onboarding(QObject* parent) : Onboarding(Environment(), nullptr, parent) {}

Onboarding::~Onboarding() {
    for (WorkItem& item : scheduled)
        item.cancel();
}

QVariantList Onboarding::errandValues() const {
    QVariantList list;
    for (const Errand& errand : errandList)
        list << QVariantMap{{QStringLiteral("id"), errand.id},
                            {QStringLiteral("phrase"), errand.phrase},
                            {QStringLiteral("symbol"), errand.symbol}};
    return list;
}

QStringList Onboarding::completedIds() const {
    QStringList ids;
    for (const Errand& errand : errandList)
        if (completedSet.contains(errand.id)) ids << errand.id;
    // Ids the list does not know (a preview may set any) follow in a stable order.
    QStringList rest;
    for (const QString& id : completedSet)
        if (!ids.contains(id)) rest << id;
    rest.sort();
    return ids + rest;
}

// ---- Operations -----------------------------------------------------------------------------

void Onboarding::start(bool over) {
    setActive(true);
    if (over) {
        store(relaunchedKey, QVariant());
        go(Step::welcome, true);
    } else {
        const Step resumed = settings ? storedStep().value_or(Step::welcome) : currentStep;
        if (isPermissionStep(resumed) && satisfied(resumed)) {
            // Usually the restart after screen capture: show the granted moment first.
            go(resumed, false);
            setJustGranted(true);
            later(resumeGrantedDelay, [this] { advance(); });
        } else {
            go(resumed, true);
        }
    }
    if (!active) return; // the passes above finished the tour
    if (!timer) {
        timer = new Timer(this);
        connect(timer, &Timer::timeout, this, &Onboarding::refresh);
    }
    timer->start(seconds(refreshSeconds));
}

void Onboarding::advance() {
    if (!active) return;
    const auto at = std::find(allSteps.begin(), allSteps.end(), currentStep);
    if (at == allSteps.end() || at + 1 == allSteps.end()) {
        finish();
        return;
    }
    go(*(at + 1), true);
}

void Onboarding::allow() {
    if (!active || !isPermissionStep(currentStep) || grantedMoment) return;
    if (!env.byUser) {
        askForGrant();
        return;
    }
    // A click the agent posted on this button must not switch anything on for the user.
    const QPointer<Onboarding> self(this);
    const Step asked = currentStep;
    env.byUser(pageShownAt, [self, asked](Press press) {
        // Put away (or on another page) while the press was judged: it answers nothing.
        if (!self || !self->active || self->currentStep != asked) return;
        if (press == Press::own) {
            self->askForGrant();
            return;
        }
        // A press that didn't count leaves the page as if put again now, for the user's own.
        self->pageShownAt = Clock::instance().monotonicNow();
        self->setPressRefused(press);
    });
}

void Onboarding::askForGrant() {
    if (!active || !isPermissionStep(currentStep) || grantedMoment) return;
    setPressRefused(Press::own);
    if (currentStep == Step::microphone && !envDenied(Step::microphone)) {
        askedMicrophone = true;
        setTucked(true);
        if (env.prompt) env.prompt(Step::microphone);
        updateDenied();
        return;
    }
    setWaiting(true);
    if (env.openSettings) env.openSettings(currentStep);
}

void Onboarding::skipTutorial() {
    if (!active || (currentStep != Step::shortcut && currentStep != Step::tryIt)) return;
    go(Step::done, true);
}

void Onboarding::finish() {
    if (!active) return;
    stop();
    store(stepKey, QVariant());
    store(relaunchedKey, QVariant());
    if (onFinish) onFinish();
}

void Onboarding::pause() {
    if (!active) return;
    stop();
    if (onPause) onPause();
}

bool Onboarding::needs(SetupNeed need) {
    if (!active) return false;
    switch (need) {
    case SetupNeed::signIn:
        go(Step::account, true);
        return true;
    case SetupNeed::permissions: {
        Step first = Step::microphone;
        for (Step step : permissionSteps) {
            if (!envGranted(step)) {
                first = step;
                break;
            }
        }
        go(first, true);
        return true;
    }
    }
    return false;
}

void Onboarding::heard(const QString& words) {
    if (!active || currentStep != Step::tryIt) return;
    setHeard(words.trimmed());
}

void Onboarding::shortcutTapped() {
    if (!active || currentStep != Step::shortcut || tapCount != 0) return;
    setTaps(1);
}

bool Onboarding::shortcutTriggered() {
    if (!active) return true;
    switch (currentStep) {
    case Step::welcome:
    case Step::account:
    case Step::microphone:
    case Step::accessibility:
    case Step::screen:
        return false;
    case Step::shortcut:
        setTaps(2);
        later(shortcutDelay, [this] { advance(); });
        return true;
    case Step::tryIt:
    case Step::done:
        return true;
    }
    return true;
}

void Onboarding::setListening(bool value) {
    if (value == isListening) return;
    isListening = value;
    Q_EMIT listeningChanged();
}

void Onboarding::preview(Step step, const Preview& state) {
    setActive(true);
    setStep(step);
    setTaps(state.taps);
    setHeard(state.heard);
    setJustGranted(state.justGranted);
    setWaiting(state.waiting);
    setRelaunching(state.relaunching);
    setErrands(step == Step::tryIt && env.errands ? env.errands() : QList<Errand>{});
    setCompleted(state.completed);
    setListening(state.listening);
    setTucked(state.tucked);
    updateDenied();
}

void Onboarding::preview(Step step) {
    preview(step, Preview());
}

int Onboarding::scheduledCount() const {
    int pending = 0;
    for (const WorkItem& item : scheduled)
        if (item.isPending()) ++pending;
    return pending;
}

bool Onboarding::isTicking() const {
    return timer && timer->isActive();
}

// ---- The machine ----------------------------------------------------------------------------

void Onboarding::go(Step next, bool skipIfDone) {
    cancelScheduled();
    // Leaving a permission step before its grant came: the guide goes at once.
    if (isPermissionStep(currentStep) && next != currentStep && !grantedMoment && env.closeSettings)
        env.closeSettings(std::nullopt);
    setStep(next);
    setTaps(0);
    setHeard(QString());
    setJustGranted(false);
    setWaiting(false);
    setRelaunching(false);
    setCompleted({});
    seenUndone.clear();
    askedMicrophone = false;
    setErrands(next == Step::tryIt && env.errands ? env.errands() : QList<Errand>{});
    store(stepKey, rawValue(next));
    updateDenied();
    if (skipIfDone && satisfied(next)) advance();
}

bool Onboarding::satisfied(Step step) const {
    switch (step) {
    case Step::account:
        return envSignedIn();
    case Step::microphone:
    case Step::accessibility:
    case Step::screen:
        return envGranted(step);
    case Step::welcome:
    case Step::shortcut:
    case Step::tryIt:
    case Step::done:
        return false;
    }
    return false;
}

void Onboarding::refresh() {
    if (env.refresh) env.refresh(currentStep);
    if (!active) return;
    updateDenied();

    const bool promptExpected = askedMicrophone && currentStep == Step::microphone &&
                                !envGranted(Step::microphone) && !envDenied(Step::microphone);
    const bool tuck =
        promptExpected || (env.systemPromptShowing ? env.systemPromptShowing() : false);
    setTucked(tuck);

    if (currentStep == Step::tryIt) {
        checkErrands();
        return;
    }
    if (grantedMoment || !satisfied(currentStep)) return;
    if (currentStep == Step::account) {
        advance();
        return;
    }
    if (!isPermissionStep(currentStep)) return;
    setJustGranted(true);
    if (env.closeSettings) env.closeSettings(currentStep);
    const bool relaunchedBefore = settings && storedFlag(settings->value(relaunchedKey));
    if (currentStep == Step::screen && env.needsRelaunch && env.needsRelaunch() &&
        !relaunchedBefore) {
        setRelaunching(true);
        store(relaunchedKey, true);
        later(relaunchDelay, [this] {
            if (env.relaunch) env.relaunch();
        });
    } else {
        later(grantedDelay, [this] { advance(); });
    }
}

void Onboarding::checkErrands() {
    if (errandList.isEmpty()) return;
    bool completedSome = false;
    QSet<QString> done = completedSet;
    for (const Errand& errand : errandList) {
        if (done.contains(errand.id)) continue;
        const ErrandSeen seen = env.errandSeen ? env.errandSeen(errand) : ErrandSeen::undone;
        if (seen == ErrandSeen::done) {
            // Only a request seen undone at this visit counts: one already on screen when the
            // step opened must first go away.
            if (!seenUndone.contains(errand.id)) continue;
            done.insert(errand.id);
            Log::info(QStringLiteral("Welcome tour: \u201C") + errand.phrase +
                      QStringLiteral("\u201D done"));
            completedSome = true;
        } else if (seen == ErrandSeen::undone) {
            seenUndone.insert(errand.id);
        }
    }
    setCompleted(done);
    if (!completedSome) return;
    bool all = true;
    for (const Errand& errand : errandList)
        all = all && completedSet.contains(errand.id);
    if (all) {
        later(errandsDoneDelay, [this] {
            if (currentStep == Step::tryIt) advance();
        });
    }
}

void Onboarding::later(double delaySeconds, std::function<void()> work) {
    if (env.pace <= 0) {
        work();
        return;
    }
    // Finished items stay until the next cancel; drop them now so a long visit does not pile up.
    scheduled.removeIf([](const WorkItem& item) { return !item.isPending(); });
    scheduled << WorkItem::after(this, seconds(delaySeconds * env.pace), std::move(work));
}

void Onboarding::cancelScheduled() {
    for (WorkItem& item : scheduled)
        item.cancel();
    scheduled.clear();
}

void Onboarding::stop() {
    setActive(false);
    setTucked(false);
    if (timer) timer->stop();
    cancelScheduled();
    if (env.closeSettings) env.closeSettings(std::nullopt);
}

QString Onboarding::settingsProgram() const {
    if (!isPermissionStep(currentStep) || !env.settingsProgram) return {};
    return env.settingsProgram(currentStep);
}

void Onboarding::updateDenied() {
    const bool value = isPermissionStep(currentStep) && envDenied(currentStep);
    if (value == isDenied) return;
    isDenied = value;
    Q_EMIT deniedChanged();
}

std::optional<Onboarding::Step> Onboarding::storedStep() const {
    if (!settings) return std::nullopt;
    const QVariant value = settings->value(QLatin1String(stepKey));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return stepFromRawValue(value.toString());
}

void Onboarding::store(const char* key, const QVariant& value) {
    if (settings) settings->setValue(QLatin1String(key), value);
}

void Onboarding::writeOn(std::shared_ptr<Worker> disk) {
    if (settings) settings->writeOn(std::move(disk));
}

bool Onboarding::envSignedIn() const {
    return env.signedIn && env.signedIn();
}

bool Onboarding::envGranted(Step step) const {
    return env.granted && env.granted(step);
}

bool Onboarding::envDenied(Step step) const {
    return env.denied && env.denied(step);
}

// ---- Published values -----------------------------------------------------------------------

void Onboarding::setStep(Step value) {
    if (value == currentStep) return;
    currentStep = value;
    pageShownAt = Clock::instance().monotonicNow();
    // A refusal belongs to the page it was said on. Announced after the step, so nothing
    // that follows it works out the new step's page before the old one was set aside.
    const bool wasRefused = std::exchange(refusedPress, Press::own) != Press::own;
    followPresses();
    Q_EMIT stepChanged();
    if (wasRefused) Q_EMIT pressRefusedChanged();
}

void Onboarding::setActive(bool value) {
    if (value == active) return;
    active = value;
    pageShownAt = Clock::instance().monotonicNow();
    followPresses();
    Q_EMIT activeChanged();
    // Put away or taken up again, the page starts over: an old refusal speaks of a press that
    // is long past.
    setPressRefused(Press::own);
}

void Onboarding::followPresses() {
    if (!active || !isPermissionStep(currentStep) || !env.watchPresses)
        pressWatch.reset();
    else if (!pressWatch)
        pressWatch = env.watchPresses();
}

void Onboarding::setTaps(int value) {
    if (value == tapCount) return;
    tapCount = value;
    Q_EMIT tapsChanged();
}

void Onboarding::setHeard(const QString& value) {
    if (value == heardWords) return;
    heardWords = value;
    Q_EMIT heardChanged();
}

void Onboarding::setJustGranted(bool value) {
    if (value == grantedMoment) return;
    grantedMoment = value;
    Q_EMIT justGrantedChanged();
}

void Onboarding::setPressRefused(Press value) {
    if (value == refusedPress) return;
    refusedPress = value;
    Q_EMIT pressRefusedChanged();
}

void Onboarding::setWaiting(bool value) {
    if (value == waitingForSwitch) return;
    waitingForSwitch = value;
    Q_EMIT waitingChanged();
}

void Onboarding::setRelaunching(bool value) {
    if (value == restarting) return;
    restarting = value;
    Q_EMIT relaunchingChanged();
}

void Onboarding::setErrands(const QList<Errand>& value) {
    if (value == errandList) return;
    errandList = value;
    Q_EMIT errandsChanged();
}

void Onboarding::setCompleted(const QSet<QString>& value) {
    if (value == completedSet) return;
    completedSet = value;
    Q_EMIT completedChanged();
}

void Onboarding::setTucked(bool value) {
    if (value == isTucked) return;
    isTucked = value;
    Q_EMIT tuckedChanged();
}

} // namespace ixo

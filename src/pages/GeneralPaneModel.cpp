#include "pages/GeneralPaneModel.h"

#include "pages/ChoiceOptions.h"
#include "service/Updater.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "voice/ChimePlayer.h"
#include "window/Controls.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

// Whole seconds of a time-out, for its title; the settings never hand out a non-finite one.
qint64 wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return qint64(std::trunc(std::clamp(seconds, -1e15, 1e15)));
}

} // namespace

GeneralPaneModel::GeneralPaneModel(Parts given, QObject* parent)
    : QObject(parent), parts(given), settings(*given.settings) {
    for (auto signal :
         {&Settings::triggerChanged, &Settings::fallbackHotkeyChanged,
          &Settings::idleTimeoutChanged, &Settings::userNameChanged, &Settings::wakeWordChanged,
          &Settings::wakeOnBatteryChanged, &Settings::confirmRiskyChanged,
          &Settings::autoSignInChanged, &Settings::ixoPointerChanged, &Settings::playChimeChanged,
          &Settings::chimeChanged, &Settings::launchAtLoginChanged, &Settings::autoUpdateChanged})
        connect(&settings, signal, this, &GeneralPaneModel::changed);
    connect(&settings, &Settings::chimeChanged, this, &GeneralPaneModel::chimeChosen);
    if (parts.wake)
        connect(parts.wake, &WakeWordListener::statusChanged, this, &GeneralPaneModel::changed);
    if (parts.updater)
        connect(parts.updater, &Updater::stateChanged, this, &GeneralPaneModel::changed);
}

QVariantList GeneralPaneModel::silenceOptions() {
    static const QVariantList options = [] {
        QVariantList list;
        for (double seconds : {15.0, 20.0, 30.0, 45.0, 60.0, 90.0, 120.0})
            list << QVariant::fromValue(makeChoice(seconds, silenceTitle(seconds)));
        return list;
    }();
    return options;
}

QString GeneralPaneModel::silenceTitle(double seconds) {
    if (seconds == 60) return QStringLiteral("1 minute");
    if (seconds == 120) return QStringLiteral("2 minutes");
    return QString::number(wholeSeconds(seconds)) + QStringLiteral(" seconds");
}

QVariantList GeneralPaneModel::triggerOptions() {
    QVariantList list;
    for (TriggerKey key : TriggerKey::allCases())
        list << QVariant::fromValue(makeChoice(key.rawValue(), key.label()));
    return list;
}

QVariantList GeneralPaneModel::chimeOptions() {
    QVariantList list;
    for (Chime chime : Chime::allCases())
        list << QVariant::fromValue(makeChoice(chime.rawValue(), chime.title(), chime.subtitle()));
    return list;
}

QString GeneralPaneModel::wakeColor(const WakeWordListener::Status& status) {
    using Kind = WakeWordListener::Status::Kind;
    switch (status.kind) {
    case Kind::Listening:
        return QStringLiteral("success");
    case Kind::Unavailable:
        return QStringLiteral("warning");
    case Kind::Off:
    case Kind::Paused:
        break;
    }
    return QStringLiteral("secondaryText");
}

bool GeneralPaneModel::wakeNeedsPermission(const WakeWordListener::Status& status) {
    // The phrase is recognised on this computer: the microphone is the only grant it waits for.
    return status.kind == WakeWordListener::Status::Kind::Unavailable &&
           status.reason == WakeWordListener::microphoneNotAllowed;
}

GeneralPaneModel::Accessory GeneralPaneModel::accessoryFor(int updaterState) {
    using State = Updater::State;
    switch (State(updaterState)) {
    case State::checking:
    case State::downloading:
    case State::installing:
        return Accessory::Progress;
    case State::ready:
        return Accessory::Restart;
    case State::manual:
        return Accessory::Download;
    case State::idle:
    case State::upToDate:
    case State::failed:
        break;
    }
    return Accessory::Check;
}

QString GeneralPaneModel::accessoryName(Accessory accessory) {
    switch (accessory) {
    case Accessory::Progress:
        return QStringLiteral("progress");
    case Accessory::Restart:
        return QStringLiteral("restart");
    case Accessory::Download:
        return QStringLiteral("download");
    case Accessory::Check:
        break;
    }
    return QStringLiteral("check");
}

QString GeneralPaneModel::trigger() const {
    return settings.trigger().rawValue();
}
void GeneralPaneModel::setTrigger(const QString& raw) {
    if (const auto key = TriggerKey::fromRawValue(raw)) settings.setTrigger(*key);
}
QString GeneralPaneModel::shortcutSubtitle() const {
    return settings.trigger().label() + QStringLiteral(", then just speak.");
}
bool GeneralPaneModel::fallbackHotkey() const {
    return settings.fallbackHotkey();
}
void GeneralPaneModel::setFallbackHotkey(bool value) {
    settings.setFallbackHotkey(value);
}
double GeneralPaneModel::idleTimeout() const {
    return settings.idleTimeout();
}
void GeneralPaneModel::setIdleTimeout(double seconds) {
    // Only the drop-down's own choices come here.
    if (!std::isfinite(seconds)) return;
    settings.setIdleTimeout(seconds);
}
QString GeneralPaneModel::idlePlaceholder() const {
    return QString::number(wholeSeconds(settings.idleTimeout())) + QStringLiteral(" seconds");
}
QString GeneralPaneModel::userName() const {
    return settings.userName();
}
void GeneralPaneModel::setUserName(const QString& value) {
    settings.setUserName(value);
}

WakeWordListener::Status GeneralPaneModel::wakeStatus() const {
    return parts.wake ? parts.wake->status() : WakeWordListener::Status::off();
}
bool GeneralPaneModel::wakeWord() const {
    return settings.wakeWord();
}
void GeneralPaneModel::setWakeWord(bool value) {
    settings.setWakeWord(value);
}
QString GeneralPaneModel::wakeSummary() const {
    return WakeWordListener::summaryOf(wakeStatus());
}
bool GeneralPaneModel::wakeOnBattery() const {
    return settings.wakeOnBattery();
}
void GeneralPaneModel::setWakeOnBattery(bool value) {
    // The row is disabled while the wake phrase is off; its stored value stays as it was.
    if (!settings.wakeWord()) return;
    settings.setWakeOnBattery(value);
}

bool GeneralPaneModel::confirmRisky() const {
    return settings.confirmRisky();
}
void GeneralPaneModel::setConfirmRisky(bool value) {
    settings.setConfirmRisky(value);
}
bool GeneralPaneModel::autoSignIn() const {
    return settings.autoSignIn();
}
void GeneralPaneModel::setAutoSignIn(bool value) {
    settings.setAutoSignIn(value);
}
QString GeneralPaneModel::signInSubtitle() const {
    if (settings.autoSignIn())
        return QStringLiteral("When a site asks you to sign in, Ixo picks your saved login from "
                              "Chrome, Firefox or your keyring and signs in, without asking. It "
                              "never sees your passwords.");
    return QStringLiteral("Ixo stops and asks you to sign in yourself whenever a site needs it.");
}
bool GeneralPaneModel::ixoPointer() const {
    return settings.ixoPointer();
}
void GeneralPaneModel::setIxoPointer(bool value) {
    settings.setIxoPointer(value);
}
bool GeneralPaneModel::playChime() const {
    return settings.playChime();
}
void GeneralPaneModel::setPlayChime(bool value) {
    settings.setPlayChime(value);
}
QString GeneralPaneModel::chime() const {
    return settings.chime().rawValue();
}
void GeneralPaneModel::setChime(const QString& raw) {
    // The chooser is disabled while the chime is off.
    if (!settings.playChime()) return;
    if (const auto chime = Chime::fromRawValue(raw)) settings.setChime(*chime);
}
QString GeneralPaneModel::chimeSubtitle() const {
    return settings.chime().subtitle();
}
bool GeneralPaneModel::launchAtLogin() const {
    return settings.launchAtLogin();
}
void GeneralPaneModel::setLaunchAtLogin(bool value) {
    settings.setLaunchAtLogin(value);
}

QString GeneralPaneModel::versionTitle() const {
    return QStringLiteral("Ixo ") + (parts.updater ? parts.updater->currentVersion() : QString());
}
QString GeneralPaneModel::updateSummary() const {
    return parts.updater ? parts.updater->summary() : QString();
}
QString GeneralPaneModel::updateSummaryColor() const {
    // A release is pending while the state is about one.
    const bool pending = parts.updater && !parts.updater->version().isEmpty();
    return pending ? QStringLiteral("accent") : QStringLiteral("secondaryText");
}
QString GeneralPaneModel::updateAccessory() const {
    if (!parts.updater) return accessoryName(Accessory::Check);
    return accessoryName(accessoryFor(int(parts.updater->state())));
}
bool GeneralPaneModel::canCheck() const {
    return parts.updater && parts.updater->canUpdate() &&
           accessoryFor(int(parts.updater->state())) == Accessory::Check;
}
bool GeneralPaneModel::autoUpdate() const {
    return settings.autoUpdate();
}
void GeneralPaneModel::setAutoUpdate(bool value) {
    settings.setAutoUpdate(value);
}

void GeneralPaneModel::allowWake() {
    if (!parts.permissions || !wakeNeedsPermission()) return;
    // A dropped task runs on by itself; the listener follows the grant.
    QCoro::Task<void> asking = parts.permissions->requestMicrophone();
}

void GeneralPaneModel::playChosenChime() {
    if (!settings.playChime()) return;
    if (parts.chimes) parts.chimes->play(settings.chime());
}

void GeneralPaneModel::checkNow() {
    if (canCheck()) parts.updater->check(true);
}

void GeneralPaneModel::restartNow() {
    if (!parts.updater || parts.updater->state() != Updater::State::ready) return;
    parts.updater->install({}, true);
}

void GeneralPaneModel::download() {
    if (!parts.updater || parts.updater->state() != Updater::State::manual) return;
    parts.updater->openDownload();
}

} // namespace ixo

#include "tour/SettingsGuideModel.h"

#include "base/Timer.h"
#include "tour/SettingsPlace.h"

#include <cmath>

namespace ixo {

namespace {

const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The whole periods since the reference date, and how far into the current one `at` is (ms).
std::pair<qint64, qint64> period(const QDateTime& at) {
    const qint64 ms = referenceDate().msecsTo(at);
    constexpr qint64 length = qint64(SettingsGuideModel::demoPeriod * 1000);
    qint64 whole = ms / length;
    qint64 into = ms % length;
    if (into < 0) {
        into += length;
        --whole;
    }
    return {whole, into};
}

} // namespace

SettingsGuideModel::SettingsGuideModel(QObject* parent)
    : QObject(parent), demoTimer(new Timer(this)) {
    demoTimer->setSingleShot(true);
    connect(demoTimer, &Timer::timeout, this, &SettingsGuideModel::tick);
    switchOn = demoOnAt(Clock::now());
}

SettingsGuideModel::~SettingsGuideModel() = default;

namespace {

// Static text with one stressed piece: `lead`, then `stressed` in italics and `colour`, then
// `tail`, as Qt's styled text reads it.
QString styled(const QString& lead, const QString& stressed, const QString& tail,
               const QColor& colour) {
    return lead.toHtmlEscaped() + QStringLiteral("<i><font color=\"") +
           colour.name(QColor::HexRgb) + QStringLiteral("\">") + stressed.toHtmlEscaped() +
           QStringLiteral("</font></i>") + tail.toHtmlEscaped();
}

} // namespace

QString SettingsGuideModel::title() const {
    return QStringLiteral("Let me") + titleTail();
}

QString SettingsGuideModel::titleMarkup() const {
    return styled(QStringLiteral("Let "), QStringLiteral("me"), titleTail(), mint());
}

QString SettingsGuideModel::thanks() const {
    return QStringLiteral("Thanks. I'm on.");
}

QString SettingsGuideModel::thanksMarkup() const {
    return styled({}, QStringLiteral("Thanks. "), QStringLiteral("I'm on."), mint());
}

QColor SettingsGuideModel::mint() {
    return QColor(141, 255, 201);
}

QColor SettingsGuideModel::green() {
    return QColor(46, 219, 143);
}

QString SettingsGuideModel::titleTail() const {
    switch (currentStep) {
    case Onboarding::Step::microphone:
        return QStringLiteral(" hear you");
    case Onboarding::Step::screen:
        return QStringLiteral(" see your screen");
    default:
        return QStringLiteral(" click for you");
    }
}

QString SettingsGuideModel::detail() const {
    const SettingsPlace place = SettingsPlaces::of(settingsProgram);
    switch (currentStep) {
    case Onboarding::Step::microphone:
        // The sound pages list input devices: ours is usable once it is there, chosen and not
        // muted.
        switch (place) {
        case SettingsPlace::volumeControl:
            // The mixer has no switch: a microphone is unmuted with its mute button.
            return QStringLiteral("Under Input Devices, click your microphone's mute button to "
                                  "unmute it, then set it as fallback.");
        case SettingsPlace::gnome:
            return QStringLiteral("Under Input, choose your microphone and unmute it.");
        case SettingsPlace::kde:
            return QStringLiteral(
                "Under Input Devices, unmute your microphone and make it the default.");
        default:
            return QStringLiteral("Plug in a microphone, or unmute the one you have.");
        }
    case Onboarding::Step::screen:
        return QStringLiteral("Your desktop isn't letting me take screenshots yet.");
    default:
        // Assistive technologies are one switch for the whole session; Xfce's page names it.
        if (place == SettingsPlace::xfce)
            return QStringLiteral(
                "Tick \u201CEnable assistive technologies\u201D, then log in again.");
        return QStringLiteral("Turn on your desktop's assistive technologies.");
    }
}

bool SettingsGuideModel::demoShown() const {
    return !(currentStep == Onboarding::Step::microphone &&
             SettingsPlaces::of(settingsProgram) == SettingsPlace::volumeControl);
}

void SettingsGuideModel::setStep(Onboarding::Step step) {
    if (step == currentStep) return;
    currentStep = step;
    Q_EMIT changed();
}

void SettingsGuideModel::setProgram(const QString& program) {
    if (program == settingsProgram) return;
    settingsProgram = program;
    Q_EMIT changed();
}

void SettingsGuideModel::setDone(bool done) {
    if (done == isDone) return;
    isDone = done;
    Q_EMIT changed();
}

void SettingsGuideModel::setAnimating(bool animating) {
    if (animating == isAnimating) return;
    isAnimating = animating;
    if (animating)
        tick();
    else
        demoTimer->stop();
    Q_EMIT animatingChanged();
}

bool SettingsGuideModel::demoOnAt(const QDateTime& at) {
    return period(at).first % 2 != 0;
}

void SettingsGuideModel::tick() {
    const QDateTime now = Clock::now();
    const bool on = demoOnAt(now);
    if (on != switchOn) {
        switchOn = on;
        Q_EMIT demoOnChanged();
    }
    if (!isAnimating) return;
    // Wakes at the next turn of the period, a millisecond into it.
    constexpr qint64 length = qint64(demoPeriod * 1000);
    demoTimer->start(std::chrono::milliseconds(length - period(now).second + 1));
}

} // namespace ixo

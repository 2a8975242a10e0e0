#pragma once

#include "base/Clock.h"
#include "tour/Onboarding.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace ixo {

class Timer;

// What the settings guide's card shows: which grant it is for and whether the grant came
// through (the thank-you), with every text the card says, speaking as the application. The ring
// around our row, where a settings list shows one, leaves the words as they are: no settings
// page here has a switch of ours to turn on. The card's view binds to it and holds no
// logic of its own. Main thread only.
class SettingsGuideModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ixo::Onboarding::Step step READ step NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    // The settings program the card stands beside ("pavucontrol"…); empty: the desktop opened
    // none, and the card says what to do instead.
    Q_PROPERTY(QString program READ program NOTIFY changed)
    // The title as plain text ("Let me hear you") and as styled text for the view, the word
    // "me" in italics and mint.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString titleMarkup READ titleMarkup NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // The thank-you line, "Thanks. I'm on.", its first sentence in italics and mint.
    Q_PROPERTY(QString thanks READ thanks CONSTANT)
    Q_PROPERTY(QString thanksMarkup READ thanksMarkup CONSTANT)
    // The tour's two accents, the bird palette's (overlay/BirdPalette, which sits above the
    // tour): mint for stressed words, green for the check, the switch and the ring.
    Q_PROPERTY(QColor mint READ mint CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    // The demonstration switch beside the texts: on and off for 1.2 s each, from the clock.
    Q_PROPERTY(bool demoOn READ demoOn NOTIFY demoOnChanged)
    // Whether the card shows it: not beside the sound server's mixer, whose control is the
    // microphone's mute button, which the words name.
    Q_PROPERTY(bool demoShown READ demoShown NOTIFY changed)
    // The card is on screen for real: its endless motions (the demonstration switch, the ring's
    // pulse) run. Pictures of the card are made with it off, so they show one still moment.
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)

public:
    // How long the demonstration switch stays on, and off.
    static constexpr double demoPeriod = 1.2;

    explicit SettingsGuideModel(QObject* parent = nullptr);
    ~SettingsGuideModel() override;

    Onboarding::Step step() const { return currentStep; }
    bool done() const { return isDone; }
    QString program() const { return settingsProgram; }
    QString title() const;
    QString titleMarkup() const;
    QString detail() const;
    QString thanks() const;
    QString thanksMarkup() const;
    static QColor mint();
    static QColor green();
    bool demoOn() const { return switchOn; }
    bool demoShown() const;
    bool animating() const { return isAnimating; }

    // Each announces changed() only when something changed.
    void setStep(Onboarding::Step step);
    void setProgram(const QString& program);
    void setDone(bool done);
    // Starts or stops the endless motions and the demonstration switch's clock.
    void setAnimating(bool animating);

    // Whether the demonstration switch is on at `at`: the number of whole 1.2 s periods since
    // 2001-01-01 00:00:00 UTC is odd.
    static bool demoOnAt(const QDateTime& at);

Q_SIGNALS:
    void changed();
    void demoOnChanged();
    void animatingChanged();

private:
    void tick();
    QString titleTail() const;

    Onboarding::Step currentStep = Onboarding::Step::accessibility;
    QString settingsProgram;
    bool isDone = false;
    bool isAnimating = false;
    bool switchOn = false;
    Timer* demoTimer = nullptr;
};

} // namespace ixo

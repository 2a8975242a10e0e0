#pragma once

#include <QObject>

namespace ixo {

// The welcome tour's model as the island sees it: which page the tour is on and whether the
// island should tuck away because a system prompt is on screen. The tour itself fills it in;
// the island reads it. Main thread only.
class Onboarding : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool tucked READ tucked WRITE setTucked NOTIFY tuckedChanged)
    Q_PROPERTY(ixo::Onboarding::Step step READ step WRITE setStep NOTIFY stepChanged)

public:
    enum class Step { welcome, account, microphone, accessibility, screen, shortcut, tryIt, done };
    Q_ENUM(Step)

    explicit Onboarding(QObject* parent = nullptr);

    // A system prompt is on screen: the island tucks into the notch until it is gone.
    bool tucked() const { return isTucked; }
    // The page the tour shows; a new tour starts at welcome.
    Step step() const { return currentStep; }

    // Each emits its signal only when the value changes.
    void setTucked(bool tucked);
    void setStep(Step step);

Q_SIGNALS:
    void tuckedChanged(bool tucked);
    void stepChanged(ixo::Onboarding::Step step);

private:
    bool isTucked = false;
    Step currentStep = Step::welcome;
};

} // namespace ixo

#pragma once

#include "assistant/AppState.h"
#include "assistant/Phase.h"
#include "overlay/IxoBirdView.h"
#include "qml/DrawingItem.h"

#include <QtQml/qqml.h>

#include <memory>

namespace ixo {

namespace qml::BirdMoods {
Q_NAMESPACE
QML_NAMED_ELEMENT(BirdMood)
// The bird's moods for QML (BirdMood.Resting, ...), in the order of ixo::BirdMood.
enum class Mood { Resting, Listening, Hearing, Thinking, Speaking, Working, Asking, Trouble };
Q_ENUM_NS(Mood)
} // namespace qml::BirdMoods

// The mascot in QML: `IxoBird { appState: ...; shown: ...; mood: BirdMood.Listening;
// phase: ...; muted: ... }`. Once the item is complete, every change of the four values hands
// them to the bird, which decides what to show. Its levels, phase and mute come from appState
// each frame (see DrawingItem).
class BirdItem : public DrawingItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(IxoBird)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(ixo::qml::BirdMoods::Mood mood READ mood WRITE setMood NOTIFY moodChanged)
    Q_PROPERTY(ixo::Phase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)

public:
    using Mood = qml::BirdMoods::Mood;

    explicit BirdItem(QQuickItem* parent = nullptr);

    // Where birds made from now on take their random choices (the moments and kinds of their
    // idle gestures): the system's generator, or a repeatable source that view tests and the
    // renderers hand in so the same run draws the same pictures. None: the system's again.
    // The source outlives those birds. Main thread only.
    static void useRandom(Random* random);

    bool shown() const { return isShown; }
    void setShown(bool shown);
    Mood mood() const { return currentMood; }
    void setMood(Mood mood);
    Phase phase() const { return currentPhase; }
    void setPhase(const Phase& phase);
    bool muted() const { return isMuted; }
    void setMuted(bool muted);

Q_SIGNALS:
    void shownChanged();
    void moodChanged();
    void phaseChanged();
    void mutedChanged();

protected:
    void componentComplete() override;

private:
    IxoBirdView& bird() const { return static_cast<IxoBirdView&>(drawing()); }
    // Hands the four values to the bird, once the item is complete.
    void pass();

    bool complete = false;
    bool isShown = false;
    Mood currentMood = Mood::Resting;
    Phase currentPhase;
    bool isMuted = false;
};

} // namespace ixo

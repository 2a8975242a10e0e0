#include "qml/BirdItem.h"

#include "overlay/BirdPalette.h"

namespace ixo {

static_assert(int(BirdItem::Mood::Resting) == int(BirdMood::resting) &&
              int(BirdItem::Mood::Trouble) == int(BirdMood::trouble));

namespace {
Random* chosenRandom = nullptr;
}

BirdItem::BirdItem(QQuickItem* parent)
    : DrawingItem(
          [](AppState& levels) {
              return std::make_unique<IxoBirdView>(levels,
                                                   chosenRandom ? *chosenRandom : Random::system());
          },
          parent) {}

void BirdItem::useRandom(Random* random) {
    chosenRandom = random;
}

void BirdItem::setShown(bool shown) {
    if (shown == isShown) return;
    isShown = shown;
    Q_EMIT shownChanged();
    pass();
}

void BirdItem::setMood(Mood mood) {
    if (mood == currentMood) return;
    currentMood = mood;
    Q_EMIT moodChanged();
    pass();
}

void BirdItem::setPhase(const Phase& phase) {
    if (phase == currentPhase) return;
    currentPhase = phase;
    Q_EMIT phaseChanged();
    pass();
}

void BirdItem::setMuted(bool muted) {
    if (muted == isMuted) return;
    isMuted = muted;
    Q_EMIT mutedChanged();
    pass();
}

void BirdItem::componentComplete() {
    DrawingItem::componentComplete();
    complete = true;
    // The first values only set the scene: a bird created shown does not greet.
    pass();
}

void BirdItem::pass() {
    if (!complete) return;
    bird().update(isShown, BirdMood(int(currentMood)), currentPhase, isMuted);
    update();
}

} // namespace ixo

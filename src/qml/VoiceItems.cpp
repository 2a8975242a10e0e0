#include "VoiceItems.h"

namespace ixo {

namespace {
Random* indicatorRandom = nullptr;
}

VoiceItem::VoiceItem(QQuickItem* parent)
    : DrawingItem(
          [](AppState& levels) {
              return std::make_unique<IxoVoiceView>(levels, indicatorRandom ? *indicatorRandom
                                                                            : Random::system());
          },
          parent) {}

void VoiceItem::useRandom(Random* random) {
    indicatorRandom = random;
}

void VoiceItem::setShown(bool shown) {
    if (shown == isShown) return;
    isShown = shown;
    Q_EMIT shownChanged();
    apply();
}

void VoiceItem::setMode(qml::VoiceModes::Value mode) {
    if (mode < qml::VoiceModes::Hearing || mode > qml::VoiceModes::Hush) return; // not a mode
    if (mode == currentMode) return;
    currentMode = mode;
    Q_EMIT modeChanged();
    apply();
}

void VoiceItem::componentComplete() {
    DrawingItem::componentComplete();
    apply();
}

void VoiceItem::apply() {
    if (!isComponentComplete()) return;
    view().update(isShown, VoiceMode(int(currentMode)));
    update();
}

RibbonItem::RibbonItem(QQuickItem* parent)
    : DrawingItem([](AppState& levels) { return std::make_unique<IxoRibbonView>(levels); },
                  parent) {}

qml::RibbonVoices::Value RibbonItem::voice() const {
    return qml::RibbonVoices::Value(int(view().voice()));
}

void RibbonItem::setVoice(qml::RibbonVoices::Value voice) {
    if (voice != qml::RibbonVoices::You && voice != qml::RibbonVoices::Ixo) return; // no voice
    if (voice == this->voice()) return;
    view().setVoice(RibbonVoice(int(voice)));
    Q_EMIT voiceChanged();
    update();
}

} // namespace ixo

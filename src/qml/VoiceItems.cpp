#include "VoiceItems.h"

namespace ixo {

namespace {

// Copies the levels the drawings read once per frame; without a state, silence.
void copyLevels(const AppState* from, AppState& to) {
    to.setMicLevel(from ? from->micLevel() : 0.0f);
    to.setOutputLevel(from ? from->outputLevel() : 0.0f);
}

} // namespace

VoiceItem::VoiceItem(QQuickItem* parent) : VoiceItem(new AppState, parent) {}

VoiceItem::VoiceItem(AppState* levels, QQuickItem* parent)
    : DrawingItem(std::make_unique<IxoVoiceView>(*levels), parent), levels(levels) {
    // A child outlives the drawing, which DrawingItem destroys before QObject's children.
    levels->setParent(this);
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

void VoiceItem::prepareFrame(double) {
    copyLevels(appState(), *levels);
}

RibbonItem::RibbonItem(QQuickItem* parent) : RibbonItem(new AppState, parent) {}

RibbonItem::RibbonItem(AppState* levels, QQuickItem* parent)
    : DrawingItem(std::make_unique<IxoRibbonView>(*levels), parent), levels(levels) {
    levels->setParent(this);
}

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

void RibbonItem::prepareFrame(double) {
    copyLevels(appState(), *levels);
}

} // namespace ixo

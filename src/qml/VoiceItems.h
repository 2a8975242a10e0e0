#pragma once

#include "overlay/IxoRibbonView.h"
#include "overlay/IxoVoiceView.h"
#include "qml/DrawingItem.h"

#include <QtQml/qqml.h>

namespace ixo {

namespace qml {

// The voice indicator's modes by name for QML: VoiceMode.Hearing, ... (the same values as
// ixo::VoiceMode, which carries no QML macros). The underlying type is fixed so that any
// number QML hands in is a value of the type, which the setter then checks.
namespace VoiceModes {
Q_NAMESPACE
QML_NAMED_ELEMENT(VoiceMode)
enum Value : int {
    Hearing = int(ixo::VoiceMode::hearing),
    Speaking = int(ixo::VoiceMode::speaking),
    Quiet = int(ixo::VoiceMode::quiet),
    Thinking = int(ixo::VoiceMode::thinking),
    Wind = int(ixo::VoiceMode::wind),
    Muted = int(ixo::VoiceMode::muted),
    Hush = int(ixo::VoiceMode::hush),
};
Q_ENUM_NS(Value)
} // namespace VoiceModes

// Whose voice the ribbon follows, by name for QML: RibbonVoice.You, RibbonVoice.Ixo.
namespace RibbonVoices {
Q_NAMESPACE
QML_NAMED_ELEMENT(RibbonVoice)
enum Value : int {
    You = int(ixo::RibbonVoice::you),
    Ixo = int(ixo::RibbonVoice::ixo),
};
Q_ENUM_NS(Value)
} // namespace RibbonVoices

} // namespace qml

// The voice indicator in the island's right ear: `IxoVoice { appState: ...; shown: ...;
// mode: VoiceMode.Hearing }`. Every change of shown or mode hands both to the drawing, as does
// the end of the item's creation.
class VoiceItem : public DrawingItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(IxoVoice)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(ixo::qml::VoiceModes::Value mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    explicit VoiceItem(QQuickItem* parent = nullptr);

    // Where indicators made from now on take their random choices (when each gust of the
    // working wind starts): the system's generator, or a repeatable source that view tests
    // hand in so the same run draws the same pictures. None: the system's again. The source
    // outlives those indicators. Main thread only.
    static void useRandom(Random* random);

    bool shown() const { return isShown; }
    void setShown(bool shown);
    qml::VoiceModes::Value mode() const { return currentMode; }
    void setMode(qml::VoiceModes::Value mode);

Q_SIGNALS:
    void shownChanged();
    void modeChanged();

protected:
    void componentComplete() override;

private:
    IxoVoiceView& view() const { return static_cast<IxoVoiceView&>(drawing()); }
    void apply();

    bool isShown = false;
    qml::VoiceModes::Value currentMode = qml::VoiceModes::Hush;
};

// The speech ribbon: `IxoRibbon { appState: ...; voice: RibbonVoice.Ixo }`.
class RibbonItem : public DrawingItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(IxoRibbon)
    Q_PROPERTY(ixo::qml::RibbonVoices::Value voice READ voice WRITE setVoice NOTIFY voiceChanged)

public:
    explicit RibbonItem(QQuickItem* parent = nullptr);

    qml::RibbonVoices::Value voice() const;
    void setVoice(qml::RibbonVoices::Value voice);

Q_SIGNALS:
    void voiceChanged();

private:
    IxoRibbonView& view() const { return static_cast<IxoRibbonView&>(drawing()); }
};

} // namespace ixo

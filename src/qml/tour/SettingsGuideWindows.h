#pragma once

#include "tour/SettingsGuide.h"

namespace ixo {

// The settings guide's real windows: the card shows SettingsGuideCard.qml and takes clicks (the
// icon's drag) but never the keyboard; the ring shows RowRing.qml and lets every click through.
// Both are override-redirect Qt Quick windows on one QML engine.
SettingsGuideWindowFactory settingsGuideWindowFactory();

} // namespace ixo

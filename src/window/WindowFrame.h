#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>

namespace ixo {

class Settings;

// Where the main window is and how large, kept from run to run under "IxoMainWindow" in the
// user settings file as the text "x y width height" (logical pixels, the window's content
// area). The stored value is outside input: whatever does not read back as a usable frame is
// ignored and stays stored until the window saves a frame of its own.
namespace WindowFrame {

inline constexpr QSize minimumSize{900, 620};
inline constexpr QSize defaultSize{1060, 720};
// A frame counts as on a screen when at least this much of it is visible there: enough to
// reach the window and drag it back.
inline constexpr QSize visiblePart{100, 40};

QString key();

QString encode(const QRect& frame);
// The frame in a stored value: four whole numbers separated by single spaces, the size at
// least the minimum. None for anything else (another type, another shape, a smaller size).
std::optional<QRect> decode(const QVariant& stored);

// `size` centred in `screen`, its top left kept on the screen when it is the larger.
QRect centred(QSize size, const QRect& screen);

// The stored frame when it decodes and shows at least visiblePart on one of `screens`.
std::optional<QRect> restored(const Settings& settings, const QList<QRect>& screens);
// Where the window opens: the stored frame, else the default size centred on `primary`.
QRect initial(const Settings& settings, const QList<QRect>& screens, const QRect& primary);
void save(Settings& settings, const QRect& frame);

} // namespace WindowFrame

} // namespace ixo

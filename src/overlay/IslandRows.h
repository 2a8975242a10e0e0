#pragma once

#include "overlay/Rgba.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <optional>

namespace ixo {

class UserTakeover;

// What the island's rows say and how its small controls look: the row shown while the user
// has the controls, the running automation, the recording dot and the capsule buttons.
namespace IslandRows {

// A nudge is a pause the mouse alone made (no take-over): it ends once the mouse is still. A
// click, key press, drag or scroll takes the controls, counts down and may be held with Wait.
bool nudged(const UserTakeover& takeover);
// The row shown while the user has taken the controls back.
QString pausedTitle(bool nudge);
// First match wins: nudge, held, a countdown, otherwise the quiet hint.
QString pausedSubtitle(bool nudge, bool held, std::optional<int> resumeIn);
// "Wait" is offered only while the user has neither nudged nor asked to wait already.
bool waitShown(bool nudge, bool held);

// The running automation.
QString automationTitle(const QString& name);
QString automationSubtitle();

// The pulsing dot shown while a workflow is being taught.
QString recordingTip();
constexpr Rgba recordingRed{1.0, 0.27, 0.3, 1};
constexpr double recordingDotSize = 7;
constexpr double recordingPulseSeconds = 0.9;
constexpr double recordingDimOpacity = 0.35;
constexpr double recordingGlowRadius = 4;
constexpr double recordingGlowOpacity = 0.8;
// The dot, 7 points wide, centred in an image of `size` points with its red glow around it.
QImage recordingDot(QSizeF size, qreal ratio);

// The buttons' fills: the green is the far wing of the bird's halo palette.
Rgba greenFill();
constexpr Rgba quietFill{1, 1, 1, 0.14};

} // namespace IslandRows

// How the rows' capsule buttons look: their label's type, padding, and how far they shrink,
// on which spring, while pressed. The fill is the button's own.
class PillButtonStyle {
    Q_GADGET
    Q_PROPERTY(double fontSize MEMBER fontSize CONSTANT)
    Q_PROPERTY(int fontWeight MEMBER fontWeight CONSTANT)
    Q_PROPERTY(double horizontalPadding MEMBER horizontalPadding CONSTANT)
    Q_PROPERTY(double verticalPadding MEMBER verticalPadding CONSTANT)
    Q_PROPERTY(double pressedScale MEMBER pressedScale CONSTANT)
    Q_PROPERTY(double pressResponse MEMBER pressResponse CONSTANT)
    Q_PROPERTY(double pressDamping MEMBER pressDamping CONSTANT)

public:
    double fontSize = 12;
    int fontWeight = 600; // semibold, in the 100...900 scale QML's font.weight takes
    double horizontalPadding = 14;
    double verticalPadding = 6;
    double pressedScale = 0.95;
    double pressResponse = 0.2;
    double pressDamping = 0.6;
};

// The island's type, colours and sizes, for the rows and the typed-command field. Text sizes
// are pixels of the view; weights are in the 100...900 scale QML's font.weight takes.
class IslandLooks {
    Q_GADGET
    Q_PROPERTY(QString fontFamily MEMBER fontFamily CONSTANT)
    // The error message.
    Q_PROPERTY(double messageSize MEMBER messageSize CONSTANT)
    Q_PROPERTY(int messageWeight MEMBER messageWeight CONSTANT)
    Q_PROPERTY(QColor messageColor MEMBER messageColor CONSTANT)
    Q_PROPERTY(int messageLines MEMBER messageLines CONSTANT)
    Q_PROPERTY(double messageSpacing MEMBER messageSpacing CONSTANT)
    Q_PROPERTY(double warningSize MEMBER warningSize CONSTANT)
    Q_PROPERTY(QColor warningColor MEMBER warningColor CONSTANT)
    // A symbol, a title and a subtitle: the automation and the user-takeover rows.
    Q_PROPERTY(double rowSymbolSize MEMBER rowSymbolSize CONSTANT)
    Q_PROPERTY(double rowSpacing MEMBER rowSpacing CONSTANT)
    Q_PROPERTY(double titleSize MEMBER titleSize CONSTANT)
    Q_PROPERTY(int titleWeight MEMBER titleWeight CONSTANT)
    Q_PROPERTY(QColor titleColor MEMBER titleColor CONSTANT)
    Q_PROPERTY(double subtitleSize MEMBER subtitleSize CONSTANT)
    Q_PROPERTY(QColor subtitleColor MEMBER subtitleColor CONSTANT)
    Q_PROPERTY(double titleSpacing MEMBER titleSpacing CONSTANT)
    // The question.
    Q_PROPERTY(double confirmSize MEMBER confirmSize CONSTANT)
    Q_PROPERTY(int confirmWeight MEMBER confirmWeight CONSTANT)
    Q_PROPERTY(QColor confirmColor MEMBER confirmColor CONSTANT)
    Q_PROPERTY(double confirmSpacing MEMBER confirmSpacing CONSTANT)
    Q_PROPERTY(double confirmButtonSpacing MEMBER confirmButtonSpacing CONSTANT)
    Q_PROPERTY(double labelSpacing MEMBER labelSpacing CONSTANT)
    // A symbol's box for its type size: symbols at size 14 take 14 x symbolScale points.
    Q_PROPERTY(double symbolScale MEMBER symbolScale CONSTANT)
    Q_PROPERTY(double confirmPadding MEMBER confirmPadding CONSTANT)
    Q_PROPERTY(double confirmRadius MEMBER confirmRadius CONSTANT)
    Q_PROPERTY(QColor confirmFill MEMBER confirmFill CONSTANT)
    // The typed-command field.
    Q_PROPERTY(double fieldSize MEMBER fieldSize CONSTANT)
    Q_PROPERTY(QColor fieldColor MEMBER fieldColor CONSTANT)
    Q_PROPERTY(QColor placeholderColor MEMBER placeholderColor CONSTANT)
    Q_PROPERTY(double fieldHeight MEMBER fieldHeight CONSTANT)
    Q_PROPERTY(QColor fieldFill MEMBER fieldFill CONSTANT)
    Q_PROPERTY(double fieldLeading MEMBER fieldLeading CONSTANT)
    Q_PROPERTY(double fieldTrailing MEMBER fieldTrailing CONSTANT)
    Q_PROPERTY(double fieldSpacing MEMBER fieldSpacing CONSTANT)
    Q_PROPERTY(double sendSize MEMBER sendSize CONSTANT)
    // Buttons' label colour.
    Q_PROPERTY(QColor buttonText MEMBER buttonText CONSTANT)

public:
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double messageSize = 13;
    int messageWeight = 500;
    QColor messageColor = QColor::fromRgbF(1, 1, 1, 0.9f);
    int messageLines = 3;
    double messageSpacing = 9;
    double warningSize = 12;
    QColor warningColor = QColor(0xFF, 0x9F, 0x0A);
    double rowSymbolSize = 14;
    double rowSpacing = 11;
    double titleSize = 13;
    int titleWeight = 600;
    QColor titleColor = QColor::fromRgbF(1, 1, 1, 0.92f);
    double subtitleSize = 12;
    QColor subtitleColor = QColor::fromRgbF(1, 1, 1, 0.55f);
    double titleSpacing = 2;
    double confirmSize = 12.5;
    int confirmWeight = 500;
    QColor confirmColor = Qt::white;
    double confirmSpacing = 10;
    double confirmButtonSpacing = 8;
    double labelSpacing = 6;
    double symbolScale = 1.15;
    double confirmPadding = 12;
    double confirmRadius = 14;
    QColor confirmFill = QColor::fromRgbF(1, 0x9F / 255.0f, 0x0A / 255.0f, 0.16f);
    double fieldSize = 13.5;
    QColor fieldColor = Qt::white;
    QColor placeholderColor = QColor::fromRgbF(1, 1, 1, 0.3f);
    double fieldHeight = 38;
    QColor fieldFill = QColor::fromRgbF(1, 1, 1, 0.09f);
    double fieldLeading = 14;
    double fieldTrailing = 6;
    double fieldSpacing = 10;
    double sendSize = 20;
    QColor buttonText = Qt::white;
};

} // namespace ixo

Q_DECLARE_METATYPE(ixo::PillButtonStyle)
Q_DECLARE_METATYPE(ixo::IslandLooks)

#include "overlay/IslandRows.h"

#include "agent/UserTakeover.h"
#include "overlay/BirdPalette.h"
#include "overlay/Blur.h"
#include "overlay/Drawing.h"

#include <QPainter>

#include <cmath>

namespace ixo::IslandRows {

bool nudged(const UserTakeover& takeover) {
    return takeover.paused() && !takeover.tookOver();
}

QString pausedTitle(bool nudge) {
    return nudge ? QStringLiteral("Ixo's holding off") : QStringLiteral("You've got the controls");
}

QString pausedSubtitle(bool nudge, bool held, std::optional<int> resumeIn) {
    if (nudge) return QStringLiteral("It carries on once the mouse is still");
    if (held) return QStringLiteral("Ixo's waiting. Say “carry on” when done");
    if (resumeIn) return QStringLiteral("Carrying on in %1…").arg(*resumeIn);
    return QStringLiteral("Ixo carries on when you leave it be");
}

bool waitShown(bool nudge, bool held) {
    return !nudge && !held;
}

QString automationTitle(const QString& name) {
    return QStringLiteral("Running “%1”").arg(name);
}

QString automationSubtitle() {
    return QStringLiteral("Ixo is working on its own · Esc to stop");
}

Rgba greenFill() {
    return BirdPalette::halo().farWing;
}

QString recordingTip() {
    return QStringLiteral("Ixo is learning a workflow");
}

} // namespace ixo::IslandRows

namespace ixo::IslandRows {

QImage recordingDot(QSizeF size, qreal ratio) {
    QImage image = clearCanvas(size, ratio);
    if (image.isNull()) return {};
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.setPen(Qt::NoPen);
        p.setBrush(qColor(recordingRed));
        p.drawEllipse(QPointF(size.width() / 2, size.height() / 2), recordingDotSize / 2,
                      recordingDotSize / 2);
    }
    Rgba glow = recordingRed;
    glow.a = recordingGlowOpacity;
    // A radius r blurs like a Gaussian of sigma r / 2, as the layers' shadows do.
    QImage result = gaussianShadow(image, recordingGlowRadius / 2 * ratio, glow);
    {
        QPainter p(&result);
        p.drawImage(0, 0, image);
    }
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace ixo::IslandRows

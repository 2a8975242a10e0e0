#include "selftest/PointerChecks.h"

#include <cmath>
#include <cstdlib>

namespace ixo::PointerChecks {

namespace {

QString okOr(bool pass) {
    return pass ? QStringLiteral("ok") : QStringLiteral("MISMATCH");
}

QString shownOr(bool shown) {
    return shown ? QStringLiteral("shown") : QStringLiteral("hidden");
}

// A number cut to a whole one, as the lines print sizes and locations.
QString whole(double value) {
    return std::isfinite(value) ? QString::number(static_cast<long long>(value))
                                : QString::number(value);
}

bool near(QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

bool inDartColours(QRgb pixel) {
    for (const QRgb colour : dartColours) {
        if (std::abs(qRed(pixel) - qRed(colour)) <= colourTolerance &&
            std::abs(qGreen(pixel) - qGreen(colour)) <= colourTolerance &&
            std::abs(qBlue(pixel) - qBlue(colour)) <= colourTolerance)
            return true;
    }
    return false;
}

} // namespace

QString pointText(QPointF point) {
    return QStringLiteral("(") + QString::number(point.x()) + QStringLiteral(", ") +
           QString::number(point.y()) + QStringLiteral(")");
}

Verdict visibility(const QString& label, std::optional<bool> cursorShown, bool pointerShown,
                   bool expectCursor, bool expectPointer) {
    const bool pass = cursorShown == expectCursor && pointerShown == expectPointer;
    const QString cursor = cursorShown ? shownOr(*cursorShown) : QStringLiteral("unknown");
    return {label + QStringLiteral(": the desktop's cursor ") + cursor +
                QStringLiteral(", Ixo's pointer ") + shownOr(pointerShown) + QLatin1Char(' ') +
                okOr(pass),
            pass};
}

Verdict placement(QPointF tip, QPointF mouse) {
    const QString head = QStringLiteral("Ixo's pointer sits on the cursor: ");
    if (near(tip, mouse)) return {head + QStringLiteral("ok"), true};
    return {head + QStringLiteral("MISMATCH (") + pointText(tip) + QStringLiteral(" vs ") +
                pointText(mouse) + QStringLiteral(")"),
            false};
}

Verdict screen(int number, const QRectF& frame, bool matched) {
    return {QStringLiteral("Screen ") + QString::number(number) + QStringLiteral(", ") +
                whole(frame.width()) + QChar(0x00D7) + whole(frame.height()) +
                QStringLiteral(" at (") + whole(frame.x()) + QStringLiteral(", ") +
                whole(frame.y()) + QStringLiteral("): ") + okOr(matched),
            matched};
}

Verdict glowFollowed(QPointF location) {
    return {QStringLiteral("Pointer at (") + whole(location.x()) + QStringLiteral(", ") +
                whole(location.y()) + QStringLiteral("): the glow followed it, ok"),
            true};
}

Verdict glowMissed() {
    return {QStringLiteral("Pointer: the glow didn't land on it, MISMATCH"), false};
}

int dartPixels(const QImage& image) {
    if (image.isNull()) return 0;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            count += inDartColours(row[x]) ? 1 : 0;
    }
    return count;
}

Verdict onScreen(int count, const QString& path) {
    const bool pass = count > onScreenThreshold;
    return {QStringLiteral("Ixo's pointer is on screen at the cursor (") + QString::number(count) +
                QStringLiteral(" pixels in its colours, ") + path + QStringLiteral("): ") +
                okOr(pass),
            pass};
}

Verdict captureFailed(const QString& reason) {
    return {QStringLiteral("Couldn't capture the screen to look for Ixo's pointer: ") + reason +
                QStringLiteral(" MISMATCH"),
            false};
}

QRect cropArea(QPointF mouse, double scale, const QRect& desktop) {
    // Far beyond any desktop (or not a number at all): nothing to read, and nothing that
    // overflows the pixel numbers.
    constexpr double farthest = 1e6;
    if (!(std::abs(mouse.x()) < farthest) || !(std::abs(mouse.y()) < farthest) ||
        !(scale > 0 && scale < 64))
        return {};
    const QRectF square((mouse.x() - 20) * scale, (mouse.y() - 20) * scale, 60 * scale, 60 * scale);
    const QRect whole(int(std::floor(square.x())), int(std::floor(square.y())), int(square.width()),
                      int(square.height()));
    return whole.intersected(desktop);
}

} // namespace ixo::PointerChecks

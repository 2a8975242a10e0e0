#include "overlay/BirdShape.h"

#include <cmath>

namespace ixo::BirdShape {

namespace {

constexpr char16_t bodyOutline[] =
    u"335.2 239.3 347 216.5 357 201.5 362.8 194.5 369.2 188 376.2 182.2 382.2 178.2 390.2 "
    u"174.1 398.2 171.1 413.2 168.2 423.2 167.8 433.2 168.2 445.2 170.1 453.2 172.2 466.2 "
    u"177.2 477.2 183.2 488.2 191.1 498.2 200.5 506.5 210.5 512.6 220.5 516.6 229.5 518.6 "
    u"235.5 520.1 243.5 521.1 244.5 585.2 271.3 589.7 274.5 592.5 278.5 593.7 284.5 592.4 "
    u"290.5 588.9 295.5 587.2 296.8 583.2 298.7 579.2 299.2 574.2 298.7 505.2 289.1 496.2 "
    u"297.9 490.2 302.8 483.2 307.7 473.2 313.5 455.2 321.6 432.8 328.5 437.6 365.5 438.4 "
    u"383.5 437.6 400.5 435.4 415.5 431.5 431.5 426.4 445.5 421.6 455.5 416.5 464.5 409.5 "
    u"474.5 397.2 488.1 384.2 499.6 374.2 506.8 364.2 512.8 343.2 522.8 332.2 526.8 319.2 "
    u"530.6 299.2 534.9 273.9 537.5 273.4 538.5 273.2 640 272.4 645.5 270.6 649.5 266.2 "
    u"653.9 261.2 656.6 252.2 659.8 240.2 662.6 225.2 664.7 209.2 665.3 194.2 664.9 183.2 "
    u"663.7 166.2 660.7 154.2 657.8 144.2 654.7 126.2 647.6 109.2 638.8 103.2 634.8 92.2 "
    u"626.6 84.2 619 77.1 610.5 71.9 601.5 70.8 597.5 70.3 591.5 72 585.5 74.1 582.5 110.2 "
    u"546.1 133.5 520.5 155.5 493.5 177.5 463.5 195.6 435.5 209.5 411.5 224.6 381.5 231.5 "
    u"365.5";

constexpr char16_t eyeOutline[] =
    u"444.2 224.6 441.2 226 439.4 227.5 436.1 231.5 434.8 234.5 434.3 237.5 434.9 243.5 "
    u"436.8 247.5 438.5 249.5 441.2 251.8 443.2 252.9 446.2 253.8 453.2 253.7 457.2 251.9 "
    u"459.2 250.5 460.4 249.5 462.7 246.5 463.6 244.5 464.6 240.5 464.5 236.5 463.6 233.5 "
    u"460.5 228.5 456.2 225.2 453.2 224.1 450.2 223.7 446.2 224";

constexpr char16_t wingOutline[] =
    u"231.5 365.5 210.2 362.8 198.2 360.7 177.2 355.6 151.2 346.7 129.2 336.7 105.2 322.6 "
    u"86.2 308.6 74.6 298.5 66.2 290.4 57 280.5 47.9 269.5 39.1 257.5 32 246.5 26.9 237.5 "
    u"19.9 223.5 14.9 211.5 10 197.5 5.9 182.5 3.1 168.5 1 153.5 0 137.5 0 123.5 1 108.5 2.8 "
    u"101.5 6 95.5 10.2 91.3 16.6 88.5 25.2 87.7 49.2 90.1 73.2 94.2 91.2 98.2 116.2 105.2 "
    u"137.2 112.2 160.2 121.2 178.2 129.1 200.2 140 217.2 149.2 242.2 164.2 260.2 176.2 "
    u"278.2 189.2 298.2 205.1 314.2 219.2 335.2 239.3 360 285 330 380 262 410";

constexpr char16_t farWingOutline[] =
    u"238.5 0.5 244.2 0 251.2 1.1 256.2 3 262.2 6.3 278.2 16.2 291.2 25.2 304.2 35.2 318.2 "
    u"47.2 340.5 69.5 355.5 87.5 370.7 108.5 389.6 139.5 389.2 140.8 382.2 143.1 369.2 149.2 "
    u"357.2 157.1 345.2 167.5 336.9 176.5 328.4 187.5 327.2 188.2 300.2 166.1 271.2 145.4 "
    u"239.2 125.2 205.1 106.5 206.1 89.5 209.1 64.5 214 39.5 219.9 17.5 222.8 11.5 227.2 6.1 "
    u"233.2 2.1";

} // namespace

std::vector<QPointF> points(QStringView text) {
    std::vector<double> numbers;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        while (start < size && text[start].isSpace())
            ++start;
        qsizetype end = start;
        while (end < size && !text[end].isSpace())
            ++end;
        if (end > start) {
            bool ok = false;
            const double value = text.mid(start, end - start).toDouble(&ok);
            if (ok && std::isfinite(value)) numbers.push_back(value);
        }
        start = end;
    }
    std::vector<QPointF> result;
    result.reserve(numbers.size() / 2);
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        result.emplace_back(numbers[i], numbers[i + 1]);
    return result;
}

const std::vector<QPointF>& body() {
    static const std::vector<QPointF> outline = points(bodyOutline);
    return outline;
}

const std::vector<QPointF>& eye() {
    static const std::vector<QPointF> outline = points(eyeOutline);
    return outline;
}

const std::vector<QPointF>& wing() {
    static const std::vector<QPointF> outline = points(wingOutline);
    return outline;
}

const std::vector<QPointF>& farWing() {
    static const std::vector<QPointF> outline = points(farWingOutline);
    return outline;
}

QPainterPath path(const std::vector<std::vector<QPointF>>& outlines, double scale) {
    QPainterPath result;
    if (!std::isfinite(scale)) return result;
    for (const auto& outline : outlines) {
        if (outline.empty()) continue;
        const auto map = [scale](QPointF p) {
            return QPointF(p.x() * scale, (height - p.y()) * scale);
        };
        result.moveTo(map(outline.front()));
        for (std::size_t i = 1; i < outline.size(); ++i)
            result.lineTo(map(outline[i]));
        result.closeSubpath();
    }
    return result;
}

} // namespace ixo::BirdShape

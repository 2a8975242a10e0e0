#include "platform/ScreenGrabber.h"

namespace ixo {

void ScreenGrabber::grabInto(const QRect& nativeArea,
                             const std::function<void(const Pixels&)>& use) {
    QImage image = grab(nativeArea);
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    use(Pixels{image.constBits(), image.width(), image.height(), image.bytesPerLine()});
}

} // namespace ixo

#include "window/WindowFrame.h"

#include "settings/Settings.h"

#include <QStringList>

#include <algorithm>

namespace ixo::WindowFrame {

QString key() {
    return QStringLiteral("IxoMainWindow");
}

QString encode(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

std::optional<QRect> decode(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    const QStringList parts = stored.toString().split(QLatin1Char(' '));
    if (parts.size() != 4) return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (frame.width() < minimumSize.width() || frame.height() < minimumSize.height())
        return std::nullopt;
    return frame;
}

QRect centred(QSize size, const QRect& screen) {
    const int x = screen.x() + std::max(0, (screen.width() - size.width()) / 2);
    const int y = screen.y() + std::max(0, (screen.height() - size.height()) / 2);
    return QRect(QPoint(x, y), size);
}

std::optional<QRect> restored(const Settings& settings, const QList<QRect>& screens) {
    const std::optional<QRect> frame = decode(settings.storedValue(key()));
    if (!frame) return std::nullopt;
    for (const QRect& screen : screens) {
        const QRect seen = frame->intersected(screen);
        if (seen.width() >= visiblePart.width() && seen.height() >= visiblePart.height())
            return frame;
    }
    return std::nullopt;
}

QRect initial(const Settings& settings, const QList<QRect>& screens, const QRect& primary) {
    if (const std::optional<QRect> frame = restored(settings, screens)) return *frame;
    return centred(defaultSize, primary);
}

void save(Settings& settings, const QRect& frame) {
    const QString text = encode(frame);
    if (settings.storedValue(key()) == QVariant(text)) return;
    settings.setStoredValue(key(), text);
}

} // namespace ixo::WindowFrame

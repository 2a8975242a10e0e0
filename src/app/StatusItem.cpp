#include "app/StatusItem.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include <cmath>

namespace ixo {

StatusItem::StatusItem(QObject* parent) : QObject(parent), menuWidget(std::make_unique<QMenu>()) {
    connect(menuWidget.get(), &QMenu::aboutToShow, this, &StatusItem::rebuildMenu);
}

StatusItem::~StatusItem() = default;

bool StatusItem::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    if (!tray) {
        tray = std::make_unique<QSystemTrayIcon>();
        tray->setToolTip(QStringLiteral("Ixo"));
        tray->setContextMenu(menuWidget.get());
        tray->setIcon(QIcon(QPixmap::fromImage(render(icon, 64))));
    }
    tray->show();
    return true;
}

StatusIcon StatusItem::iconFor(bool visible, const Phase& phase) {
    if (!visible) return StatusIcon::Bird;
    const auto kind = phase.kind();
    return kind == Phase::Kind::Thinking || kind == Phase::Kind::Acting ? StatusIcon::Sparkles
                                                                        : StatusIcon::Waveform;
}

void StatusItem::update(bool visible, const Phase& phase) {
    const StatusIcon next = iconFor(visible, phase);
    if (next == icon) return;
    icon = next;
    if (tray) tray->setIcon(QIcon(QPixmap::fromImage(render(icon, 64))));
}

void StatusItem::rebuildMenu() {
    menuWidget->clear();
    if (!inputs) return;
    for (const StatusMenu::Entry& entry : StatusMenu::build(inputs())) {
        if (entry.isSeparator()) {
            menuWidget->addSeparator();
            continue;
        }
        QAction* action = menuWidget->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (!entry.shortcut.isEmpty()) action->setShortcut(entry.shortcut);
        if (entry.action == StatusMenu::Action::None) continue;
        const auto chosen = entry.action;
        connect(action, &QAction::triggered, this, [this, chosen] {
            if (onAction) onAction(chosen);
        });
    }
}

namespace {

// Bars of a voice waveform centred in `area`.
void drawWave(QPainter& p, const QRectF& area, const QColor& color) {
    static const double heights[] = {0.35, 0.7, 1.0, 0.6, 0.3};
    const double step = area.width() / 5.0;
    const double bar = step * 0.55;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < 5; ++i) {
        const double h = area.height() * heights[i];
        const QRectF r(area.left() + i * step + (step - bar) / 2, area.center().y() - h / 2, bar,
                       h);
        p.drawRoundedRect(r, bar / 2, bar / 2);
    }
}

QPainterPath sparkle(QPointF c, double r) {
    QPainterPath path;
    const double w = r * 0.28;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + w * 0.3, c.y() - w * 0.3, c.x() + r, c.y());
    path.quadTo(c.x() + w * 0.3, c.y() + w * 0.3, c.x(), c.y() + r);
    path.quadTo(c.x() - w * 0.3, c.y() + w * 0.3, c.x() - r, c.y());
    path.quadTo(c.x() - w * 0.3, c.y() - w * 0.3, c.x(), c.y() - r);
    return path;
}

} // namespace

QImage StatusItem::render(StatusIcon which, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor light(0xF2, 0xF2, 0xF2);
    const QColor rim(0, 0, 0, 190);
    const double s = size;
    switch (which) {
    case StatusIcon::Bird: {
        // A filled disc with the waveform cut out of it.
        const QRectF disc(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
        p.setPen(QPen(rim, s * 0.04));
        p.setBrush(light);
        p.drawEllipse(disc);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        drawWave(p, disc.adjusted(s * 0.2, s * 0.24, -s * 0.2, -s * 0.24), Qt::black);
        break;
    }
    case StatusIcon::Waveform: {
        const QRectF area(s * 0.08, s * 0.12, s * 0.84, s * 0.76);
        QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
        {
            QPainter g(&glyph);
            g.setRenderHint(QPainter::Antialiasing);
            drawWave(g, area.adjusted(-s * 0.03, -s * 0.03, s * 0.03, s * 0.03), rim);
        }
        p.drawImage(0, 0, glyph);
        drawWave(p, area, light);
        break;
    }
    case StatusIcon::Sparkles: {
        p.setPen(QPen(rim, s * 0.04));
        p.setBrush(light);
        p.drawPath(sparkle(QPointF(s * 0.42, s * 0.56), s * 0.36));
        p.drawPath(sparkle(QPointF(s * 0.78, s * 0.22), s * 0.17));
        p.drawPath(sparkle(QPointF(s * 0.8, s * 0.8), s * 0.12));
        break;
    }
    }
    return image;
}

} // namespace ixo

#include "knowledge/LeftOutWindows.h"

#include <QColor>
#include <QPainter>

namespace ixo::LeftOutWindows {

const QString privateNote = QStringLiteral("User worked in a private window (not recorded)");
const QString uncheckedNote =
    QStringLiteral("User worked in a browser window that can't be checked for private browsing "
                   "(not recorded)");

const QString* noteFor(PrivateBrowsing::Verdict verdict) {
    switch (verdict) {
    case PrivateBrowsing::Verdict::privateWindow:
        return &privateNote;
    case PrivateBrowsing::Verdict::unchecked:
        return &uncheckedNote;
    case PrivateBrowsing::Verdict::ordinary:
        break;
    }
    return nullptr;
}

const QString* noteFor(const AXInfo& info, qint64 pid) {
    return noteFor(PrivateBrowsing::judge({}, info.window, pid, info.bundleID.value_or(QString())));
}

PrivateBrowsing::Verdict judge(AX& ax, const ShownWindow& window) {
    using PrivateBrowsing::Verdict;
    const Verdict byTitle = PrivateBrowsing::judge(window.title, std::nullopt, window.pid);
    // Only the Chromium family needs its accessible name read.
    if (byTitle != Verdict::unchecked) return byTitle;
    const auto app = ax.backend().applicationWithPid(window.pid);
    if (!app || !app->element) return byTitle;
    // The window's accessible name is its X title with the private mark after it, if any: the
    // names of that process's windows that begin with the title; a private one among them wins
    // (two windows may show the same page).
    std::optional<QString> name;
    const auto children = ax.elements(app->element, AX::Attribute::Children);
    for (const AX::Element& child : children.value_or(std::vector<AX::Element>())) {
        const auto title = ax.string(child, AX::Attribute::Title);
        if (!title || title->isEmpty()) continue;
        if (!window.title.isEmpty() && !title->startsWith(window.title)) continue;
        if (PrivateBrowsing::titleMarksPrivate(*title)) return Verdict::privateWindow;
        name = title;
    }
    return PrivateBrowsing::judge(window.title, name, window.pid, app->executable);
}

QRegion areas(AX& ax, const std::vector<ShownWindow>& windows, qint64 ownPid) {
    QRegion covered;
    QRegion hidden;
    for (const ShownWindow& window : windows) {
        // The screenshots leave the program's own windows out and show what lies below them.
        if (ownPid && window.pid == ownPid) continue;
        const QRect area = window.bounds.toAlignedRect();
        const QRegion visible = QRegion(area).subtracted(covered);
        covered += area;
        if (visible.isEmpty()) continue;
        if (judge(ax, window) != PrivateBrowsing::Verdict::ordinary) hidden += visible;
    }
    return hidden;
}

void blank(QImage& image, const QRectF& bounds, double scale, const QRegion& areas) {
    if (areas.isEmpty() || image.isNull() || !(scale > 0)) return;
    QPainter painter(&image);
    for (const QRect& area : areas) {
        const QRectF inImage((area.x() - bounds.x()) / scale, (area.y() - bounds.y()) / scale,
                             area.width() / scale, area.height() / scale);
        // A pixel more on every side: scaling blends the edge's pixels with their neighbours.
        painter.fillRect(inImage.toAlignedRect().adjusted(-1, -1, 1, 1), QColor(128, 128, 128));
    }
}

} // namespace ixo::LeftOutWindows

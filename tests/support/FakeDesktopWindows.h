#pragma once

#include "platform/DesktopWindows.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

namespace ixo::test {

// A desktop of windows that exist only in the test: `front` is what front() answers (the
// test sets it, or activate() does), `closed` the windows that are gone. Writes down every
// activation and placement, in order, as texts: "activate 7", "place 7 0,0 751x982".
class FakeDesktopWindows : public DesktopWindows {
public:
    std::optional<DesktopWindow> frontWindow;
    QList<std::uint32_t> closed;
    QStringList calls;
    // Where each window was placed last.
    QList<std::pair<std::uint32_t, QRectF>> placed;

    std::optional<DesktopWindow> front() override { return frontWindow; }
    bool isOpen(const DesktopWindow& window) override { return !closed.contains(window.id); }
    void activate(const DesktopWindow& window) override {
        calls << QStringLiteral("activate %1").arg(window.id);
        if (isOpen(window)) frontWindow = window;
    }
    void place(const DesktopWindow& window, const QRectF& frame) override {
        calls << QStringLiteral("place %1 %2,%3 %4x%5")
                     .arg(window.id)
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height());
        placed << std::pair{window.id, frame};
    }
};

} // namespace ixo::test

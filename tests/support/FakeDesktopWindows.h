#pragma once

#include "platform/DesktopWindows.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ixo::test {

// A desktop of windows that exist only in the test: `front` is what front() answers (the
// test sets it, or activate() does), `topWindow` what top() answers (the test sets it, or
// activate() does), `closed` the windows that are gone. Writes down every activation and
// placement, in order, as texts: "activate 7", "place 7 0,0 751x982".
class FakeDesktopWindows : public DesktopWindows {
public:
    std::optional<DesktopWindow> frontWindow;
    std::optional<StackedWindow> topWindow;
    // The windows that never take the keyboard: activate() raises them without making them
    // the active window.
    QList<std::uint32_t> withoutFocus;
    QList<std::uint32_t> closed;
    QStringList calls;
    // Where each window was placed last.
    QList<std::pair<std::uint32_t, QRectF>> placed;
    // The window list, front to back, that windowsOfClass() filters.
    std::vector<ListedWindow> stacking;
    // How often the list was asked for.
    int listings = 0;

    std::optional<DesktopWindow> front() override { return frontWindow; }
    std::optional<StackedWindow> top() override {
        if (topWindow && closed.contains(topWindow->window.id)) return std::nullopt;
        return topWindow;
    }
    bool isOpen(const DesktopWindow& window) override { return !closed.contains(window.id); }
    bool exists(std::uint32_t window) override { return !closed.contains(window); }
    void activate(const DesktopWindow& window) override {
        calls << QStringLiteral("activate %1").arg(window.id);
        if (!isOpen(window)) return;
        const bool takesFocus = !withoutFocus.contains(window.id);
        topWindow = StackedWindow{window, takesFocus};
        if (takesFocus) frontWindow = window;
    }
    // Asked for one of the program's own windows by a launch: "launch 7 at 1234 id <startup id>".
    bool activateForLaunch(std::uint32_t window, const LaunchActivation& launch) override {
        calls << QStringLiteral("launch %1 at %2 id %3")
                     .arg(window)
                     .arg(launch.userTime)
                     .arg(QString::fromLatin1(launch.startupId));
        if (launch.userTime == 0 || closed.contains(window)) return false;
        frontWindow = DesktopWindow{0, window};
        return true;
    }
    void endStartup(const QByteArray& startupId) override {
        calls << QStringLiteral("end startup ") + QString::fromLatin1(startupId);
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
    std::vector<ListedWindow> windowsOfClass(const QStringList& classes) override {
        ++listings;
        std::vector<ListedWindow> found;
        for (const ListedWindow& listed : stacking) {
            if (closed.contains(listed.window.id)) continue;
            const auto named = [&](const QString& name) {
                return !name.isEmpty() && classes.contains(name, Qt::CaseInsensitive);
            };
            if (named(listed.windowClass) || named(listed.instanceName)) found.push_back(listed);
        }
        return found;
    }
};

} // namespace ixo::test

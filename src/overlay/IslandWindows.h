#pragma once

#include <QWindow>

#include <functional>
#include <memory>

namespace ixo {

class EdgeGlowView;
class IslandViewModel;

// Makes the island's two windows; the UI library builds the real ones (Qt Quick windows showing
// the island's view and the edge glow) and the program hands them in from its entry point.
// Both are frameless, stay on top outside the window manager's care (override-redirect on X11)
// and have an alpha channel over a transparent background, so that a compositor blends them.
// `panel` shows the island for `view`; `edgeGlow` shows the glow's drawing over a whole screen
// and takes no clicks. The view and the glow outlive their windows. `prepare`, when given,
// starts loading what the windows will show, in the background, so that making them later
// doesn't wait for it; the island calls it once as it starts.
struct IslandWindowFactory {
    std::function<std::unique_ptr<QWindow>(IslandViewModel& view)> panel;
    std::function<std::unique_ptr<QWindow>(EdgeGlowView& glow)> edgeGlow;
    std::function<void()> prepare;

    explicit operator bool() const { return panel && edgeGlow; }
};

} // namespace ixo

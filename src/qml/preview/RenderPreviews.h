#pragma once

#include "selftest/Renderers.h"

#include <QString>

#include <functional>

namespace ixo {

class AppState;
class UserTakeover;

// "--render-previews <folder>": every state of the island, the edge glow, the cursor glow, the
// settings pages, the main window signed out and in (each page and pane, light and dark), the
// feature pages over sample data, and the window with its update states, as PNG files in one
// folder. Everything it shows comes from the real views over the user's own data, read into
// stores of its own that never write; what it changes (the Ultra Fast switch, routine noticing,
// the sidebar) it changes on a private copy of the settings, so a run stopped half-way leaves
// the user's settings as they were. Ends with "Rendered previews to <folder>"; false when a
// picture could not be written.
namespace RenderPreviews {

// One state of the island: its name in "island-<name>.png", the picture's height (560 wide),
// the state it starts from, and a change applied after the first wait with the time it is
// given before the picture.
struct Scenario {
    QString name;
    int height = 110;
    std::function<void(AppState&, UserTakeover&)> setup;
    std::function<void(AppState&)> change;
    double changeWait = 0;
};

// The island's states in the order they are drawn.
QList<Scenario> scenarios();

bool run(const QString& folder);

} // namespace RenderPreviews

// The UI library's renderer modes, for the program's entry point.
Modes::Renderers previewRenderers();

} // namespace ixo

#pragma once

#include <QList>
#include <QRectF>

namespace ixo {

// The glowing lines between the screen columns of agents that work side by side: each one a
// narrow window of its own above every other window, on every workspace, that takes no
// clicks. Main thread.
class ColumnDividers {
public:
    virtual ~ColumnDividers() = default;

    // Shows one divider over each rectangle (global logical pixels, origin at the top left of
    // the primary screen), fading in over 0.4 s. Dividers shown before are hidden first.
    virtual void show(const QList<QRectF>& dividers) = 0;
    // Fades every divider out over 0.4 s and then takes it off the screen. Nothing shown:
    // nothing happens.
    virtual void hide() = 0;
};

} // namespace ixo

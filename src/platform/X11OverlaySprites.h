#pragma once

#include "platform/OverlaySprites.h"

#include <QByteArray>

#include <memory>
#include <unordered_map>

namespace ixo {

// Sprites as small override-redirect windows of an X server, on a connection of our own.
//
// Each window takes no clicks (an empty input shape) and never the keyboard, and carries the
// marks by which our screenshots leave the program's own windows out (_NET_WM_PID, the client
// machine, WM_CLASS "ixo", "Ixo"). Its picture is its background pixmap, so the server redraws
// it by itself whenever the window is mapped again or uncovered: no one has to answer exposures.
//
// With a compositor a window has a 32-bit visual and premultiplied pixels that blend with what
// lies below. Without one it has the default visual and a bounding shape of the pixels at least
// half as opaque as the most opaque one, drawn there at full colour.
//
// Main thread, except the movers, each on a thread of its own with a connection of its own.
class X11OverlaySprites final : public OverlaySprites {
public:
    // `displayName` empty: $DISPLAY. Nothing connects until the first use.
    explicit X11OverlaySprites(QByteArray displayName = {});
    // Ends every sprite and closes the connection.
    ~X11OverlaySprites() override;
    X11OverlaySprites(const X11OverlaySprites&) = delete;
    X11OverlaySprites& operator=(const X11OverlaySprites&) = delete;

    bool compositing() const override;
    Id create(QSizeF size) override;
    void destroy(Id sprite) override;
    void paint(Id sprite, const QImage& image, double opacity) override;
    void place(Id sprite, QPointF at, bool shown) override;
    std::optional<State> state(Id sprite) override;
    std::unique_ptr<Mover> mover() override;

private:
    struct Connection;
    struct Sprite;
    struct Shared;
    class XMover;
    // The open connection, opened on first use; null when no X server answers.
    Connection* connection() const;

    QByteArray name;
    mutable std::unique_ptr<Connection> open;
    mutable bool tried = false;
    std::unordered_map<Id, std::unique_ptr<Sprite>> sprites;
    std::shared_ptr<Shared> shared;
};

} // namespace ixo

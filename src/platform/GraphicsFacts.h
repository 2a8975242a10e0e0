#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

// What decides whether OpenGL on this display draws on a graphics card or on the processor,
// read without loading an OpenGL driver (a driver and LLVM take a few hundred milliseconds to
// load), and the one question that does load one, asked of a short-lived child process.
class GraphicsFacts {
public:
    virtual ~GraphicsFacts() = default;

    // The X server's offer of direct rendering: DRI3 or DRI2 (Mesa's drivers draw on a card
    // only through them) and NVIDIA's own GLX, which draws on its card without either.
    struct Server {
        bool dri3 = false;
        bool dri2 = false;
        bool vendorGlx = false;
    };
    // None when the server could not be asked (no X connection).
    virtual std::optional<Server> server() = 0;

    // The render nodes this user may open, each as "renderD128 i915" (the node and its kernel
    // driver, "?" when the driver is not known), sorted.
    virtual QStringList renderNodes() = 0;

    // What identifies the OpenGL libraries a context would load: each one's path, size and
    // time of change, so an upgrade of the drivers shows as a different text.
    virtual QString libraries() = 0;

    // Asks a child process for the renderer's name (GL_RENDERER); `answered` comes on the main
    // thread, with none when no context could be made or the child failed or hung.
    virtual void probeRenderer(std::function<void(std::optional<QString>)> answered) = 0;
};

// This desktop's facts, over Qt's own X connection (made after the application object). The
// probe runs `program` with `arguments`, which prints the renderer's name on its first line
// and exits 0, and gives it `timeoutSeconds` before killing it.
std::shared_ptr<GraphicsFacts> makeDesktopGraphicsFacts(QString program, QStringList arguments,
                                                        double timeoutSeconds = 10);

} // namespace ixo

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class GraphicsFacts;

// Which renderer the program's Qt Quick windows draw with, chosen before the first of them is
// made. Qt Quick's default renderer (OpenGL) is kept unless OpenGL itself draws on the processor
// (Mesa's llvmpipe): there each window's first frame waits seconds for its shaders, and the main
// thread with it. Asking OpenGL loads its driver and LLVM, a few hundred milliseconds, so the
// start-up asks only where the answer is not certain from cheap facts and not remembered from
// an earlier run for the same graphics; then a child process asks, off the start-up path.
class ViewRenderer {
public:
    enum class Views { openGL, software, unknown };

    // The environment's words on OpenGL: those that force Mesa's software drivers, and the
    // values of the others that change which driver loads (part of the remembered key).
    struct Environment {
        QString alwaysSoftware; // LIBGL_ALWAYS_SOFTWARE
        QString galliumDriver;  // GALLIUM_DRIVER
        QStringList others;     // "NAME=value" of the other variables that pick a driver
        static Environment current();
    };

    struct Decision {
        Views views = Views::unknown;
        QString reason; // why, for the log: a fixed sentence and the renderer's name
        QString key;    // what decides it, as remembered
    };

    // The decision from cheap facts and the remembered answer in `cacheFile`, loading no
    // OpenGL driver. `unknown` when only asking OpenGL can tell.
    static Decision decide(GraphicsFacts& facts, const Environment& environment,
                           const QString& cacheFile);

    // The answer remembered for `key`; none when the file is missing, unreadable, damaged, or
    // was written for other graphics.
    static std::optional<QString> remembered(const QString& cacheFile, const QString& key);
    static bool remember(const QString& cacheFile, const QString& key, const QString& renderer);

    struct Parts {
        std::shared_ptr<GraphicsFacts> facts;
        Environment environment;
        QString cacheFile;
        // Switches Qt Quick to its software renderer; called at most once, before any window.
        std::function<void()> softwareViews;
    };
    explicit ViewRenderer(Parts parts);
    ~ViewRenderer();

    // At start-up: decides, and where that leaves the answer unknown, starts the child's probe,
    // whose answer is remembered for the next start.
    void start();
    // Before each Qt Quick window: the renderer is fixed at the first. An answer still unknown
    // then means the software renderer for this run, which draws right everywhere.
    void beforeWindow();

    // What the windows draw with once settled (openGL or software); unknown before.
    Views chosen() const;

    // Held by the probe's answer too, which may come after the start-up's object is gone.
    struct State;

private:
    Parts parts;
    std::shared_ptr<State> state;
};

} // namespace ixo

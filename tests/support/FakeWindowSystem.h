#pragma once

#include "platform/WindowSystem.h"

#include <QObject>
#include <QWindow>

#include <map>
#include <vector>

namespace ixo::test {

// A desktop whose screens, pointer and compositor the test sets, and which records what is
// asked of each window: the last input region and bounding shape, how often each was
// written, raises (and their order), and who holds the keyboard.
class FakeWindowSystem final : public WindowSystem {
public:
    struct Shapes {
        std::optional<QRegion> input;
        // Unset until written; then none (the whole window) or a region.
        std::optional<std::optional<QRegion>> bounding;
        int inputWrites = 0;
        int boundingWrites = 0;
        int raises = 0;
    };

    QList<ScreenRecord> screens() const override { return screenList; }
    std::optional<QPointF> pointer() const override { return pointerAt; }
    bool compositing() const override { return composited; }

    void setInputRegion(QWindow& window, const QRegion& region) override {
        Shapes& shapes = of(window);
        shapes.input = region;
        ++shapes.inputWrites;
    }
    void setBoundingShape(QWindow& window, const std::optional<QRegion>& shape) override {
        Shapes& shapes = of(window);
        shapes.bounding = shape;
        ++shapes.boundingWrites;
    }
    void raise(QWindow& window) override {
        ++of(window).raises;
        raised << &window;
    }

    void takeFocus(QWindow& window) override {
        ++takes;
        // As the desktop does: the window the keyboard came from is remembered, unless it is
        // one we gave it to before (a rebuilt panel) or nobody's (it fell back to the root when
        // our window went); then the one remembered first stays.
        if (!previous || (focused && focused != &window && focused != taken)) previous = focused;
        focused = &window;
        taken = &window;
    }
    bool holdsFocus(const QWindow& window) const override { return focused == &window; }
    void giveFocusBack() override {
        ++givesBack;
        focused = previous.value_or(nullptr);
        previous.reset();
        taken = nullptr;
    }

    // The user clicks another window: the keyboard goes there (null: nobody's, the root).
    void focusOn(const QWindow* window) { focused = window; }

    // What was asked of `window` (a default record when nothing was).
    Shapes shapesOf(const QWindow* window) const {
        const auto found = windows.find(window);
        return found == windows.end() ? Shapes{} : found->second;
    }

    static ScreenRecord screen(const QString& name, const QRectF& geometry,
                               std::optional<QRectF> available = std::nullopt) {
        ScreenRecord made;
        made.name = name;
        made.geometry = geometry;
        made.available = available.value_or(geometry);
        return made;
    }

    QList<ScreenRecord> screenList;
    std::optional<QPointF> pointerAt;
    bool composited = true;
    // Who has the keyboard: a window of the test (one standing for another program's), or
    // null when nobody has it.
    const QWindow* focused = nullptr;
    int takes = 0;
    int givesBack = 0;
    // Every window raised, in order (a window that went may still be listed).
    QList<const QWindow*> raised;

private:
    Shapes& of(const QWindow& window) {
        const auto found = windows.find(&window);
        if (found != windows.end()) return found->second;
        // A window made later at the same address starts with a clean record.
        QObject::connect(&window, &QObject::destroyed, &lifetime, [this, key = &window] {
            windows.erase(key);
            if (focused == key) focused = nullptr;
        });
        return windows[&window];
    }

    QObject lifetime;
    std::map<const QWindow*, Shapes> windows;
    std::optional<const QWindow*> previous;
    const QWindow* taken = nullptr;
};

} // namespace ixo::test

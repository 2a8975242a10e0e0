#pragma once

#include "window/MainWindow.h"

#include <QStringList>

#include <memory>

namespace ixo::test {

// A main window that writes down what it was asked ("present", "hide") and keeps the parts
// it was made with, so a test can call the window's closures as its buttons would.
class RecordingMainWindow : public MainWindow {
public:
    explicit RecordingMainWindow(MainWindowParts parts, QStringList* calls)
        : parts(std::move(parts)), calls(calls) {}

    // "present", or "present for launch <time>" when another launch asked for it.
    void present(const LaunchActivation& launch = {}) override {
        *calls << (launch == LaunchActivation{}
                       ? QStringLiteral("present")
                       : QStringLiteral("present for launch %1").arg(launch.userTime));
        shown = true;
    }
    void hide() override {
        *calls << QStringLiteral("hide");
        shown = false;
    }
    bool isShown() const override { return shown; }
    // Set by the test: the user works in the window.
    bool isActive() const override { return shown && active; }

    MainWindowParts parts;
    bool active = false;

private:
    QStringList* calls;
    bool shown = false;
};

// A factory of recording windows: counts what it made, keeps the last one and shares one
// list of calls among them.
struct RecordingMainWindows {
    QStringList calls;
    int made = 0;
    RecordingMainWindow* last = nullptr;

    MainWindowFactory factory() {
        return [this](MainWindowParts parts) -> std::unique_ptr<MainWindow> {
            ++made;
            auto window = std::make_unique<RecordingMainWindow>(std::move(parts), &calls);
            last = window.get();
            return window;
        };
    }
};

} // namespace ixo::test

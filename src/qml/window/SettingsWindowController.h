#pragma once

#include "window/MainWindow.h"

#include <QObject>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace ixo {

// The main window: one Qt Quick window titled "Ixo" whose whole content is MainWindow.qml
// (the toolbar row, the main view, the settings sheet). Never smaller than 900 x 620; it opens
// at its stored frame, else at 1060 x 720 centred, and stores its frame when hidden. Closing it
// from the window manager only hides it, the settings sheet closed and the grants' poll
// stopped; present() shows the same window again on the page it showed. Main thread only.
class SettingsWindowController : public QObject, public MainWindow {
    Q_OBJECT
public:
    // Every service of `parts` must be given and outlive the controller.
    explicit SettingsWindowController(MainWindowParts parts, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void present() override;
    void hide() override;
    bool isShown() const override;
    bool isActive() const override;

    // For the views' tests: the window, its content, and why the content failed to load.
    QQuickWindow& window() const { return *view; }
    QQuickItem* content() const { return root.get(); }
    QString errors() const { return errorText; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void hidden();
    void saveFrame();
    void frameShown();

    MainWindowParts parts;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> view;
    std::unique_ptr<QQuickItem> root;
    // What the QML content binds to, made here from `parts`.
    std::vector<std::unique_ptr<QObject>> models;
    QString errorText;
    bool shownOnce = false;
    // When the QML started loading (first present) or present() was called (later ones):
    // the time to the next frame is logged.
    double presentStarted = -1;
    bool firstPresent = true;
    // Where the first present's time went, in seconds of Clock's monotonic time: the engine and
    // window made, the content's QML compiled, its items made, present() called, the window
    // exposed. Logged with the first frame, so a slow opening can be told apart.
    struct Stages {
        double made = -1;
        double compiled = -1;
        double created = -1;
        double presented = -1;
        double exposed = -1;
    } stages;
};

} // namespace ixo

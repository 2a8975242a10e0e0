#pragma once

#include "window/MainWindow.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace ixo {

class RootIncubator;

// The main window: one Qt Quick window titled "Ixo" whose whole content is MainWindow.qml
// (the toolbar row, the main view, the settings sheet). Never smaller than 900 x 620; it opens
// at its stored frame, else at 1060 x 720 centred, and stores its frame when hidden. Closing it
// from the window manager only hides it, the settings sheet closed and the grants' poll
// stopped; present() shows the same window again on the page it showed. Main thread only.
//
// The content never holds the main thread for long: its QML is compiled on the engine's loader
// thread, and its items are made a few ms at a time between events, together with the views
// its asynchronous loaders make at once (the sign-in view or the open page). The window shows
// only once all of that is whole: a present() before then is remembered and a hide() forgets
// it, so the user never sees an empty or half-made window.
class SettingsWindowController : public QObject, public MainWindow {
    Q_OBJECT
public:
    // MainWindow.qml of the UI module.
    static const QUrl contentUrl;

    // Every service of `parts` must be given and outlive the controller. `content` is the
    // window's view, a QML item taking the required properties of MainWindow.qml.
    explicit SettingsWindowController(MainWindowParts parts, QObject* parent = nullptr);
    SettingsWindowController(MainWindowParts parts, const QUrl& content, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void present(const LaunchActivation& launch = {}) override;
    void hide() override;
    // Also while a present() waits for the content: the window is on its way.
    bool isShown() const override;
    bool isActive() const override;

    // The content is whole and in the window (loaded() said so).
    bool isLoaded() const { return root && !incubating; }
    // Still compiling or making the content; false once it is whole or has failed (loadFailed(),
    // errors() says why).
    bool isLoading() const { return loading; }

    // For the views' tests: the window, its content (none until loaded), and why the content
    // failed to load.
    QQuickWindow& window() const { return *view; }
    QQuickItem* content() const { return isLoaded() ? root.get() : nullptr; }
    QString errors() const { return errorText; }

Q_SIGNALS:
    void loaded();
    void loadFailed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load(const QUrl& content);
    void compiled();
    void made();
    void incubateSlice();
    void finishLoading();
    void fail(const QString& why);
    void show();
    // Makes the platform window anew when another client destroyed it.
    void remakeIfDestroyed();
    // Gives the shown window the keyboard: on behalf of the launch that asked for it, when one
    // did, else as Qt asks.
    void activate();
    void hidden();
    void saveFrame();
    void frameShown();

    MainWindowParts parts;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> view;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<RootIncubator> incubator;
    std::unique_ptr<QQuickItem> root;
    bool loading = true;
    // The root item is made; the views it loads asynchronously are still being made.
    bool incubating = false;
    // The root item was told the rest of it is made ("contentMade"), which lets the settings
    // sheet be made.
    bool contentMade = false;
    // Slices run since the root item was made: a bound on waiting for its loaders.
    int slicesAfterRoot = 0;
    // present() was called while the content was loading, and no hide() since.
    bool presentWanted = false;
    // What the QML content binds to, made here from `parts`.
    std::vector<std::unique_ptr<QObject>> models;
    QString errorText;
    bool shownOnce = false;
    // The platform window is being made anew: its going is no hide.
    bool remaking = false;
    // Shown while hidden: the window is activated once its first frame is on screen.
    bool activateAfterFrame = false;
    // The window has been active since the show that mapped it: the window manager gave it the
    // focus on the map, and a window the user went to since keeps it.
    bool activeSinceMapped = false;
    // The launch the coming activation is for; empty: none.
    LaunchActivation launch;
    // When the QML started loading (first present) or present() was called (later ones):
    // the time to the next frame is logged.
    double presentStarted = -1;
    bool firstPresent = true;
    // Where the first present's time went, in seconds of Clock's monotonic time: the engine and
    // window made, the content's QML compiled (on the loader thread), its items made (between
    // events), the window shown (at present(), or when the content became whole after it), the
    // window exposed. Logged with the first frame, so a slow opening can be told apart.
    struct Stages {
        double made = -1;
        double compiled = -1;
        double created = -1;
        double shown = -1;
        double exposed = -1;
    } stages;
};

} // namespace ixo

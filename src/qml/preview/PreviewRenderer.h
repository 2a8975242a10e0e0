#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace ixo {

class Theme;

// Draws the application's real views into PNG files without showing anything: each picture is
// a Qt Quick window of its own on the offscreen platform (software renderer, one pixel per
// point), loaded from QML over the views' own models, left to settle and then grabbed. The
// views' time is a SteppedClock that the renderer owns for its whole life, with Qt Quick's
// animations on the same time: a wait of 1.1 s runs 66 frames at 60 a second at once, so the
// pictures never depend on how fast the computer is and no run waits in real time.
//
// Shared by the renderer modes; each says which views it draws and with what data. Main
// thread only, one at a time, after the application object and before the first Qt Quick
// window of the process.
class PreviewRenderer {
public:
    enum class Look { light, dark };

    // The notch of every island picture, in points.
    static constexpr QSizeF notch{185, 32};
    // How long a view settles before its picture is taken, and the frame rate of the wait.
    static constexpr double settleSeconds = 1.1;
    static constexpr double framesPerSecond = 60;

    // `folder`: where the pictures go (a file-system path); `print` shows a line to the user.
    PreviewRenderer(QString folder, std::function<void(const QString&)> print);
    ~PreviewRenderer();

    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Creates the folder and its missing parents. A folder that cannot be made is not
    // reported here: each picture then says it could not be written.
    void prepareFolder();
    const QString& folder() const { return outFolder; }
    QString pathOf(const QString& file) const;

    // The engine every picture is loaded in, the palette the views read as `Theme` (each
    // picture sets its scheme) and the views' time.
    QQmlEngine& engine();
    Theme& theme();
    // The scheme the palette shows from now on (each render() sets its own).
    void setLook(Look look);
    // An image the views show as "image://preview/" + name.
    void addImage(const QString& name, const QImage& image);

    struct Picture {
        // The file name in the folder, ending in ".png".
        QString file;
        // Points; a height of 0 or less takes the view's own implicit height.
        QSize size;
        // The root item's QML text; it imports what it uses (QtQuick, Ixo).
        QByteArray qml;
        QVariantMap properties;
        Look look = Look::light;
        // Applied after the settling wait, then `changeWait` seconds more before the picture.
        std::function<void()> change;
        double changeWait = 0;
    };
    // Loads the view, lets it settle, applies the change, grabs and writes the picture. False,
    // with "Couldn't write <file>: <reason>" printed, when no picture was written.
    bool render(const Picture& picture);
    // The picture of a window someone else made (it is shown offscreen for the purpose), in
    // `look`, after `seconds` of the views' time.
    bool renderWindow(QQuickWindow& window, const QString& file, Look look, double seconds);
    // Writes `image` as the file in the folder; false with the line printed.
    bool write(const QImage& image, const QString& file);
    // Reports a picture that could not be made at all.
    void fail(const QString& file, const QString& reason);
    // Moves the views' time on by `seconds`, frame by frame, rendering `window` now and then
    // as the screen would.
    void wait(double seconds, QQuickWindow* window = nullptr);

    // Pictures that could not be written so far.
    int failures() const { return failed; }

    // The QML of the island stage: the desktop backdrop, the island of the property `island`
    // (an IslandViewModel) over it, and `front` (QML of one more item) in front of both.
    static QByteArray islandStage(const QByteArray& front = {});

private:
    class Private;
    std::unique_ptr<Private> d;
    QString outFolder;
    std::function<void(const QString&)> print;
    int failed = 0;
};

} // namespace ixo

// Another application's window, made with Qt widgets, whose paints can be held up: once told
// "hold" on its standard input, each paint first says "painting WIDTH HEIGHT" on its standard
// output, with everything it drew before on the X server, and then waits for a line ("go")
// before it paints. A test can so resize the window while its program is in the middle of a
// paint, as a busy program is, and its picture for the old size reaches the screen after the
// resize. It paints one colour all over, #3366cc.
//
//   ixo_held_painter X Y WIDTH HEIGHT
//
// Prints "window ID" once its first contents are on the X server, then runs until it is ended
// or its standard input closes.
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <xcb/xcb.h>

namespace {

// Everything sent so far has reached the server and been carried out.
void sync() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

class Canvas : public QWidget {
public:
    bool held = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (held) {
            sync();
            std::printf("painting %d %d\n", width(), height());
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line)) std::exit(0);
        }
        QPainter(this).fillRect(rect(), QColor(0x33, 0x66, 0xcc));
        if (!announced) {
            announced = true;
            // After this paint has been put on the window.
            QTimer::singleShot(0, this, [this] {
                sync();
                std::printf("window %llu\n", static_cast<unsigned long long>(winId()));
                std::fflush(stdout);
            });
        }
    }

private:
    bool announced = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5 || QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT (on Qt's xcb platform)\n", argv[0]);
        return 2;
    }
    Canvas canvas;
    canvas.setWindowTitle(QStringLiteral("Held painter"));
    canvas.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                       std::atoi(argv[4]));
    canvas.show();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &canvas, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) QCoreApplication::quit();
        if (line == "hold") {
            canvas.held = true;
            canvas.update();
        }
    });
    return app.exec();
}

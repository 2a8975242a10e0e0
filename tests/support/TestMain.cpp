// Entry point of the unit-test binary: a Qt application on the offscreen platform, so
// tests can use the event loop, widgets and images without a display.
#include <QApplication>
#include <QStyleHints>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // A text field's cursor stays lit instead of blinking on a timer of its own, so pictures
    // of a focused field are the same on every run.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    return RUN_ALL_TESTS();
}

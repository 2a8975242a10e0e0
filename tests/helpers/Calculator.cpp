// A tiny calculator for the routines self-test's capture checks (RoutineCaptureOnAtspi): a
// display and a keypad of push buttons named by their digits, which a desktop entry of the
// Calculator category makes the desktop's calculator. Adds what is typed or pressed to its
// display; ends with its window or on SIGTERM.
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Calculator"));
    auto* layout = new QVBoxLayout(&window);
    auto* display = new QLineEdit(&window);
    display->setAccessibleName(QStringLiteral("Result"));
    layout->addWidget(display);
    auto* keypad = new QGridLayout;
    layout->addLayout(keypad);
    const QStringList keys{"7", "8", "9", "4", "5", "6", "1", "2", "3", "0", "+", "="};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        auto* button = new QPushButton(keys[i], &window);
        button->setMinimumSize(56, 40);
        // The keyboard stays with the display, as a calculator's does.
        button->setFocusPolicy(Qt::NoFocus);
        QObject::connect(button, &QPushButton::clicked, display,
                         [display, key = keys[i]] { display->insert(key); });
        keypad->addWidget(button, int(i / 3), int(i % 3));
    }
    window.resize(260, 320);
    window.show();
    display->setFocus();
    return app.exec();
}

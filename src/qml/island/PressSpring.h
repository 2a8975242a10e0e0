#pragma once

#include "overlay/DisplayLink.h"
#include "overlay/SpringValue.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace ixo {

// A button's scale while it is pressed, on a spring of the animation model:
// `PressSpring { pressed: area.pressed; pressedScale: 0.95; response: 0.2; damping: 0.6 }`,
// then `scale: spring.value`. Runs on Clock's frames only while it moves.
class PressSpring : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY pressedChanged)
    Q_PROPERTY(double pressedScale MEMBER pressedScale NOTIFY pressedChanged)
    Q_PROPERTY(double response MEMBER response NOTIFY pressedChanged)
    Q_PROPERTY(double damping MEMBER damping NOTIFY pressedChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit PressSpring(QObject* parent = nullptr);

    bool pressed() const { return isPressed; }
    void setPressed(bool pressed);
    double value() const;

Q_SIGNALS:
    void pressedChanged();
    void valueChanged();

private:
    bool isPressed = false;
    double pressedScale = 0.95;
    double response = 0.2;
    double damping = 0.6;
    SpringValue spring{1};
    double now = 0;
    DisplayLink link;
};

} // namespace ixo

#pragma once

#include <QQmlIncubator>
#include <QStringList>

#include <functional>

namespace ixo {

// Makes a view's root object between frames (asynchronous incubation) and hands it on when it
// is whole, or the errors, one per line, when it could not be made. Whoever is handed the
// object owns it. Main thread only.
class RootIncubator : public QQmlIncubator {
public:
    RootIncubator(std::function<void(QObject*)> made, std::function<void(const QString&)> failed)
        : QQmlIncubator(QQmlIncubator::Asynchronous), made(std::move(made)),
          failed(std::move(failed)) {}

protected:
    void statusChanged(Status status) override {
        if (status == Ready) {
            made(object());
        } else if (status == Error) {
            QStringList lines;
            for (const QQmlError& error : errors())
                lines << error.toString();
            failed(lines.join(QLatin1Char('\n')));
        }
    }

private:
    std::function<void(QObject*)> made;
    std::function<void(const QString&)> failed;
};

} // namespace ixo

#pragma once

#include "selftest/CheckPrinter.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace ixo {

class ScreenGrabber;
class Worker;

// "--capture-screen <path>": one PNG of the primary monitor as the display shows it, the
// program's own windows included. The pixels are the primary monitor's part of a grab of the
// root window, taken on a worker thread.
namespace ScreenSnapshot {

// Writes `image` as a PNG file at `path`, replacing the file only once the whole picture is
// written. Answers why it could not, or nothing when it did.
std::optional<QString> writePng(const QImage& image, const QString& path);

// Saves one shot at `path` and prints what happened: "Saved <path>"; "Screen capture failed:
// <reason>" when there is no display or the grab fails; "Couldn't write <path>: <reason>".
// Answers whether the file was saved.
QCoro::Task<bool> save(std::shared_ptr<ScreenGrabber> grabber, Worker& worker, QString path,
                       CheckPrinter::Print print = {});

// The mode: a grabber of this display's contents and a worker of its own, one shot.
QCoro::Task<bool> runMode(QString path);

} // namespace ScreenSnapshot
} // namespace ixo

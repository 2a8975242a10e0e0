#include "selftest/ScreenSnapshot.h"

#include "base/FileIO.h"
#include "base/Worker.h"
#include "platform/ScreenGrabber.h"
#include "platform/X11ScreenGrabber.h"

#include <exception>
#include <functional>
#include <stdexcept>

namespace ixo::ScreenSnapshot {

std::optional<QString> writePng(const QImage& image, const QString& path) {
    if (image.isNull()) return QStringLiteral("there is no picture");
    // The screen is the user's: private, like the rest of what the program keeps of it.
    const FileIO::WriteResult written =
        FileIO::writeImageAtomically(path, image, "png", FileIO::PrivateFile);
    if (!written) return written.reason;
    return std::nullopt;
}

QCoro::Task<bool> save(std::shared_ptr<ScreenGrabber> grabber, Worker& worker, QString path,
                       CheckPrinter::Print print) {
    if (!print) print = &CheckPrinter::printLine;
    const std::optional<ScreenGrabber::Screen> screen =
        grabber ? grabber->primaryScreen() : std::nullopt;
    if (!screen) {
        print(QStringLiteral("Screen capture failed: there is no display to capture"));
        co_return false;
    }
    const QRect area = screen->toNative(screen->geometry).toAlignedRect();
    QImage image;
    try {
        // Named: GCC 12 destroys temporaries of a co_await expression twice.
        std::function<QImage()> job = [grabber, area] { return grabber->grab(area); };
        image = co_await worker.run<QImage>(job);
    } catch (const std::exception& failure) {
        print(QStringLiteral("Screen capture failed: ") + QString::fromUtf8(failure.what()));
        co_return false;
    }
    if (const std::optional<QString> reason = writePng(image, path)) {
        print(QStringLiteral("Couldn't write ") + path + QStringLiteral(": ") + *reason);
        co_return false;
    }
    print(QStringLiteral("Saved ") + path);
    co_return true;
}

QCoro::Task<bool> runMode(QString path) {
    // The screen as the server holds it: our own windows in it, as a person would see them.
    // Every argument named, of the parameter's own type: GCC 12 destroys temporaries made for a
    // coroutine's arguments twice.
    std::shared_ptr<ScreenGrabber> grabber = std::make_shared<X11ScreenGrabber>(
        QByteArray(), X11ScreenGrabber::Transfer::sharedMemory, X11ScreenGrabber::View::contents);
    Worker worker(QStringLiteral("ixo.snapshot"));
    CheckPrinter::Print print = &CheckPrinter::printLine;
    const bool saved = co_await save(grabber, worker, path, print);
    co_return saved;
}

} // namespace ixo::ScreenSnapshot

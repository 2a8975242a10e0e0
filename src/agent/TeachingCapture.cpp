#include "agent/TeachingCapture.h"

#include "agent/ScreenCapture.h"

namespace ixo {

namespace {

QCoro::Task<std::optional<WorkflowRecorder::Screenshot>>
shoot(std::shared_ptr<ScreenCapture> capture) {
    ScreenCapture::Image image;
    bool taken = false;
    try {
        image = co_await capture->captureImage(ScreenCapture::defaultWidth);
        taken = true;
    } catch (...) {
        taken = false;
    }
    if (!taken || image.image.isNull()) co_return std::nullopt;
    WorkflowRecorder::Screenshot shot;
    shot.image = std::move(image.image);
    shot.bounds = image.bounds;
    shot.scale = image.scale;
    co_return shot;
}

} // namespace

WorkflowRecorder::Capture teachingCapture(std::shared_ptr<ScreenCapture> capture) {
    if (!capture) return {};
    return [capture] { return shoot(capture); };
}

} // namespace ixo

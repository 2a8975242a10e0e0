#pragma once

#include "knowledge/WorkflowRecorder.h"

#include <QCoroTask>
#include <QImage>

#include <optional>

namespace ixo::test {

// A screenshot for the recorder that is `image` as it stands, its bounds at the origin.
inline QCoro::Task<std::optional<WorkflowRecorder::Screenshot>> stubShot(QImage image) {
    WorkflowRecorder::Screenshot shot;
    shot.bounds = QRectF(QPointF(0, 0), QSizeF(image.size()));
    shot.image = std::move(image);
    co_return shot;
}

} // namespace ixo::test

#pragma once

#include "knowledge/WorkflowRecorder.h"

#include <memory>

namespace ixo {

class ScreenCapture;

// The teaching recorder's screenshots: the screen at ScreenCapture::defaultWidth, unencoded,
// grabbed on the capture's worker; nothing when the capture fails. None without a capture.
WorkflowRecorder::Capture teachingCapture(std::shared_ptr<ScreenCapture> capture);

} // namespace ixo

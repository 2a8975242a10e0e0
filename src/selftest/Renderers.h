#pragma once

#include <QString>

#include <functional>

namespace ixo::Modes {

// The modes that draw the application's views into pictures. The views are Qt Quick, which
// the core does not link, so the program's entry point hands the UI library's renderers in;
// a build without them has no such modes. Each takes the output folder and answers whether
// every picture was written.
struct Renderers {
    std::function<bool(const QString& folder)> previews;
    std::function<bool(const QString& folder)> onboarding;
};

} // namespace ixo::Modes

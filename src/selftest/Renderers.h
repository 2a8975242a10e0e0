#pragma once

#include <QString>

#include <functional>

namespace ixo {
struct RoutinePattern;
}

namespace ixo::Modes {

// What the modes take from the UI libraries, which the core does not link; the program's entry
// point hands them in. The renderers draw the application's views into pictures (a build
// without them has no such modes): each takes the output folder and answers whether every
// picture was written.
struct Renderers {
    std::function<bool(const QString& folder)> previews;
    std::function<bool(const QString& folder)> onboarding;
    // The words the Workflows page gives a watched routine, which the routines self-test
    // prints as users read them.
    std::function<QString(const RoutinePattern&)> routineProgress;
};

} // namespace ixo::Modes

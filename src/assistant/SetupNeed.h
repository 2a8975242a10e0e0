#pragma once

namespace ixo {

// What must be set up before a conversation can start or a task can go on; the
// application opens the matching page.
enum class SetupNeed {
    // Nobody is signed in, or the sign-in was refused.
    signIn,
    // A permission is missing: the microphone when a conversation starts, accessibility
    // when a task must click or type, screen capture when a screenshot is refused.
    permissions,
};

} // namespace ixo

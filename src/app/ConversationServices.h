#pragma once

#include "assistant/Conversation.h"

namespace ixo {

class AppState;
class ScriptConsent;
class Services;

// What the conversation controller takes from the composition root: the desktop's services,
// the stores and the program's own computer agent. The application delegate adds what belongs
// to its own conversation (live sockets with a warm spare, the takeover watcher, direct voice,
// the agents' dividers); the reliability self-test starts the same controller on scripted
// transports. `root` and `state` must outlive the controller.
Conversation::Services conversationServices(Services& root, AppState& state);

// While the shell-script consent's notification is on screen, `state` counts it as a question
// the conversation waits on. The consent holds the state weakly; the delegate takes the hook
// back before it goes.
void showConsentIn(ScriptConsent& consent, AppState& state);

} // namespace ixo

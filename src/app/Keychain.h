#pragma once

namespace ixo::Keychain {

// The process-wide switch that leaves the keychain untouched: the view renderers and most
// self-tests set it before anything reads the session, so they never prompt for or change
// the user's stored secrets.
void setDisabled(bool disabled);
bool disabled();

} // namespace ixo::Keychain

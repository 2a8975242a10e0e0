#include "app/Keychain.h"

#include <atomic>

namespace ixo::Keychain {

namespace {
std::atomic<bool> off{false};
}

void setDisabled(bool disabled) { off = disabled; }
bool disabled() { return off; }

} // namespace ixo::Keychain

#pragma once

#include <QByteArray>

namespace ixo::test {

// The private half of the tests' release key (an Ed25519 seed). Only a test build trusts its
// public half (IXO_TRUST_TEST_RELEASE_KEY in the top CMakeLists.txt); the update self-test's
// releases are signed with it.
inline QByteArray testReleasePrivateKey() {
    return QByteArray::fromBase64("YjcOV8WywKilVAiVDWSv9J0AhdKjeUU/6cb1S2Q9aIA=");
}

} // namespace ixo::test

#pragma once

#include "account/IxoService.h"
#include "support/FakeBackend.h"
#include "support/Sandboxes.h"

namespace ixo::test {

// Every service address pointing at `backend` on loopback: the backend under "backend/",
// the account service under "auth/v1/" and "rest/v1/".
inline ServiceAddresses loopbackServices(const FakeBackend& backend) {
    ServiceAddresses addresses;
    addresses.server = backend.url(QStringLiteral("backend/"));
    addresses.auth = backend.url(QStringLiteral("auth/v1/"));
    addresses.rest = backend.url(QStringLiteral("rest/v1/"));
    addresses.site = QUrl(QStringLiteral("https://ixo.example/"));
    addresses.publishableKey = QStringLiteral("test-publishable-key");
    return addresses;
}

} // namespace ixo::test

#pragma once

#include "account/IxoService.h"
#include "support/FakeBackend.h"

#include <QDir>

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

// Whether this process runs inside tests/support/with-secret-service, whose private bus and
// keyring are the only ones a test may write to.
inline bool inSecretServiceSandbox() {
    const QString sandbox = qEnvironmentVariable("IXO_SECRET_SERVICE_SANDBOX");
    return !sandbox.isEmpty() && QDir::homePath().startsWith(sandbox);
}

} // namespace ixo::test

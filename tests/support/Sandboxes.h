#pragma once

#include <QDir>
#include <QString>

// The launchers in tests/support give a test a private bus, keyring or desktop and set the
// HOME inside their sandbox; outside one, a test must not touch what it would change.
namespace ixo::test {

// Whether this process runs inside tests/support/with-secret-service, whose private bus and
// keyring are the only ones a test may write to.
inline bool inSecretServiceSandbox() {
    const QString sandbox = qEnvironmentVariable("IXO_SECRET_SERVICE_SANDBOX");
    return !sandbox.isEmpty() && QDir::homePath().startsWith(sandbox);
}

// Why a test that launches Ixo itself can't run here, for its skip: it needs the private bus
// and keyring of tests/support/with-secret-service and the X server of tests/support/with-xvfb.
// None when both are there.
inline const char* launchSandboxMissing() {
    if (!inSecretServiceSandbox()) return "needs tests/support/with-secret-service";
    if (qEnvironmentVariableIsEmpty("IXO_XVFB_DISPLAY")) return "needs tests/support/with-xvfb";
    return nullptr;
}

// Whether this process runs inside tests/support/with-atspi, whose accessibility bus and
// desktop are the only ones a test may drive.
inline bool inAtspiSandbox() {
    const QString sandbox = qEnvironmentVariable("IXO_ATSPI_SANDBOX");
    return !sandbox.isEmpty() && QDir::homePath().startsWith(sandbox);
}

} // namespace ixo::test

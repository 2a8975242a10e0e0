#pragma once

#include "account/AuthSession.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace ixo {
class Keychain;
}

namespace ixo::test {

class FakeBackend;

// What a copy of the real binary started by a test needs to come up signed in against the
// fake backend: the session in the keyring and a settings file pointing at the backend.

// A session as a sign-in leaves it: good for an hour from now, for "user-1" (ada@example.com).
AuthSession sessionForAnHour(const QString& accessToken, const QString& refreshToken);

// Stores `session` as the account keeps it: its JSON under the account's keyring item.
::testing::AssertionResult storeSession(Keychain& keychain, const AuthSession& session);

// Writes the settings file `settingsFile` (its folder made when missing): "ixoServer" at
// `server` (the backend's root, or a route of it such as "backend/"), "ixoAuth" and "ixoRest"
// at the backend's account routes, then every key of `extra`; synced, and a failure to write
// named in the result.
::testing::AssertionResult writeBackendSettings(const QString& settingsFile,
                                                const FakeBackend& backend, const QUrl& server,
                                                const QVariantMap& extra = {});

// "onboarded" and no wake word: a copy that starts past the welcome tour and does not listen.
QVariantMap onboardedWithoutWakeWord();

} // namespace ixo::test

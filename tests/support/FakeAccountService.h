#pragma once

#include "support/FakeBackend.h"

#include <QString>

#include <gtest/gtest.h>

namespace ixo::test {

// What a new account meets on a FakeBackend: the account service's sign-up (which signs in at
// once), token refresh and sign-out under "auth/v1/", and the backend's "v1/responses" and
// voice relay socket "v1/live/sessions" below `server` (the backend's root, or "backend/" as
// loopbackServices() mounts it). Only the access token issued last opens the Responses route
// and the socket. Each route can be scripted to fail the way a broken backend would.
//
// The Responses route answers the text "ok" and, in "service_tier", the tier that served the
// request: "priority" when it asked for "priority", "ultrafast" when it asked for "ultrafast"
// with the model gpt-6.1-sol ("priority" with another model), and `unaskedTier` when it asked
// for none.
class FakeAccountService {
public:
    enum class Responses {
        Answer,      // the text and the tier
        ErrorObject, // 200 with {"error": {"message": "The model is overloaded"}}
        NotJson,     // 200 with an HTML page
        Bare,        // 200 with an empty object: no output, no tier
        Never,       // no answer at all
    };

    struct Script {
        bool refuseSignUp = false; // 422 "user_already_exists"
        Responses responses = Responses::Answer;
        QString text = QStringLiteral("ok");
        QString unaskedTier = QStringLiteral("default");
        bool sameTokenOnRefresh = false;
        bool refuseIssuedSocket = false; // 403 for the issued token too
        // A refused socket's connection stays open after the reply, as a keep-alive server
        // leaves it.
        bool keepRefusedSocketsAlive = false;
    };

    explicit FakeAccountService(FakeBackend& backend, const QString& server = {});

    // The access token issued last; empty before the sign-up and after the sign-out.
    const QString& accessToken() const { return access; }

    // The settings file of a child process that should use this service: the backend's and
    // the account service's addresses and the client key.
    ::testing::AssertionResult writeOverrides(const QString& settingsFile) const;

    Script script;

private:
    FakeBackend::Reply signUp(const FakeBackend::Request& request);
    FakeBackend::Reply refresh(const FakeBackend::Request& request);
    FakeBackend::Reply sessionReply() const;
    FakeBackend::Reply logOut(const FakeBackend::Request& request);
    FakeBackend::Reply respond(const FakeBackend::Request& request) const;
    bool bearsAccessToken(const FakeBackend::Request& request) const;

    FakeBackend& backend;
    QString server;
    QString access;
    QString refreshToken;
    QString email;
    int issued = 0;
};

} // namespace ixo::test

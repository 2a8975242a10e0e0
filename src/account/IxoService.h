#pragma once

#include <QSettings>
#include <QString>
#include <QUrl>

namespace ixo {

// The addresses of the services Ixo talks to. Built-in values come from the build
// configuration; the user defaults may override each (keys "ixoServer", "ixoAuth",
// "ixoRest", "ixoSite" and "ixoAuthKey"). An override must be https, or plain http for a
// loopback host only (a local development backend); anything else is refused, logged, and
// the built-in address used, so a stray setting can never send tokens over the network in
// the clear.
struct ServiceAddresses {
    QUrl server;            // the backend; every path below it is appended
    QUrl auth;              // the account service's authentication API, ends in "/auth/v1/"
    QUrl rest;              // the account service's REST API, ends in "/rest/v1/"
    QUrl site;              // the product's web site
    QString publishableKey; // the account service's client key, sent as "apikey"

    static ServiceAddresses builtIn();
    // The built-in addresses with the valid overrides of `defaults` applied.
    static ServiceAddresses fromDefaults(const QSettings& defaults);
};

namespace IxoService {

// The addresses in use, read from the user defaults on first use.
const ServiceAddresses& current();
// Replaces the addresses for the rest of the process (tests, self-tests).
void use(const ServiceAddresses& addresses);

QUrl server();
QUrl auth();
QUrl rest();
QUrl site();
QString publishableKey();

// The backend address of `path` ("v1/responses").
QUrl endpoint(const QString& path);
// The WebSocket address of a backend path: "ws" for an http backend, "wss" otherwise.
QUrl socket(const QString& path);
// The side channel of a live session.
QUrl attach(const QString& sessionId);

// True for an address Ixo may send credentials to: https, or http to a loopback host.
bool isSafeServiceAddress(const QUrl& url);

} // namespace IxoService
} // namespace ixo

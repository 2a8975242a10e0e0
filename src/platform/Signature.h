#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ixo::Signature {

// Ed25519 over OpenSSL: raw 32-byte keys and 64-byte signatures.
constexpr int publicKeySize = 32;
constexpr int privateKeySize = 32;
constexpr int signatureSize = 64;

// Whether `signature` is `publicKey`'s over `message`. False for a key or a signature of the
// wrong size, never an exception.
bool verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// A new private key (its 32-byte seed), and its public key. For the tools and tests that make
// releases; the program itself only verifies.
QByteArray newPrivateKey();
std::optional<QByteArray> publicKeyOf(QByteArrayView privateKey);
// `privateKey`'s signature over `message`; none for a key of the wrong size.
std::optional<QByteArray> sign(QByteArrayView privateKey, QByteArrayView message);

} // namespace ixo::Signature

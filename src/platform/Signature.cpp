#include "platform/Signature.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace ixo::Signature {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

const unsigned char* bytes(QByteArrayView data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

Key privateKey(QByteArrayView seed) {
    if (seed.size() != privateKeySize) return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed),
                                            std::size_t(seed.size())));
}

} // namespace

bool verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature) {
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize) return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey),
                                              std::size_t(publicKey.size())));
    const Context context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytes(signature), std::size_t(signature.size()),
                            bytes(message), std::size_t(message.size())) == 1;
}

QByteArray newPrivateKey() {
    QByteArray seed(privateKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), privateKeySize) != 1) return {};
    return seed;
}

std::optional<QByteArray> publicKeyOf(QByteArrayView seed) {
    const Key key = privateKey(seed);
    if (!key) return std::nullopt;
    QByteArray out(publicKeySize, '\0');
    std::size_t size = std::size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()),
                                    &size) != 1 ||
        size != std::size_t(publicKeySize))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> sign(QByteArrayView seed, QByteArrayView message) {
    const Key key = privateKey(seed);
    const Context context(EVP_MD_CTX_new());
    if (!key || !context) return std::nullopt;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    QByteArray out(signatureSize, '\0');
    std::size_t size = std::size_t(out.size());
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size,
                       bytes(message), std::size_t(message.size())) != 1 ||
        size != std::size_t(signatureSize))
        return std::nullopt;
    return out;
}

} // namespace ixo::Signature

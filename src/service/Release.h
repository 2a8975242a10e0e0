#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace ixo {

// One release as the update feed describes it, read strictly: the four required fields must be
// there with their JSON types ("build" a number, never a string); the optional ones may be
// absent or null. Unknown keys are ignored. Every text has a bound, checked as it is read and
// before anything else is done with it (it is logged, shown, compared and signed): a feed with a
// longer one, or a version that is not dotted numbers, is refused whole.
struct Release {
    // "1.4.2", "2.0-beta.1": at most this many characters.
    static constexpr qsizetype maxVersionLength = 64;
    static constexpr qsizetype maxUrlLength = 2048;
    // A SHA-256 in hexadecimal is 64 digits.
    static constexpr qsizetype maxSha256Length = 64;
    static constexpr qsizetype maxNotesLength = 20000;
    // A C library's version, "2.36".
    static constexpr qsizetype maxSystemLength = 64;
    // Base64 of a 64-byte Ed25519 signature is 88 characters.
    static constexpr qsizetype maxSignatureLength = 256;

    QString version;
    std::int64_t build = 0;
    QString url;
    // The archive's SHA-256 in hexadecimal, compared without regard to case.
    QString sha256;
    std::optional<std::int64_t> size;
    std::optional<QString> notes;
    std::optional<QString> minimumSystem;
    // Base64 of the release key's Ed25519 signature over signedText().
    std::optional<QString> signature;

    // The release, or why the body isn't one.
    static std::variant<Release, QString> read(const QByteArray& body);
    static std::variant<Release, QString> fromJson(const QJsonObject& object);
    // The same keys; empty optional fields are left out.
    QJsonObject toJson() const;

    // What the release key signs: the build, the version and the digest in lower case, each on
    // its own line after the format's name.
    static QByteArray signedText(std::int64_t build, const QString& version, const QString& sha256);
    QByteArray signedText() const { return signedText(build, version, sha256); }

    bool operator==(const Release&) const = default;
};

} // namespace ixo

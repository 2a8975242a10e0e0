#include "service/UpdatePackage.h"

#include "base/Json.h"
#include "platform/Signature.h"
#include "platform/TarArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ixo::UpdatePackage {

namespace {

const QString unsignedCopy =
    QStringLiteral("This copy of Ixo isn't signed, so it can't check an update.");
const QString mismatch =
    QStringLiteral("The download doesn't match the release, so Ixo didn't install it.");
const QString notUnpacked = QStringLiteral("The update couldn't be unpacked.");
const QString notIxo = QStringLiteral("The download isn't Ixo.");
const QString otherBuild = QStringLiteral("The download isn't the build the update promised.");
const QString changed = QStringLiteral("The update changed after it was checked, so Ixo didn't "
                                       "install it.");

QString withReason(const QString& text, const QString& reason) {
    return text + QLatin1Char('\t') + reason;
}

QString notSigned(const QString& reason) {
    return QStringLiteral("The update isn't signed by Ixo's developer (") + reason +
           QStringLiteral("), so Ixo didn't install it.");
}

std::optional<QByteArray> sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result();
}

// Why the signature doesn't prove the release, or none when it does.
std::optional<QString> signatureProblem(const Release& release, QByteArrayView key) {
    if (!release.signature) return QStringLiteral("no signature");
    const auto decoded = QByteArray::fromBase64Encoding(release.signature->toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || release.signature->isEmpty()) return QStringLiteral("not base64");
    if (decoded.decoded.size() != Signature::signatureSize)
        return QStringLiteral("not %1 bytes").arg(Signature::signatureSize);
    if (!Signature::verify(key, release.signedText(), decoded.decoded))
        return QStringLiteral("another key or another release");
    return std::nullopt;
}

QMap<QString, QByteArray> digestsIn(const QString& folder) {
    QMap<QString, QByteArray> digests;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    const QDir root(folder);
    while (files.hasNext()) {
        const QString path = files.next();
        digests.insert(root.relativeFilePath(path), sha256Of(path).value_or(QByteArray()));
    }
    return digests;
}

} // namespace

QString keyId(QByteArrayView publicKey) {
    return QString::fromLatin1(
        QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).toHex().left(16));
}

QString userText(const QString& failure) {
    return failure.section(QLatin1Char('\t'), 0, 0);
}

std::variant<Unpacked, QString> verifyAndUnpack(const QString& archive, const Release& release,
                                                const QString& workFolder, const Trust& trust) {
    if (trust.publicKey.size() != Signature::publicKeySize) return unsignedCopy;
    if (const std::optional<QString> problem = signatureProblem(release, trust.publicKey))
        return notSigned(*problem);
    const std::optional<QByteArray> digest = sha256Of(archive);
    if (!digest) return withReason(mismatch, QStringLiteral("can't read the archive"));
    if (QString::fromLatin1(digest->toHex()) != release.sha256.toLower()) return mismatch;

    const QString unpacked = workFolder + QLatin1Char('/') + QString::number(release.build);
    QDir(unpacked).removeRecursively();
    if (const std::optional<QString> problem = TarArchive::unpack(archive, unpacked))
        return withReason(notUnpacked, *problem);
    const auto fail = [&](const QString& text, const QString& reason) {
        QDir(unpacked).removeRecursively();
        return withReason(text, reason);
    };
    const QString program = unpacked + QStringLiteral("/Ixo");
    const QStringList top = QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden | QDir::System);
    if (top != QStringList{QStringLiteral("Ixo")} ||
        !QFileInfo(program + QStringLiteral("/bin/ixo")).isFile())
        return fail(notUnpacked, QStringLiteral("no Ixo/bin/ixo at the top"));

    QFile info(program + QStringLiteral("/build-info.json"));
    if (!info.open(QIODevice::ReadOnly)) return fail(notIxo, QStringLiteral("no build-info.json"));
    const std::optional<QJsonObject> object = Json::parseObject(info.read(64 * 1024));
    const std::optional<QString> identifier =
        object ? Json::string(*object, QStringLiteral("identifier")) : std::nullopt;
    if (!identifier || trust.identifier.isEmpty() || *identifier != trust.identifier)
        return fail(notIxo, QStringLiteral("another identifier"));
    const std::optional<std::int64_t> build = Json::integer(*object, QStringLiteral("build"));
    if (!build || *build != release.build)
        return fail(otherBuild, QStringLiteral("build %1").arg(build.value_or(-1)));
    return Unpacked{program, digestsIn(program)};
}

std::optional<QString> recheck(const Unpacked& unpacked) {
    if (digestsIn(unpacked.folder) != unpacked.digests) return changed;
    return std::nullopt;
}

} // namespace ixo::UpdatePackage

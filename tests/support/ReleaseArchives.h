#pragma once

#include "platform/Signature.h"
#include "platform/TarArchive.h"
#include "service/Release.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>

namespace ixo::test {

// Release archives made and signed the way the release tools do, with a test key of their own
// (the release key never enters the repository).
struct ReleaseArchives {
    QByteArray privateKey = Signature::newPrivateKey();
    QByteArray publicKey() const { return Signature::publicKeyOf(privateKey).value(); }

    static QByteArray buildInfo(std::int64_t build, const QString& identifier,
                                const QString& version = QStringLiteral("2.0")) {
        return QJsonDocument(QJsonObject{{QStringLiteral("identifier"), identifier},
                                         {QStringLiteral("version"), version},
                                         {QStringLiteral("build"), qint64(build)}})
            .toJson();
    }

    // The folder "Ixo/" of a release: bin/ixo holding `program`, the desktop entry and
    // build-info.json naming `identifier` and `build`.
    static QList<TarArchive::Entry> program(std::int64_t build, const QString& identifier,
                                            const QByteArray& binary = "#!/bin/sh\n") {
        using Kind = TarArchive::Entry::Kind;
        return {{QStringLiteral("Ixo/"), Kind::folder, 0755, {}, {}},
                {QStringLiteral("Ixo/bin/ixo"), Kind::file, 0755, binary, {}},
                {QStringLiteral("Ixo/share/applications/ixo.desktop"),
                 Kind::file,
                 0644,
                 "[Desktop Entry]\nType=Application\nName=Ixo\nExec=ixo %u\nIcon=ixo\n",
                 {}},
                {QStringLiteral("Ixo/build-info.json"),
                 Kind::file,
                 0644,
                 buildInfo(build, identifier),
                 {}}};
    }

    // The bytes of a .tar.xz holding `entries`.
    static QByteArray archive(const QList<TarArchive::Entry>& entries) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.tar.xz"));
        if (TarArchive::write(path, entries)) return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    static QString sha256(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // The release of `bytes` at `url`, signed over its build, version and digest.
    Release release(const QByteArray& bytes, std::int64_t build, const QString& url,
                    const QString& version = QStringLiteral("2.0")) const {
        Release r;
        r.version = version;
        r.build = build;
        r.url = url;
        r.sha256 = sha256(bytes);
        sign(r);
        return r;
    }

    // Signs `r` as it now stands.
    void sign(Release& r) const {
        r.signature =
            QString::fromLatin1(Signature::sign(privateKey, r.signedText()).value().toBase64());
    }
};

} // namespace ixo::test

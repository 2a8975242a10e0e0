#pragma once

#include "service/Release.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace ixo::UpdatePackage {

// The identity the running copy checks a download against: the release key built into it and
// the program's identifier, which the download's build-info.json must name.
struct Trust {
    QByteArray publicKey;
    QString identifier;
};

// The key's short id (the first 16 hex digits of its SHA-256): what the program shows as the
// signer of its releases.
QString keyId(QByteArrayView publicKey);

// A download checked and unpacked: the program's folder, and each file's SHA-256 as it was
// when checked (relative path to digest).
struct Unpacked {
    QString folder;
    QMap<QString, QByteArray> digests;
};

// Checks the archive at `archive` against `release` and `trust`, and only then unpacks it into
// `workFolder`/<build>. In order: a key is built in; the release's signature is the key's over
// its build, version and digest; the archive's SHA-256 is that digest; the archive unpacks
// safely and holds the folder "Ixo" with "bin/ixo"; its build-info.json names the identifier
// and the promised build. The message of the first check that fails, as the user reads it, with
// the reason for the log after a tab; nothing is left in `workFolder`/<build> then. Off the
// main thread.
std::variant<Unpacked, QString> verifyAndUnpack(const QString& archive, const Release& release,
                                                const QString& workFolder, const Trust& trust);

// Whether every file is still as it was checked (the folder can wait for hours in a place the
// user can write): none when it is, else the message.
std::optional<QString> recheck(const Unpacked& unpacked);

// The message of a failure without the log's reason.
QString userText(const QString& failure);

} // namespace ixo::UpdatePackage

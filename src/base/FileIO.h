#pragma once

#include "base/Json.h"

#include <QByteArray>
#include <QFileDevice>
#include <QJsonObject>
#include <QString>

#include <optional>

class QSaveFile;

namespace ixo::FileIO {

// Modes for files we write. Private data (logs, recordings, activity, memory) is 0600 in
// 0700 folders; the rest is 0644.
inline constexpr QFileDevice::Permissions PrivateFile{QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner};
inline constexpr QFileDevice::Permissions SharedFile{
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther};

// Whether a write worked and, if not, why (a sentence naming the path, for the log and for
// the user). A failed write is never reported as success.
struct WriteResult {
    bool ok = false;
    QString error;

    explicit operator bool() const { return ok; }
    static WriteResult success() { return {true, {}}; }
    static WriteResult failure(QString error) { return {false, std::move(error)}; }
};

// Replaces `path` with `data` as a whole: readers see the old file or the new one, never a
// mix, and a failed write leaves the old file as it was. The new file gets exactly `mode`,
// whatever mode an older file at `path` had, and the data is never readable by other users
// before that. The folder must exist.
WriteResult writeAtomically(const QString& path, const QByteArray& data,
                            QFileDevice::Permissions mode);

// Json::pretty(object) written with writeAtomically().
WriteResult writeJsonAtomically(const QString& path, const QJsonObject& object,
                                QFileDevice::Permissions mode,
                                const Json::WriteOptions& options = {});

// The two halves of writeAtomically() for writers that stream into `file` (whose file name
// is set) instead of handing over one buffer; pass both the same `mode`. openAtomically()
// opens the file so that only the owner can read what is written until the commit;
// commitAtomically() gives it `mode` and puts it in place, or discards it and says why.
WriteResult openAtomically(QSaveFile& file, QFileDevice::Permissions mode);
WriteResult commitAtomically(QSaveFile& file, QFileDevice::Permissions mode);

// Creates `path` and any missing parents; the last folder gets mode 0700 (an existing one is
// narrowed to 0700, since it holds private data). Fails when `path` is not a folder.
WriteResult ensurePrivateFolder(const QString& path);

// The whole content of `path`; nullopt when it cannot be opened or read (missing, a folder,
// no permission).
std::optional<QByteArray> readAll(const QString& path);

} // namespace ixo::FileIO

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ixo::TarArchive {

// One member of an archive as it is written: any kind, so that tests can make the archives an
// unpack must refuse.
struct Entry {
    enum class Kind { file, folder, symlink, hardlink, fifo, device };
    QString path;
    Kind kind = Kind::file;
    int mode = 0644;
    QByteArray content;
    // What a link points to.
    QString target;
};

// Writes `entries` as an xz-compressed tar (pax) at `archive`, names as given. None when it
// worked, else why not.
std::optional<QString> write(const QString& archive, const QList<Entry>& entries);

struct Limits {
    qint64 entries = 10000;
    qint64 bytes = qint64(1) << 30;
};

// Unpacks the xz-compressed tar at `archive` into `folder`, which must not exist yet. Only
// folders and regular files are taken, each under a relative name without "." or ".." parts;
// files get mode 0755 when the archive marks them executable, else 0644, folders 0755, so no
// set-id bit survives. Links, devices, fifos, a name twice, more than `limits.entries` members
// or more than `limits.bytes` of content fail the whole unpack, and then `folder` is removed.
// Nothing is ever written outside `folder`. None when it worked, else why not (for the log).
std::optional<QString> unpack(const QString& archive, const QString& folder,
                              const Limits& limits = {});

} // namespace ixo::TarArchive

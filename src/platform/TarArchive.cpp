#include "platform/TarArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace ixo::TarArchive {

namespace {

struct ReadFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

QString reason(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

mode_t typeOf(Entry::Kind kind) {
    switch (kind) {
    case Entry::Kind::file:
    case Entry::Kind::hardlink:
        return AE_IFREG;
    case Entry::Kind::folder:
        return AE_IFDIR;
    case Entry::Kind::symlink:
        return AE_IFLNK;
    case Entry::Kind::fifo:
        return AE_IFIFO;
    case Entry::Kind::device:
        return AE_IFCHR;
    }
    return AE_IFREG;
}

// The member's name split into its parts, or none when it could lead anywhere but below the
// folder: absolute, empty, or with an empty, "." or ".." part. A folder's trailing "/" is fine.
std::optional<QStringList> safeParts(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return std::nullopt;
    QString trimmed = name;
    if (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const QStringList parts = trimmed.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    return parts;
}

std::optional<QString> unpackInto(struct archive* a, const QString& folder, const Limits& limits) {
    qint64 members = 0;
    qint64 written = 0;
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) return std::nullopt;
        if (status != ARCHIVE_OK) return reason(a);
        if (++members > limits.entries)
            return QStringLiteral("more than %1 members").arg(limits.entries);
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        const std::optional<QStringList> parts = safeParts(name);
        if (!parts) return QStringLiteral("a member named outside the folder: ") + name;
        const QString path = folder + QLatin1Char('/') + parts->join(QLatin1Char('/'));
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return QStringLiteral("a link: ") + name;

        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (QFileInfo(path).isFile()) return QStringLiteral("a name twice: ") + name;
            if (!QDir().mkpath(path)) return QStringLiteral("couldn't make ") + name;
            QFile::setPermissions(path, QFile::Permissions(0x7755));
            continue;
        }
        if (type != AE_IFREG) return QStringLiteral("neither a file nor a folder: ") + name;

        const qint64 declared = archive_entry_size(entry);
        if (declared < 0 || declared > limits.bytes - written)
            return QStringLiteral("more than %1 bytes").arg(limits.bytes);
        if (!QDir().mkpath(QFileInfo(path).path())) return QStringLiteral("couldn't make ") + name;
        QFile file(path);
        // NewOnly: a second member of the same name, or one over a folder, is refused.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QStringLiteral("couldn't write ") + name + QStringLiteral(": ") +
                   file.errorString();
        char buffer[1 << 16];
        for (;;) {
            const la_ssize_t got = archive_read_data(a, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) return reason(a);
            written += got;
            if (written > limits.bytes)
                return QStringLiteral("more than %1 bytes").arg(limits.bytes);
            if (file.write(buffer, got) != got)
                return QStringLiteral("couldn't write ") + name + QStringLiteral(": ") +
                       file.errorString();
        }
        file.close();
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        // 0755 or 0644, whatever else the archive asked for.
        file.setPermissions(executable ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
    }
}

} // namespace

std::optional<QString> write(const QString& archive, const QList<Entry>& entries) {
    const std::unique_ptr<struct archive, WriteFree> a(archive_write_new());
    if (!a) return QStringLiteral("no memory");
    if (archive_write_add_filter_xz(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), QFile::encodeName(archive).constData()) != ARCHIVE_OK)
        return reason(a.get());
    for (const Entry& member : entries) {
        const std::unique_ptr<struct archive_entry, EntryFree> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), member.path.toUtf8().constData());
        archive_entry_set_filetype(e.get(), typeOf(member.kind));
        archive_entry_set_perm(e.get(), mode_t(member.mode));
        if (member.kind == Entry::Kind::symlink)
            archive_entry_set_symlink_utf8(e.get(), member.target.toUtf8().constData());
        if (member.kind == Entry::Kind::hardlink)
            archive_entry_set_hardlink_utf8(e.get(), member.target.toUtf8().constData());
        const bool hasContent = member.kind == Entry::Kind::file;
        archive_entry_set_size(e.get(), hasContent ? member.content.size() : 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) return reason(a.get());
        if (hasContent && !member.content.isEmpty() &&
            archive_write_data(a.get(), member.content.constData(),
                               std::size_t(member.content.size())) != member.content.size())
            return reason(a.get());
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) return reason(a.get());
    return std::nullopt;
}

std::optional<QString> unpack(const QString& archive, const QString& folder, const Limits& limits) {
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
        return QStringLiteral("the folder is there already");
    const std::unique_ptr<struct archive, ReadFree> a(archive_read_new());
    if (!a) return QStringLiteral("no memory");
    archive_read_support_filter_xz(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(archive).constData(), 1 << 16) !=
        ARCHIVE_OK)
        return reason(a.get());
    if (!QDir().mkpath(folder)) return QStringLiteral("couldn't make the folder");
    const std::optional<QString> failure = unpackInto(a.get(), folder, limits);
    if (failure) QDir(folder).removeRecursively();
    return failure;
}

} // namespace ixo::TarArchive

#pragma once

#include <QFile>
#include <QString>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace ixo::test {

// An ordinary account other than the one the tests run as, for files and links that someone
// else made: the system's unprivileged "nobody", which every Debian system has. Only root can
// give a file to it, so there is none unless the tests run as root; `skip` then says why.
struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
    QString skip;

    explicit operator bool() const { return skip.isEmpty(); }

    // Gives `path` (a link itself, never what it leads to) to this user.
    bool owns(const QString& path) const {
        return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
    }
};

inline OtherUser otherUser() {
    OtherUser other;
    if (::geteuid() != 0) {
        other.skip = QStringLiteral("only root can give a file to another user");
        return other;
    }
    const passwd* entry = ::getpwnam("nobody");
    if (!entry || entry->pw_uid == 0) {
        other.skip = QStringLiteral("the system has no account \"nobody\"");
        return other;
    }
    other.uid = entry->pw_uid;
    other.gid = entry->pw_gid;
    other.name = QString::fromLocal8Bit(entry->pw_name);
    return other;
}

} // namespace ixo::test

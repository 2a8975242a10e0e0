#include "platform/UserAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixo::UserAccount {

namespace {

// The passwd entry of the running account, read into `buffer`; null when there is none.
passwd* ownEntry(passwd& entry, std::vector<char>& buffer) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    buffer.assign(size_t(size), '\0');
    passwd* found = nullptr;
    while (true) {
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 ? found : nullptr;
    }
}

// The login name of `uid`, or its number when it has none.
QString nameOf(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(size_t(size), '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// A folder from the environment, or `fallback` under the home folder when unset or relative.
QString xdgFolder(const char* variable, const QString& home, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && !QDir::isRelativePath(value)) return value;
    return home + QLatin1Char('/') + QLatin1String(fallback);
}

} // namespace

std::optional<QString> othersFolders(const QStringList& folders, unsigned self) {
    for (const QString& folder : folders) {
        // The nearest folder that exists: a missing one would be made by us, inside it.
        QString at = QDir::cleanPath(folder);
        struct stat info {};
        while (::lstat(QFile::encodeName(at).constData(), &info) != 0 && at != QLatin1String("/"))
            at = QFileInfo(at).absolutePath();
        if (info.st_uid == self) continue;
        const QString owner = nameOf(info.st_uid);
        return QStringLiteral("Ixo is running as root, but its folder %1 belongs to the user %2. "
                              "Ixo did not start, so that it leaves nothing there that %2 can't "
                              "change. Start Ixo as %2, without sudo.")
            .arg(QDir::toNativeSeparators(folder), owner);
    }
    return std::nullopt;
}

std::optional<QString> othersFoldersAsRoot() {
    if (::geteuid() != 0) return std::nullopt;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::homePath();
    return othersFolders({xdgFolder("XDG_CONFIG_HOME", home, ".config"),
                          xdgFolder("XDG_DATA_HOME", home, ".local/share"), home},
                         0);
}

QString fullName() {
    std::vector<char> buffer;
    passwd entry{};
    const passwd* found = ownEntry(entry, buffer);
    if (!found || !found->pw_gecos) return {};
    // The GECOS field: "Full Name,Room,Work phone,Home phone,Other".
    const QString gecos = QString::fromLocal8Bit(found->pw_gecos);
    return gecos.section(QLatin1Char(','), 0, 0);
}

QString loginName() {
    std::vector<char> buffer;
    passwd entry{};
    const passwd* found = ownEntry(entry, buffer);
    return found && found->pw_name ? QString::fromLocal8Bit(found->pw_name) : QString();
}

} // namespace ixo::UserAccount

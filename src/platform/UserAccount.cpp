#include "platform/UserAccount.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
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

} // namespace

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

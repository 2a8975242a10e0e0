#include "platform/UserAccount.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace ixo::UserAccount {

QString fullName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(size_t(size), '\0');
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_gecos) return {};
        break;
    }
    // The GECOS field: "Full Name,Room,Work phone,Home phone,Other".
    const QString gecos = QString::fromLocal8Bit(found->pw_gecos);
    return gecos.section(QLatin1Char(','), 0, 0);
}

} // namespace ixo::UserAccount

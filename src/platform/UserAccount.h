#pragma once

#include <QString>

namespace ixo::UserAccount {

// The full name of the account running the program, from its passwd entry (the GECOS field
// up to its first comma); empty when there is none.
QString fullName();

// The login name of the account running the program, from its passwd entry; empty when there
// is none.
QString loginName();

} // namespace ixo::UserAccount

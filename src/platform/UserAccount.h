#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ixo::UserAccount {

// The full name of the account running the program, from its passwd entry (the GECOS field
// up to its first comma); empty when there is none.
QString fullName();

// The login name of the account running the program, from its passwd entry; empty when there
// is none.
QString loginName();

// When the program runs as root with another user's folders (as `sudo -E` passes them on):
// why it must not start, as a sentence for that person. Every file it wrote there would be
// root's, and a link of theirs it followed could lead to any file on the system. The folders are
// XDG_CONFIG_HOME, XDG_DATA_HOME and HOME (their defaults when unset), each judged by the
// nearest folder that exists. None for any other user, and for root's own folders.
std::optional<QString> othersFoldersAsRoot();

// The same for `folders`, as seen by a process whose effective user is `self`.
std::optional<QString> othersFolders(const QStringList& folders, unsigned self);

} // namespace ixo::UserAccount

#pragma once

#include "platform/DesktopEntries.h"

#include <QString>

#include <optional>

namespace ixo {

// The desktop's default applications as the user chose them (mimeapps.list, through GIO): the
// entry of the program that opens an address scheme or a content type. GIO reads the files
// once and watches them afterwards. Any thread.
namespace DefaultApplications {

// The entry of the default application for addresses of `scheme` ("https": the browser); none
// when there is none, when its entry names a program that is not installed, or when it has no
// entry file.
std::optional<DesktopEntries::Entry> forScheme(const QString& scheme);

// The same for a content type ("inode/directory": the file manager).
std::optional<DesktopEntries::Entry> forType(const QString& contentType);

} // namespace DefaultApplications

} // namespace ixo

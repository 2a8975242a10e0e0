#pragma once

#include "service/UpdatePackage.h"

#include <QString>

#include <optional>

namespace ixo::UpdateInstall {

// Puts the checked program folder `unpacked` at `destination` in one step. Every file is first
// checked again against the digests taken when the download was verified. An existing
// destination is exchanged with the new folder (renameat2), so the running copy is never half
// replaced; the old content is then removed. When the download lies on another file system the
// new folder is first copied beside the destination and checked there. A failure before the
// exchange leaves the destination as it was and removes the copy. None when the new copy is in
// place, else the reason.
std::optional<QString> putInPlace(const UpdatePackage::Unpacked& unpacked,
                                  const QString& destination);

} // namespace ixo::UpdateInstall

#pragma once

#include <QString>

namespace ixo::test {

// Where a test leaves files for a person to look at (pictures it drew): `fileName` inside
// $IXO_TEST_OUTPUT, or inside <temp>/ixo-test-output when that is not set. Creates the folder.
QString outputPath(const QString& fileName);

} // namespace ixo::test

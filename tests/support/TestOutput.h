#pragma once

#include <QString>

namespace ixo::test {

// Where a test writes a file for people to look at (a PNG of a scene): $IXO_TEST_OUTPUT/<name>
// (CTest sets it to build/test-output), else <temporary folder>/ixo-test-output/<name>. The
// folder is created.
QString outputPath(const QString& fileName);

} // namespace ixo::test

#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace ixo::test {

// Compares a rendered picture with tests/data/golden/<name>.png: same size, and no pixel
// channel further off than a small tolerance (antialiasing and text rendering vary a little
// between library versions; fonts are pinned by the tests' own fontconfig file). On a
// mismatch the actual picture and a difference picture (red where pixels differ) go to
// outputPath("golden-<name>.actual.png" and "golden-<name>.diff.png"). With IXO_UPDATE_GOLDEN=1 in
// the environment the golden file is rewritten from the picture and the check passes.
::testing::AssertionResult matchesGolden(const QImage& picture, const QString& name);

} // namespace ixo::test

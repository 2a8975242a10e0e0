#include "support/TestOutput.h"

#include <QDir>

namespace ixo::test {

QString outputPath(const QString& fileName) {
    QString folder = qEnvironmentVariable("IXO_TEST_OUTPUT");
    if (folder.isEmpty()) folder = QDir::tempPath() + QStringLiteral("/ixo-test-output");
    QDir().mkpath(folder);
    return QDir(folder).filePath(fileName);
}

} // namespace ixo::test

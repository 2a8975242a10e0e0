// The reopened copy's side of the update self-test, apart from the rest so that a program
// which only needs this part does not carry the updater.
#include "selftest/UpdateSelfTest.h"

#include "base/FileIO.h"
#include "service/InstallPlace.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace ixo::UpdateSelfTest {

QString programFolder() {
    return InstallPlace::installOf(QCoreApplication::applicationFilePath())
        .value_or(QCoreApplication::applicationDirPath());
}

bool writeMarker(const QString& marker, const QString& line) {
    const FileIO::WriteResult written =
        FileIO::writeAtomically(marker, line.toUtf8(), FileIO::SharedFile);
    if (written) return true;
    std::fprintf(stderr, "ixo: the update self-test's marker was not written: %s\n",
                 written.error.toLocal8Bit().constData());
    return false;
}

void finish(const QString& marker, std::int64_t build) {
    writeMarker(marker, QStringLiteral("reopened build ") + QString::number(build) +
                            QStringLiteral(" from ") + programFolder());
}

} // namespace ixo::UpdateSelfTest

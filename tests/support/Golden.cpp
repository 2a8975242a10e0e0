#include "Golden.h"

#include "TestOutput.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cstdlib>

namespace ixo::test {

namespace {

// Per channel, out of 255; and how many pixels may exceed it (a stray antialiased edge).
constexpr int tolerance = 12;
constexpr qsizetype strayPixels = 8;

QString goldenPath(const QString& name) {
    return QStringLiteral(IXO_TEST_DATA "/golden/%1.png").arg(name);
}

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

void writeAside(const QImage& picture, const QString& name, const char* suffix) {
    const QString path =
        outputPath(QStringLiteral("golden-%1.%2.png").arg(name, QLatin1String(suffix)));
    // A name with a folder in it ("render-onboarding/...") puts its pictures in that folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    picture.save(path, "PNG");
}

} // namespace

::testing::AssertionResult matchesGolden(const QImage& picture, const QString& name) {
    const QImage actual = picture.convertToFormat(QImage::Format_ARGB32);
    const QString path = goldenPath(name);
    if (qEnvironmentVariableIntValue("IXO_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!actual.save(path, "PNG"))
            return ::testing::AssertionFailure() << "could not write " << path.toStdString();
        return ::testing::AssertionSuccess() << "rewrote " << path.toStdString();
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (golden.isNull()) {
        writeAside(actual, name, "actual");
        return ::testing::AssertionFailure() << "no golden picture " << path.toStdString()
                                             << " (run with IXO_UPDATE_GOLDEN=1 to make it)";
    }
    if (golden.size() != actual.size()) {
        writeAside(actual, name, "actual");
        return ::testing::AssertionFailure()
               << name.toStdString() << ": size " << actual.width() << "x" << actual.height()
               << ", golden " << golden.width() << "x" << golden.height();
    }
    QImage diff(actual.size(), QImage::Format_ARGB32);
    qsizetype off = 0;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const int distance = channelDistance(actual.pixel(x, y), golden.pixel(x, y));
            worst = std::max(worst, distance);
            if (distance > tolerance) ++off;
            // Red where they differ, a faint copy of the golden picture elsewhere.
            const int grey = qGray(golden.pixel(x, y));
            diff.setPixel(x, y,
                          distance > tolerance
                              ? qRgb(255, 0, 0)
                              : qRgb(128 + grey / 2, 128 + grey / 2, 128 + grey / 2));
        }
    }
    if (off <= strayPixels) return ::testing::AssertionSuccess();
    writeAside(actual, name, "actual");
    writeAside(diff, name, "diff");
    return ::testing::AssertionFailure()
           << name.toStdString() << ": " << off << " pixels differ (worst channel " << worst
           << "); see " << outputPath(QStringLiteral("golden-%1.diff.png").arg(name)).toStdString()
           << "; IXO_UPDATE_GOLDEN=1 rewrites the golden picture";
}

} // namespace ixo::test

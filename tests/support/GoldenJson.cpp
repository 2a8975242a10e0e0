#include "support/GoldenJson.h"

#include "support/TestOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ixo::test {

namespace {

QString goldenJsonPath(const QString& name) {
    return QStringLiteral(IXO_TEST_DATA "/golden/") + name;
}

QByteArray indented(const QJsonValue& value) {
    // QJsonDocument holds only objects and arrays: wrap anything else.
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Indented);
}

bool write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

::testing::AssertionResult matchesGoldenJson(const QJsonValue& value, const QString& name) {
    const QString path = goldenJsonPath(name);
    const QByteArray actual = indented(value);
    if (qEnvironmentVariable("IXO_UPDATE_GOLDEN") == QLatin1String("1")) {
        if (!write(path, actual))
            return ::testing::AssertionFailure() << "could not write " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure()
               << "no golden file " << path.toStdString()
               << " (run with IXO_UPDATE_GOLDEN=1 to write it)\nactual:\n"
               << actual.toStdString();
    QJsonParseError error{};
    const QJsonDocument golden = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return ::testing::AssertionFailure()
               << "golden file " << path.toStdString()
               << " is not JSON: " << error.errorString().toStdString();
    QJsonValue expected;
    if (golden.isObject())
        expected = golden.object();
    else if (!value.isArray() && golden.array().size() == 1)
        expected = golden.array().first();
    else
        expected = golden.array();
    if (expected == value) return ::testing::AssertionSuccess();
    QString outName = name;
    outName.replace(QLatin1Char('/'), QLatin1Char('-'));
    write(outputPath(QStringLiteral("golden-") + outName), actual);
    return ::testing::AssertionFailure() << "differs from " << path.toStdString() << "\nexpected:\n"
                                         << indented(expected).toStdString() << "\nactual:\n"
                                         << actual.toStdString();
}

} // namespace ixo::test

#include "service/Release.h"

#include "base/Json.h"

#include <QRegularExpression>

namespace ixo {

namespace {

const QString versionKey = QStringLiteral("version");
const QString buildKey = QStringLiteral("build");
const QString urlKey = QStringLiteral("url");
const QString shaKey = QStringLiteral("sha256");
const QString sizeKey = QStringLiteral("size");
const QString notesKey = QStringLiteral("notes");
const QString systemKey = QStringLiteral("minimumSystem");
const QString signatureKey = QStringLiteral("signature");

QString missing(const QString& key) {
    return QStringLiteral("The update feed has no valid “") + key + QStringLiteral("”.");
}

// A version as releases are numbered: dotted numbers, then optionally "-" or "+" and a label of
// letters, digits, dots and dashes ("1.4.2", "2.0-beta.1"). Read only once its length is known to
// be within the bound.
bool isVersion(const QString& text) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]+(\\.[0-9]+)*([-+][0-9A-Za-z.+-]+)?")));
    return shape.match(text).hasMatch();
}

// A text field within its bound: anything longer is no value of the field.
std::optional<QString> boundedText(const QJsonObject& object, const QString& key,
                                   qsizetype maxLength) {
    std::optional<QString> text = Json::string(object, key);
    if (text && text->size() > maxLength) return std::nullopt;
    return text;
}

bool absent(const QJsonObject& object, const QString& key) {
    return !object.contains(key) || object.value(key).isNull();
}

// An optional field: absent or null is empty, the wrong type fails the read.
template <typename T, typename Read>
bool optionalField(const QJsonObject& object, const QString& key, Read read,
                   std::optional<T>& into) {
    if (absent(object, key)) return true;
    into = read(object, key);
    return into.has_value();
}

} // namespace

std::variant<Release, QString> Release::read(const QByteArray& body) {
    const std::optional<QJsonObject> object = Json::parseObject(body);
    if (!object) return QStringLiteral("The update feed isn't a JSON object.");
    return fromJson(*object);
}

std::variant<Release, QString> Release::fromJson(const QJsonObject& object) {
    Release release;
    const auto textOf = [](qsizetype maxLength) {
        return [maxLength](const QJsonObject& o, const QString& key) {
            return boundedText(o, key, maxLength);
        };
    };
    const auto whole = [](const QJsonObject& o, const QString& key) {
        return Json::integer(o, key);
    };
    const std::optional<QString> version = boundedText(object, versionKey, maxVersionLength);
    if (!version || !isVersion(*version)) return missing(versionKey);
    const std::optional<std::int64_t> build = Json::integer(object, buildKey);
    if (!build) return missing(buildKey);
    const std::optional<QString> url = boundedText(object, urlKey, maxUrlLength);
    if (!url) return missing(urlKey);
    const std::optional<QString> sha = boundedText(object, shaKey, maxSha256Length);
    if (!sha) return missing(shaKey);
    release.version = *version;
    release.build = *build;
    release.url = *url;
    release.sha256 = *sha;
    if (!optionalField(object, sizeKey, whole, release.size)) return missing(sizeKey);
    if (!optionalField(object, notesKey, textOf(maxNotesLength), release.notes))
        return missing(notesKey);
    if (!optionalField(object, systemKey, textOf(maxSystemLength), release.minimumSystem))
        return missing(systemKey);
    if (!optionalField(object, signatureKey, textOf(maxSignatureLength), release.signature))
        return missing(signatureKey);
    return release;
}

QJsonObject Release::toJson() const {
    QJsonObject object{
        {versionKey, version}, {buildKey, qint64(build)}, {urlKey, url}, {shaKey, sha256}};
    if (size) object.insert(sizeKey, qint64(*size));
    if (notes) object.insert(notesKey, *notes);
    if (minimumSystem) object.insert(systemKey, *minimumSystem);
    if (signature) object.insert(signatureKey, *signature);
    return object;
}

QByteArray Release::signedText(std::int64_t build, const QString& version, const QString& sha256) {
    return QByteArrayLiteral("ixo-update-v1\n") + QByteArray::number(qint64(build)) + '\n' +
           version.toUtf8() + '\n' + sha256.toLower().toUtf8() + '\n';
}

} // namespace ixo

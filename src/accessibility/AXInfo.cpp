#include "accessibility/AXInfo.h"

#include "accessibility/AX.h"
#include "base/Json.h"

#include <QHashFunctions>

namespace ixo {

namespace {

const QString appKey = QStringLiteral("app");
const QString bundleIDKey = QStringLiteral("bundleID");
const QString windowKey = QStringLiteral("window");
const QString roleKey = QStringLiteral("role");
const QString subroleKey = QStringLiteral("subrole");
const QString labelKey = QStringLiteral("label");
const QString identifierKey = QStringLiteral("identifier");
const QString xKey = QStringLiteral("x");
const QString yKey = QStringLiteral("y");
const QString widthKey = QStringLiteral("width");
const QString heightKey = QStringLiteral("height");
const QString secureKey = QStringLiteral("secure");

template <typename T>
void put(QJsonObject& json, const QString& key, const std::optional<T>& value) {
    if (value) json.insert(key, *value);
}

bool absent(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    return value.isUndefined() || value.isNull();
}

// Reads an optional field into `out`; false when the key holds a value of another type.
bool read(const QJsonObject& json, const QString& key, std::optional<QString>& out) {
    if (absent(json, key)) return true;
    out = Json::string(json, key);
    return out.has_value();
}

bool read(const QJsonObject& json, const QString& key, std::optional<double>& out) {
    if (absent(json, key)) return true;
    out = Json::number(json, key);
    return out.has_value();
}

bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

} // namespace

QJsonObject AXInfo::toJson() const {
    QJsonObject json;
    put(json, appKey, app);
    put(json, bundleIDKey, bundleID);
    put(json, windowKey, window);
    put(json, roleKey, role);
    put(json, subroleKey, subrole);
    put(json, labelKey, label);
    put(json, identifierKey, identifier);
    put(json, xKey, x);
    put(json, yKey, y);
    put(json, widthKey, width);
    put(json, heightKey, height);
    json.insert(secureKey, secure);
    return json;
}

std::optional<AXInfo> AXInfo::fromJson(const QJsonObject& json) {
    const auto isSecure = Json::boolean(json, secureKey);
    if (!isSecure) return std::nullopt;
    AXInfo info;
    info.secure = *isSecure;
    const bool ok = read(json, appKey, info.app) && read(json, bundleIDKey, info.bundleID) &&
                    read(json, windowKey, info.window) && read(json, roleKey, info.role) &&
                    read(json, subroleKey, info.subrole) && read(json, labelKey, info.label) &&
                    read(json, identifierKey, info.identifier) && read(json, xKey, info.x) &&
                    read(json, yKey, info.y) && read(json, widthKey, info.width) &&
                    read(json, heightKey, info.height);
    if (!ok) return std::nullopt;
    return info;
}

QString AXInfo::summary() const {
    QString text = AX::friendlyRole(role);
    if (present(label)) text += QStringLiteral(" \u201C") + *label + QStringLiteral("\u201D");
    if (present(window)) text += QStringLiteral(" in \u201C") + *window + QStringLiteral("\u201D");
    if (present(app)) text += QStringLiteral(" (") + *app + QLatin1Char(')');
    return text;
}

bool AXInfo::isTextInput() const {
    static const QSet<QString> textRoles = {
        QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"), QStringLiteral("AXComboBox"),
        QStringLiteral("AXSearchField")};
    return role && textRoles.contains(*role);
}

namespace {

size_t hashOf(const std::optional<QString>& value, size_t seed) {
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

size_t hashOf(const std::optional<double>& value, size_t seed) {
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace

size_t qHash(const AXInfo& info, size_t seed) noexcept {
    size_t h = seed;
    for (const auto* text : {&info.app, &info.bundleID, &info.window, &info.role, &info.subrole,
                             &info.label, &info.identifier})
        h = hashOf(*text, h);
    for (const auto* number : {&info.x, &info.y, &info.width, &info.height})
        h = hashOf(*number, h);
    return qHashMulti(h, info.secure);
}

} // namespace ixo

#include "base/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace ixo::Json {

namespace {

// A double that is a whole number inside the int64 range. 2^63 itself is a double but not an
// int64, hence the strict upper bound.
std::optional<std::int64_t> wholeNumber(double d) {
    constexpr double two63 = 9223372036854775808.0;
    if (!std::isfinite(d) || d != std::trunc(d) || d < -two63 || d >= two63) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Whole numbers stored as integers (QJsonDocument keeps "9007199254740993" exact) or as
// integral doubles. toInteger() returns its fallback for anything else, so two different
// fallbacks tell "not a whole number" apart from a real value. NaN is checked first: Qt 6.4
// converts it to INT64_MIN instead of returning the fallback.
std::optional<std::int64_t> integerOf(const QJsonValue& value) {
    if (!std::isfinite(value.toDouble())) return std::nullopt;
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

// The ASCII text of a number written as a string; surrounding whitespace is tolerated since
// the formats that write numbers as strings are hand-edited too.
std::optional<QByteArray> numberText(const QString& s) {
    const QString t = s.trimmed();
    if (t.isEmpty()) return std::nullopt;
    for (QChar c : t)
        if (c.unicode() > 0x7f) return std::nullopt;
    QByteArray bytes = t.toLatin1();
    // from_chars takes no leading '+'; the formats that use strings sometimes write one.
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
        if (bytes.startsWith('-')) return std::nullopt;
    }
    return bytes;
}

std::optional<double> doubleFromString(const QString& s) {
    const auto text = numberText(s);
    if (!text) return std::nullopt;
    double d = 0;
    const char* first = text->constData();
    const char* last = first + text->size();
    const auto [end, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || end != last || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::int64_t> integerFromString(const QString& s) {
    const auto text = numberText(s);
    if (!text) return std::nullopt;
    std::int64_t i = 0;
    const char* first = text->constData();
    const char* last = first + text->size();
    const auto [end, ec] = std::from_chars(first, last, i);
    if (ec == std::errc() && end == last) return i;
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    // "3.0" or "1e3" are whole numbers too, like their unquoted forms.
    if (const auto d = doubleFromString(s)) return wholeNumber(*d);
    return std::nullopt;
}

// ---- writer ----

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

void appendString(QByteArray& out, const QString& s, const WriteOptions& options) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s.at(i).unicode();
        switch (c) {
        case u'"':
            out += "\\\"";
            continue;
        case u'\\':
            out += "\\\\";
            continue;
        case u'\b':
            out += "\\b";
            continue;
        case u'\f':
            out += "\\f";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        case u'/':
            out += options.escapeSlashes ? "\\/" : "/";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, s.at(i + 1).unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, c);
        }
    }
    out += '"';
}

void appendNumber(QByteArray& out, const QJsonValue& value) {
    if (const auto whole = integerOf(value)) {
        out += QByteArray::number(static_cast<qlonglong>(*whole));
        return;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buffer[64];
    // Without a format argument to_chars gives the shortest text that reads back exactly.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    out.append(buffer, ec == std::errc() ? end - buffer : 0);
}

void appendIndent(QByteArray& out, int level) {
    out += '\n';
    out.append(qsizetype(level) * 2, ' ');
}

// `level` < 0 writes compactly.
void appendValue(QByteArray& out, const QJsonValue& value, const WriteOptions& options, int level) {
    const bool pretty = level >= 0;
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double:
        appendNumber(out, value);
        return;
    case QJsonValue::String:
        appendString(out, value.toString(), options);
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const QJsonValue& element : array) {
            if (!first) out += ',';
            first = false;
            if (pretty) appendIndent(out, level + 1);
            appendValue(out, element, options, pretty ? level + 1 : -1);
        }
        if (pretty) appendIndent(out, level);
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            return;
        }
        // UTF-8 byte order is code point order; QString's own order compares UTF-16 units and
        // would put U+1F600 before U+FF61.
        std::vector<std::pair<QByteArray, QString>> keys;
        keys.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.emplace_back(it.key().toUtf8(), it.key());
        std::sort(keys.begin(), keys.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        bool first = true;
        for (const auto& [utf8, key] : keys) {
            if (!first) out += ',';
            first = false;
            if (pretty) appendIndent(out, level + 1);
            appendString(out, key, options);
            out += pretty ? " : " : ":";
            appendValue(out, object.value(key), options, pretty ? level + 1 : -1);
        }
        if (pretty) appendIndent(out, level);
        out += '}';
        return;
    }
    }
    out += "null";
}

} // namespace

std::optional<QJsonObject> parseObject(const QByteArray& json) {
    static const QByteArray bom("\xef\xbb\xbf");
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(json.startsWith(bom) ? json.mid(bom.size()) : json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QString> string(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<bool> boolean(const QJsonValue& value) {
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

std::optional<std::int64_t> integer(const QJsonValue& value, NumberFromString strings) {
    if (value.isDouble()) return integerOf(value);
    if (value.isString() && strings == NumberFromString::Allow)
        return integerFromString(value.toString());
    return std::nullopt;
}

std::optional<double> number(const QJsonValue& value, NumberFromString strings) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (value.isString() && strings == NumberFromString::Allow)
        return doubleFromString(value.toString());
    return std::nullopt;
}

std::optional<QJsonObject> object(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    return value.toObject();
}

std::optional<QJsonArray> array(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    return value.toArray();
}

std::optional<QStringList> stringList(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString()) return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<QDateTime> date(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return parseIsoDate(value.toString());
}

std::optional<QString> string(const QJsonObject& obj, const QString& key) {
    return string(obj.value(key));
}
std::optional<bool> boolean(const QJsonObject& obj, const QString& key) {
    return boolean(obj.value(key));
}
std::optional<std::int64_t> integer(const QJsonObject& obj, const QString& key,
                                    NumberFromString strings) {
    return integer(obj.value(key), strings);
}
std::optional<double> number(const QJsonObject& obj, const QString& key, NumberFromString strings) {
    return number(obj.value(key), strings);
}
std::optional<QJsonObject> object(const QJsonObject& obj, const QString& key) {
    return object(obj.value(key));
}
std::optional<QJsonArray> array(const QJsonObject& obj, const QString& key) {
    return array(obj.value(key));
}
std::optional<QStringList> stringList(const QJsonObject& obj, const QString& key) {
    return stringList(obj.value(key));
}
std::optional<QDateTime> date(const QJsonObject& obj, const QString& key) {
    return date(obj.value(key));
}

QString isoDate(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return {};
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString isoDateMillis(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return {};
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

std::optional<QDateTime> parseIsoDate(const QString& text) {
    // Qt's ISO parser also takes dates without a time or a zone; the shape is checked first so
    // only complete, zoned timestamps get through.
    static const QRegularExpression shape(
        QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(?:[.,][0-9]+)?)"
                       R"((?:Z|[+-][0-9]{2}(?::?[0-9]{2})?)$)"));
    if (!shape.match(text).hasMatch()) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toUTC();
}

QByteArray compact(const QJsonValue& value, const WriteOptions& options) {
    QByteArray out;
    appendValue(out, value, options, -1);
    return out;
}

QByteArray pretty(const QJsonValue& value, const WriteOptions& options) {
    QByteArray out;
    appendValue(out, value, options, 0);
    return out;
}

} // namespace ixo::Json

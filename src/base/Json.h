#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ixo::Json {

// ---- Reading ---------------------------------------------------------------------------------
//
// Everything we read comes from outside: files on disk (possibly written by an older version or
// damaged), backend events, model output. A field that is missing, null or of the wrong type
// reads as std::nullopt, never as a default value that looks real, so callers decide what
// "absent" means.

// Some formats write numbers as strings ("42"). Only those ask for it; everywhere else a string
// where a number belongs is a mistyped field.
enum class NumberFromString { Reject, Allow };

// The top-level object of `json`; nullopt for invalid JSON or another top-level type. A leading
// UTF-8 byte order mark is skipped (some editors add one to files users fix by hand).
std::optional<QJsonObject> parseObject(const QByteArray& json);

std::optional<QString> string(const QJsonValue& value);
std::optional<bool> boolean(const QJsonValue& value);
// Whole numbers only: 3 and 3.0 read as 3; 3.5, non-finite values and anything outside the
// int64 range read as absent.
std::optional<std::int64_t> integer(const QJsonValue& value,
                                    NumberFromString strings = NumberFromString::Reject);
// Finite numbers only; NaN and infinities read as absent.
std::optional<double> number(const QJsonValue& value,
                             NumberFromString strings = NumberFromString::Reject);
std::optional<QJsonObject> object(const QJsonValue& value);
std::optional<QJsonArray> array(const QJsonValue& value);
// An array whose every element is a string; one element of another type makes the whole field
// absent, so a damaged list is never half-read.
std::optional<QStringList> stringList(const QJsonValue& value);
// An ISO 8601 date string (see parseIsoDate), in UTC.
std::optional<QDateTime> date(const QJsonValue& value);

// The same readers for a field of an object.
std::optional<QString> string(const QJsonObject& obj, const QString& key);
std::optional<bool> boolean(const QJsonObject& obj, const QString& key);
std::optional<std::int64_t> integer(const QJsonObject& obj, const QString& key,
                                    NumberFromString strings = NumberFromString::Reject);
std::optional<double> number(const QJsonObject& obj, const QString& key,
                             NumberFromString strings = NumberFromString::Reject);
std::optional<QJsonObject> object(const QJsonObject& obj, const QString& key);
std::optional<QJsonArray> array(const QJsonObject& obj, const QString& key);
std::optional<QStringList> stringList(const QJsonObject& obj, const QString& key);
std::optional<QDateTime> date(const QJsonObject& obj, const QString& key);

// ---- Dates -----------------------------------------------------------------------------------

// "2026-12-12T17:55:50Z": UTC, whole seconds (fractions are dropped, not rounded). This is the
// form every file of ours stores. An invalid date gives an empty string, which reads back as
// absent.
QString isoDate(const QDateTime& dateTime);
// "2026-12-12T17:55:50.123Z", for logs and events where order within a second matters.
QString isoDateMillis(const QDateTime& dateTime);
// A full date and time with a zone: "2026-12-12T17:55:50Z", "...50.123Z", "...50+02:00",
// "...50+0200", "...50+02". A date or time without a zone is rejected because it would silently
// take the machine's zone. The result is in UTC.
std::optional<QDateTime> parseIsoDate(const QString& text);

// ---- Writing ---------------------------------------------------------------------------------
//
// Our own writer, because QJsonDocument can neither sort keys nor escape '/' and we want files
// that are byte-stable from one save to the next:
// - keys sorted by their UTF-8 bytes (that is, by code point, not by UTF-16 unit), at every level;
// - strings escaped as RFC 8259 requires: '"', '\\', \b \f \n \r \t, other control characters as
//   \u00XX (lowercase hex); everything else is written as UTF-8 (an unpaired surrogate, which
//   cannot be encoded, becomes U+FFFD);
// - numbers: whole values that fit an int64 without a decimal point ("3", not "3.0"), others in
//   the shortest form that reads back to the same double ("0.1", "1e-07"); NaN and infinities
//   cannot be written in JSON and become null, which our readers treat as absent;
// - an undefined QJsonValue is written as null.

struct WriteOptions {
    // Writes '/' as "\/" for formats whose files were always written that way.
    bool escapeSlashes = false;
};

// One line, no spaces: for network messages and JSON Lines.
QByteArray compact(const QJsonValue& value, const WriteOptions& options = {});

// For files: two-space indentation, " : " between key and value, and empty containers as "{}"
// and "[]"; no trailing newline. Files written by earlier versions of the app look exactly like
// this, so saving them again without a change leaves them byte for byte the same:
//   {
//     "a" : 1,
//     "b" : [
//       1
//     ]
//   }
QByteArray pretty(const QJsonValue& value, const WriteOptions& options = {});

} // namespace ixo::Json

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

#include <variant>

namespace ixo::Json {

// Reading JSON that may be large (model replies, live frames) without stalling the main
// thread: a text of this many bytes or more is parsed on a pool thread, a shorter one at once,
// since handing it over costs more than parsing it.
inline constexpr qsizetype offMainThreadFrom = 1024 * 1024;

// A text parsed as QJsonDocument::fromJson parses it.
struct Parsed {
    QJsonDocument document;
    QJsonParseError error{0, QJsonParseError::NoError};
    // The text's length in bytes (UTF-8).
    qsizetype bytes = 0;

    bool isObject() const { return error.error == QJsonParseError::NoError && document.isObject(); }
};

// The JSON text as it arrived: bytes from HTTP, or a WebSocket's text frame, which Qt hands
// over as a QString; its UTF-8 is made on the thread that parses it.
using Text = std::variant<QByteArray, QString>;

// Its length as the size check sees it: bytes, or UTF-16 units for a QString (a lower bound of
// its UTF-8 length).
qsizetype lengthOf(const Text& text);

// Parses `text` at once, on the calling thread.
Parsed parseNow(const Text& text);

// Parses `text`: at once when it is shorter than offMainThreadFrom, else on a pool thread while
// the main thread's event loop keeps running. Main thread only.
QCoro::Task<Parsed> parse(Text text);

} // namespace ixo::Json

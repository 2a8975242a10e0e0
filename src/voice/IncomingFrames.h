#pragma once

#include "base/JsonAsync.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

// The messages a live transport receives, read as JSON and handed on in the order they came:
// a small message at once, a large one (Json::offMainThreadFrom) on a pool thread while the
// main thread's event loop goes on; messages behind a large one wait until it is read.
//
// Owned by the transport; its destruction or clear() drops what was not handed on yet, and a
// read that finishes after that is thrown away. Main thread only.
class IncomingFrames {
public:
    struct Frame {
        // The message's top-level object; none when it is not valid JSON or no object.
        std::optional<QJsonObject> object;
        qsizetype bytes = 0;   // its length in UTF-8, for the log
        const char* from = ""; // where it came from, as add() named it, for the log
    };
    // Called once for each message, in order. It may destroy the owner of these frames.
    using Deliver = std::function<void(const Frame& frame)>;

    explicit IncomingFrames(Deliver deliver);
    ~IncomingFrames();
    IncomingFrames(const IncomingFrames&) = delete;
    IncomingFrames& operator=(const IncomingFrames&) = delete;

    // One message: a text frame (UTF-16, as the socket hands it over) or a binary one, and
    // where it came from (a static text).
    void add(Json::Text text, const char* from = "");
    // Drops every message not handed on yet.
    void clear();
    // Messages received and not handed on yet.
    qsizetype waiting() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace ixo

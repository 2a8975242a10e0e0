#pragma once

#include "accessibility/AXInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ixo {

// One described moment of a taught session: a click, a key, typed text, an application or
// page change, one of the program's own steps, or a spoken line.
struct RecordedEvent {
    // Who or what produced it; written as its name ("user", "ixo", "speech", "context").
    enum class Source : std::uint8_t {
        user,    // the user's own clicks, keys and typing
        ixo,     // a step the program carried out itself
        speech,  // a line of the spoken conversation, merged in after the recording stopped
        context, // what was seen around the actions: the start, switches, pages, screens
    };

    // When it happened (for typed text: the first keystroke).
    QDateTime at;
    Source source = Source::context;
    // One English sentence: "User clicked button “Send” in “Inbox” (Mail)".
    QString text;
    // The element acted on, when known.
    std::optional<AXInfo> control;
    // File name (never a path) of the screenshot taken for it, in the recording's folder. The
    // file may be missing: a screenshot that failed still keeps its name here.
    std::optional<QString> frame;

    bool operator==(const RecordedEvent&) const = default;

    static QString sourceName(Source source);
    static std::optional<Source> sourceNamed(const QString& name);

    // "at", "source", "text", and "control" and "frame" only when present.
    QJsonObject toJson() const;
    // Nothing unless "at" (a UTC date in whole seconds), "source" (one of the four names) and
    // "text" are there with their types; "control" and "frame" may be missing or null, but a
    // present one of the wrong type fails the event.
    static std::optional<RecordedEvent> fromJson(const QJsonObject& json);
};

// A taught session as a time-ordered list of events, with the screenshots beside it in a
// folder of its own ("recording.json" and "frame-001.jpg", "frame-002.jpg" ...). The teaching
// recorder writes it; the write-up of a workflow reads it.
struct Recording {
    // The recorder's recordings are named "rec-" and 8 lower-case hexadecimal digits, which is
    // also their folder's name; other producers choose their own.
    QString id;
    // The workflow's working title.
    QString title;
    // Origin of every time stamp of the write-up.
    QDateTime startedAt;
    // Set when the recording stopped.
    std::optional<QDateTime> endedAt;
    std::vector<RecordedEvent> events;

    bool operator==(const Recording&) const = default;

    static inline const QString fileName = QStringLiteral("recording.json");

    // Sorts the events by time; events of the same time keep their order.
    void sortEvents();

    // The keys are the field names; dates in UTC with whole seconds; "endedAt" only when set.
    QJsonObject toJson() const;
    // The JSON text of a "recording.json": pretty-printed.
    QByteArray toFile() const;
    // Nothing unless "id", "title", "startedAt" and "events" are there with their types and
    // every event reads (see RecordedEvent::fromJson); "endedAt" may be missing or null.
    static std::optional<Recording> fromJson(const QJsonObject& json);
    static std::optional<Recording> fromFile(const QByteArray& bytes);

    // A date as a recording writes it ("2025-03-14T09:26:53Z"), and the one form it reads:
    // whole seconds with "Z" or a "+hh:mm"/"-hh:mm" offset, no fractions.
    static QString dateText(const QDateTime& at);
    static std::optional<QDateTime> parseDate(const QString& text);
};

} // namespace ixo

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ixo {

// One action of the user that routine noticing keeps: an app coming to the front, a page a
// browser showed, a click on a labelled control, a shortcut, the start of typing in a field
// (never what was typed) and Return. One line of a day file of the activity log.
struct ActivityEvent {
    // The raw values "app", "page", "click", "key", "typed", "submit" are what the file stores.
    enum class Kind { App, Page, Click, Key, Typed, Submit };

    // When it happened (for a page: when the page was read).
    QDateTime at;
    Kind kind = Kind::App;
    // The app's display name and its id (the program's file name on this desktop).
    QString app;
    QString bundle;
    // The window title; for a page the page title.
    std::optional<QString> window;
    // The control's spoken role ("button", "field" ...), or "the window" for typing outside a
    // text input.
    std::optional<QString> role;
    // The control's or field's label; for a key the shortcut's name ("⇧⌘T").
    std::optional<QString> label;
    // The cleaned page address: host and path (pages only).
    std::optional<QString> url;

    bool operator==(const ActivityEvent&) const = default;

    static QString rawValue(Kind kind);
    // The kind of exactly one of the raw values; none for any other text.
    static std::optional<Kind> kindFrom(const QString& raw);

    // The English sentence the review of recorded activity shows: "Typed into field “Subject”
    // (text not recorded) (Mail)".
    QString line() const;

    // The JSON object of a day file's line: "at" in UTC with whole seconds, "kind" its raw
    // value, the optional fields only when present.
    QJsonObject toJson() const;
    // The line as written, without its line feed: compact, keys sorted, slashes as they are.
    // Empty for an event that cannot be written (no valid time).
    QByteArray jsonLine() const;
    // Strict: "at", "kind", "app" and "bundle" must be there with the right types, the others
    // absent, null or text. None for anything else.
    static std::optional<ActivityEvent> fromJson(const QJsonObject& object);
    static std::optional<ActivityEvent> fromJsonLine(const QByteArray& line);
};

size_t qHash(const ActivityEvent& event, size_t seed = 0);

} // namespace ixo

#pragma once

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace ixo {

// The description of one element of another application's window, as AX::describe fills it.
// Recorded teaching steps store it as JSON; the routine watcher copies a few of its fields.
struct AXInfo {
    // Name of the application that owns the element.
    std::optional<QString> app;
    // The application's program name (the file name of its executable).
    std::optional<QString> bundleID;
    // Title of the element's window.
    std::optional<QString> window;
    // Our role name ("AXButton") and subrole ("AXSecureTextField").
    std::optional<QString> role;
    std::optional<QString> subrole;
    // The readable label, at most 120 characters (graphemes).
    std::optional<QString> label;
    std::optional<QString> identifier;
    // The frame in screen pixels, origin top left, y downwards: all four or none.
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    // A password field: its text must never be read, logged or recorded.
    bool secure = false;

    bool operator==(const AXInfo&) const = default;

    // Keys are the field names; an absent field has no key (never null); "secure" is always
    // written.
    QJsonObject toJson() const;
    // Missing keys and nulls read as absent. Nothing when "secure" is missing or not a
    // boolean, or when a field holds a value of another type (a damaged record is never
    // half-read).
    static std::optional<AXInfo> fromJson(const QJsonObject& json);

    // One line for people and models: button “Send” in “Inbox” (Mail).
    QString summary() const;
    // Whether the element takes typed text.
    bool isTextInput() const;
};

size_t qHash(const AXInfo& info, size_t seed = 0) noexcept;

} // namespace ixo

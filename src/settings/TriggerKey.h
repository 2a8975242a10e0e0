#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ixo {

// The modifier whose double tap starts or ends a conversation. Stored by raw value under the
// "trigger" setting; the raw values "option" and "command" are the Alt key (AltGr too) and the
// Super key, and the labels name the keys as a PC keyboard prints them.
class TriggerKey {
public:
    enum Value { option, command, control, shift, fn };

    // `shift`, what a missing or unknown trigger reads as.
    constexpr TriggerKey() = default;
    constexpr TriggerKey(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static const QList<TriggerKey>& allCases();
    // The case whose raw value is exactly `raw`, else none.
    static std::optional<TriggerKey> fromRawValue(const QString& raw);

    // A trigger's identity is its raw value.
    QString rawValue() const;
    // "Double-tap ⇧ Shift": the line of the settings picker.
    QString label() const;
    // "⇧⇧": the short form shown beside hints.
    QString glyph() const;

private:
    Value value = shift;
};

} // namespace ixo

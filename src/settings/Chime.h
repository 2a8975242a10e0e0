#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ixo {

// The listening chimes the user can choose from. The setting stores the raw value
// ("musicBox"), the settings page lists title and subtitle, the synthesiser turns each case
// into sound. The order of the cases is the order of the picker and of rendered files.
class Chime {
public:
    enum Value { dewdrop, glass, marimba, kalimba, bloom, bubble, chirp, musicBox, harp, tap };

    // The first case: what a missing or unknown chime reads as.
    constexpr Chime() = default;
    constexpr Chime(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static const QList<Chime>& allCases();
    // The case whose raw value is exactly `raw`; any other text (a title, other letter case)
    // gives none.
    static std::optional<Chime> fromRawValue(const QString& raw);

    // A chime's identity is its raw value.
    QString rawValue() const;
    QString title() const;
    QString subtitle() const;

private:
    Value value = dewdrop;
};

} // namespace ixo

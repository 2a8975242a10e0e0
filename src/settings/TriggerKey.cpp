#include "settings/TriggerKey.h"

namespace ixo {

namespace {

struct TriggerKeyEntry {
    TriggerKey::Value key;
    const char* raw;
    const char* label;
    const char* glyph;
};

// The names printed on a PC keyboard's keys, which are the keys the hot key watches (the
// stored raw values stay those of the first release).
constexpr TriggerKeyEntry triggerKeyEntries[] = {
    {TriggerKey::option, "option", "Double-tap Alt", "Alt Alt"},
    {TriggerKey::command, "command", "Double-tap Super", "Super Super"},
    {TriggerKey::control, "control", "Double-tap Ctrl", "Ctrl Ctrl"},
    {TriggerKey::shift, "shift", "Double-tap \u21E7 Shift", "\u21E7\u21E7"},
    {TriggerKey::fn, "fn", "Double-tap Fn", "Fn Fn"},
};

// triggerKeyEntryFor() indexes the table by case.
constexpr bool triggerKeysInCaseOrder() {
    int index = 0;
    for (const TriggerKeyEntry& e : triggerKeyEntries)
        if (e.key != index++) return false;
    return index == TriggerKey::fn + 1;
}
static_assert(triggerKeysInCaseOrder());

const TriggerKeyEntry& triggerKeyEntryFor(TriggerKey key) {
    return triggerKeyEntries[static_cast<TriggerKey::Value>(key)];
}

} // namespace

const QList<TriggerKey>& TriggerKey::allCases() {
    static const QList<TriggerKey> all = [] {
        QList<TriggerKey> list;
        for (const TriggerKeyEntry& e : triggerKeyEntries)
            list.append(e.key);
        return list;
    }();
    return all;
}

std::optional<TriggerKey> TriggerKey::fromRawValue(const QString& raw) {
    for (const TriggerKeyEntry& e : triggerKeyEntries)
        if (raw == QLatin1String(e.raw)) return TriggerKey(e.key);
    return std::nullopt;
}

QString TriggerKey::rawValue() const {
    return QString::fromLatin1(triggerKeyEntryFor(*this).raw);
}
QString TriggerKey::label() const {
    return QString::fromUtf8(triggerKeyEntryFor(*this).label);
}
QString TriggerKey::glyph() const {
    return QString::fromUtf8(triggerKeyEntryFor(*this).glyph);
}

} // namespace ixo

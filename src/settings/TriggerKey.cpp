#include "settings/TriggerKey.h"

namespace ixo {

namespace {

struct TriggerKeyEntry {
    TriggerKey::Value key;
    const char* raw;
    const char* label;
    const char* glyph;
};

constexpr TriggerKeyEntry triggerKeyEntries[] = {
    {TriggerKey::option, "option", "Double-tap \u2325 Option", "\u2325\u2325"},
    {TriggerKey::command, "command", "Double-tap \u2318 Command", "\u2318\u2318"},
    {TriggerKey::control, "control", "Double-tap \u2303 Control", "\u2303\u2303"},
    {TriggerKey::shift, "shift", "Double-tap \u21E7 Shift", "\u21E7\u21E7"},
    {TriggerKey::fn, "fn", "Double-tap fn", "fn fn"},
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

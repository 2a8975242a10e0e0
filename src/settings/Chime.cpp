#include "settings/Chime.h"

namespace ixo {

namespace {

struct Entry {
    Chime::Value chime;
    const char* raw;
    const char* title;
    const char* subtitle;
};

// In the order of the cases; the middle dot is U+00B7.
constexpr Entry entries[] = {
    {Chime::dewdrop, "dewdrop", "Dewdrop", "Two soft notes that rise \u00B7 the default"},
    {Chime::glass, "glass", "Glass", "A single clear bell"},
    {Chime::marimba, "marimba", "Marimba", "Warm, wooden and quick"},
    {Chime::kalimba, "kalimba", "Kalimba", "A plucked metal tine"},
    {Chime::bloom, "bloom", "Bloom", "A gentle rising chord"},
    {Chime::bubble, "bubble", "Bubble", "Two round little pops"},
    {Chime::chirp, "chirp", "Chirp", "A birdlike hello, after the ixo"},
    {Chime::musicBox, "musicBox", "Music Box", "Three tiny, twinkly notes"},
    {Chime::harp, "harp", "Harp", "A soft strummed chord"},
    {Chime::tap, "tap", "Tap", "Two quiet, low knocks"},
};

// entryFor() indexes the table by case.
constexpr bool inCaseOrder() {
    int index = 0;
    for (const Entry& e : entries)
        if (e.chime != index++) return false;
    return index == Chime::tap + 1;
}
static_assert(inCaseOrder());

const Entry& entryFor(Chime chime) {
    return entries[static_cast<Chime::Value>(chime)];
}

} // namespace

const QList<Chime>& Chime::allCases() {
    static const QList<Chime> all = [] {
        QList<Chime> list;
        for (const Entry& e : entries)
            list.append(e.chime);
        return list;
    }();
    return all;
}

std::optional<Chime> Chime::fromRawValue(const QString& raw) {
    for (const Entry& e : entries)
        if (raw == QLatin1String(e.raw)) return Chime(e.chime);
    return std::nullopt;
}

QString Chime::rawValue() const {
    return QString::fromLatin1(entryFor(*this).raw);
}
QString Chime::title() const {
    return QString::fromUtf8(entryFor(*this).title);
}
QString Chime::subtitle() const {
    return QString::fromUtf8(entryFor(*this).subtitle);
}

} // namespace ixo

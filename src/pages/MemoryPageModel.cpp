#include "pages/MemoryPageModel.h"

#include "base/Text.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"

#include <QVariantMap>

namespace ixo {

namespace MemoryTexts {

QString factsTitle(qsizetype count) {
    return QStringLiteral("Things Ixo knows \u00B7 ") + QString::number(count);
}

QString placesTitle(qsizetype count) {
    return QStringLiteral("Places Ixo knows \u00B7 ") + QString::number(count);
}

QString placeDetail(const PlaceSite& site) {
    QStringList labels;
    for (const Place& page : site.pages.mid(0, 3))
        labels << (page.title.isEmpty() ? PlaceStore::key(page.url) : site.shortTitle(page));
    QString text = labels.join(QStringLiteral(" \u00B7 "));
    if (site.pages.size() > 3)
        text += QStringLiteral(" \u00B7 and ") + QString::number(site.pages.size() - 3) +
                QStringLiteral(" more");
    return text;
}

bool canAdd(const QString& typed) {
    for (const QChar c : typed)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return true;
    return false;
}

} // namespace MemoryTexts

MemoryPageModel::MemoryPageModel(FileMemoryStore* memory, FilePlaceStore* places,
                                 const CalendarContext& calendar, const Clock& clock,
                                 QObject* parent)
    : QObject(parent), memory(memory), placeStore(places), clock(clock),
      dates(calendar.timeZone, calendar.locale, clock) {
    if (memory) connect(memory, &FileMemoryStore::changed, this, &MemoryPageModel::memoryChanged);
    if (places) connect(places, &FilePlaceStore::changed, this, &MemoryPageModel::placesChanged);
}

MemoryPageModel::~MemoryPageModel() = default;

QString MemoryPageModel::about() const {
    return hasProfile() ? memory->data().profile : MemoryTexts::emptyProfile;
}

bool MemoryPageModel::hasProfile() const {
    return memory && !memory->data().profile.isEmpty();
}

QString MemoryPageModel::factsTitle() const {
    return MemoryTexts::factsTitle(memory ? memory->data().facts.size() : 0);
}

QVariantList MemoryPageModel::facts() const {
    QVariantList list;
    if (!memory) return list;
    const QList<MemoryFact>& stored = memory->data().facts;
    for (auto fact = stored.crbegin(); fact != stored.crend(); ++fact)
        list << QVariantMap{{QStringLiteral("id"), fact->id}, {QStringLiteral("text"), fact->text}};
    return list;
}

void MemoryPageModel::setNewFact(const QString& text) {
    if (text == typed) return;
    typed = text;
    Q_EMIT newFactChanged();
}

QString MemoryPageModel::placesTitle() const {
    return MemoryTexts::placesTitle(placeStore ? placeStore->sites(clock.wallNow()).size() : 0);
}

QVariantList MemoryPageModel::places() const {
    QVariantList list;
    if (!placeStore) return list;
    for (const PlaceSite& site : placeStore->sites(clock.wallNow()))
        list << QVariantMap{{QStringLiteral("host"), site.host},
                            {QStringLiteral("name"), site.name},
                            {QStringLiteral("lastUsed"), lastUsed(site)},
                            {QStringLiteral("detail"), MemoryTexts::placeDetail(site)}};
    return list;
}

QString MemoryPageModel::lastUsed(const PlaceSite& site) const {
    return QStringLiteral("Last used ") + dates.relative(site.lastSeen);
}

void MemoryPageModel::add() {
    const QString text = Text::trimmed(typed);
    if (text.isEmpty()) return;
    if (memory) memory->add(text);
    setNewFact(QString());
}

void MemoryPageModel::removeFact(const QString& id) {
    if (memory) memory->removeFact(id);
}

void MemoryPageModel::forgetSite(const QString& host) {
    if (placeStore) placeStore->removeSite(host);
}

void MemoryPageModel::askToErase() {
    setConfirming(true);
}

void MemoryPageModel::cancelErase() {
    setConfirming(false);
}

void MemoryPageModel::confirmErase() {
    if (memory) memory->wipe();
    setConfirming(false);
}

void MemoryPageModel::setConfirming(bool value) {
    if (confirming == value) return;
    confirming = value;
    Q_EMIT confirmingEraseChanged();
}

} // namespace ixo

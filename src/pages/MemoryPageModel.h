#pragma once

#include "base/Clock.h"
#include "format/DateTexts.h"
#include "knowledge/Place.h"
#include "routines/CalendarContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace ixo {

class FileMemoryStore;
class FilePlaceStore;

// The one erase of the memory, asked for on the Memory page and in the Data and privacy pane:
// the question, what it deletes and what it keeps, and its one destructive choice.
namespace EraseTexts {
inline const QString title = QStringLiteral("Erase everything Ixo knows about you?");
// Says what goes, then what stays: the log keeps what was said in past conversations, and the
// workflows' lessons and the routine activity are not part of the memory.
inline const QString message = QStringLiteral(
    "This deletes your profile, saved facts, conversation history and the places Ixo knows. "
    "It can't be undone. Ixo's activity log (ixo.log) still holds what you said in past "
    "conversations, and workflow lessons and routine activity stay.");
inline const QString action = QStringLiteral("Erase memory");
} // namespace EraseTexts

// The wording of the Memory page and its places card.
namespace MemoryTexts {
inline const QString emptyProfile =
    QStringLiteral("Nothing yet. Have a conversation and Ixo will start a profile.");
inline const QString factPlaceholder =
    QStringLiteral("Teach Ixo something, e.g. \u201CMy sister Maya's number is 555 0142\u201D");
inline const QString noPlaces = QStringLiteral(
    "Nothing yet. When Ixo works on a website for you, it remembers the address, so next time "
    "it goes straight back there instead of searching for it.");
// "Things Ixo knows · 12": the count in plain digits, never grouped.
QString factsTitle(qsizetype count);
// "Places Ixo knows · 3".
QString placesTitle(qsizetype count);
// The best three pages of a site by their short titles (an untitled page by its address key),
// joined with " · ", then " · and N more" for the pages beyond three.
QString placeDetail(const PlaceSite& site);
// Whether the field's text may be added: something is left once spaces and tabs are taken off
// both ends.
bool canAdd(const QString& typed);
} // namespace MemoryTexts

// The Memory page: the profile, the facts (newest first) with the field that adds one, the
// sites Ixo has worked on, and the erase after a confirmation. Every change goes straight to
// the shared memory and place stores; the page keeps only the half-typed fact and whether the
// confirmation is open, which start over with each page. Main thread only.
class MemoryPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString about READ about NOTIFY memoryChanged)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY memoryChanged)
    Q_PROPERTY(QString factsTitle READ factsTitle NOTIFY memoryChanged)
    // One map per fact, newest first: {id, text}.
    Q_PROPERTY(QVariantList facts READ facts NOTIFY memoryChanged)
    Q_PROPERTY(QString newFact READ newFact WRITE setNewFact NOTIFY newFactChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newFactChanged)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString placesTitle READ placesTitle NOTIFY placesChanged)
    // One map per site, busiest first: {host, name, lastUsed, detail}.
    Q_PROPERTY(QVariantList places READ places NOTIFY placesChanged)
    Q_PROPERTY(QString noPlaces READ noPlaces CONSTANT)
    Q_PROPERTY(bool confirmingErase READ confirmingErase NOTIFY confirmingEraseChanged)
    Q_PROPERTY(QString eraseTitle READ eraseTitle CONSTANT)
    Q_PROPERTY(QString eraseMessage READ eraseMessage CONSTANT)

public:
    // Either store may be missing: its cards show nothing learned.
    MemoryPageModel(FileMemoryStore* memory, FilePlaceStore* places,
                    const CalendarContext& calendar, const Clock& clock = Clock::instance(),
                    QObject* parent = nullptr);
    ~MemoryPageModel() override;

    QString about() const;
    bool hasProfile() const;
    QString factsTitle() const;
    QVariantList facts() const;
    QString newFact() const { return typed; }
    void setNewFact(const QString& text);
    bool canAdd() const { return MemoryTexts::canAdd(typed); }
    QString placeholder() const { return MemoryTexts::factPlaceholder; }
    QString placesTitle() const;
    QVariantList places() const;
    QString noPlaces() const { return MemoryTexts::noPlaces; }
    bool confirmingErase() const { return confirming; }
    QString eraseTitle() const { return EraseTexts::title; }
    QString eraseMessage() const { return EraseTexts::message; }

    // "Add" and Return in the field: a text with something left after trimming is added (a
    // fact that differs only in case adds nothing) and the field empties; a blank one is
    // ignored and the field keeps what was typed.
    Q_INVOKABLE void add();
    Q_INVOKABLE void removeFact(const QString& id);
    Q_INVOKABLE void forgetSite(const QString& host);
    // "Last used yesterday": the site's last use against now, in words where the locale has
    // them.
    QString lastUsed(const PlaceSite& site) const;

    Q_INVOKABLE void askToErase();
    Q_INVOKABLE void cancelErase();
    // "Erase memory": empties the memory and the places, then closes the confirmation.
    Q_INVOKABLE void confirmErase();

Q_SIGNALS:
    void memoryChanged();
    void placesChanged();
    void newFactChanged();
    void confirmingEraseChanged();

private:
    void setConfirming(bool value);

    QPointer<FileMemoryStore> memory;
    QPointer<FilePlaceStore> placeStore;
    const Clock& clock;
    DateTexts dates;
    QString typed;
    bool confirming = false;
};

} // namespace ixo

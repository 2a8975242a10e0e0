#pragma once

#include "base/FileIO.h"
#include "knowledge/PlaceStore.h"
#include "knowledge/StoreFile.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// The places kept in "places.json" (a JSON array of places, sorted keys, "/" written "\/",
// dates in UTC with whole seconds, mode 0600): read once when made, written after every
// recorded task and forgotten site, on the disk worker once given one (writeOn). A damaged
// file leaves the store empty and is kept aside before the first write (StoreFile); a failed
// write is logged and the places stay in memory. Main thread only.
class FilePlaceStore : public QObject, public PlaceStore {
    Q_OBJECT

public:
    static inline const QString fileName = QStringLiteral("places.json");
    static constexpr int pagesPerSite = 12;
    static constexpr int maxPlaces = 300;
    static constexpr int maxRequests = 3;
    static constexpr qsizetype requestLimit = 140;

    // The store of `file`; an empty path keeps the places in memory only and never writes.
    explicit FilePlaceStore(const QString& file = {}, QObject* parent = nullptr);

    // Writes the file on `disk` from now on (see StoreFile); none: at once, on the main thread.
    void writeOn(std::shared_ptr<Worker> disk) { file.writeOn(std::move(disk)); }

    // In the order they were first recorded.
    const QList<Place>& places() const { return list; }
    // Replaces the whole list, tells the observers and writes the file (when the store has
    // one); a failed write is logged, and written() answers it.
    void setPlaces(QList<Place> places);
    // Writes the list; a failure is logged, and written() answers it.
    void save();
    // Waits until every write handed in so far is done; the newest one's outcome (see
    // StoreFile::written). It holds the file's shared state, not the store.
    QCoro::Task<FileIO::WriteResult> written() const { return file.written(); }

    void record(const PageTrail& trail, const QString& request,
                const std::optional<QString>& result, const QDateTime& now) override;
    // The merge itself: the visits taken (the one the task ended on, `endedOn`, and those
    // looked at twice or more) join the places, which are then pruned and saved.
    void record(const std::vector<PageVisit>& visits, const std::optional<QString>& endedOn,
                const QString& request, const QDateTime& now);

    // The places grouped by host, busiest first (equal scores keep the order in which the
    // hosts were first recorded).
    QList<PlaceSite> sites(const QDateTime& now) const;
    // Forgets every place of exactly this host, then saves.
    void removeSite(const QString& host);

    QStringList names(int limit) const override;
    QString promptBlock(const QString& name, int maxSites, int maxPages, int budget) const override;
    QList<Site> triggerSites(int limit) const override;
    std::optional<Site> triggerSite(const QString& id) const override;

    // The dates of the prompt are written in this locale and zone; the system's (looked up at
    // each use) until set.
    void setDateFormat(const QLocale& locale, const QTimeZone& zone);

Q_SIGNALS:
    void changed();

private:
    void load();
    void prune(const QDateTime& now);

    StoreFile file;
    QList<Place> list;
    std::optional<QLocale> locale;
    std::optional<QTimeZone> zone;
};

} // namespace ixo

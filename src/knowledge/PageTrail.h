#pragma once

#include "base/Clock.h"
#include "knowledge/BrowserPage.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// One web page seen in front during a task.
struct PageVisit {
    // The cleaned address as last seen (PlaceStore::clean).
    QString url;
    // Its comparison key: one visit per key.
    QString key;
    // Lower case, without a leading "www.".
    QString host;
    // The last non-empty title seen, trimmed and cut to PageTrail::titleLimit characters;
    // may be empty.
    QString title;
    // Samples that found this page in front; at least 1.
    int looks = 1;
    // Time of the latest such sample.
    QDateTime last;

    bool operator==(const PageVisit&) const = default;
};

inline size_t qHash(const PageVisit& visit, size_t seed = 0) {
    return qHashMulti(seed, visit.url, visit.key, visit.host, visit.title, visit.looks, visit.last);
}

// The web pages of one task, in the order first seen. Each time the agent looks at the screen
// its owner calls sample(), which reads the front browser page and adds it, counting repeated
// looks. The trail also knows the page the task is on now and whether the task is stuck at a
// sign-in page. Main thread only; never saved.
class PageTrail {
public:
    // What reads the front page (frontPageOf() for the desktop's browser); none: the trail
    // reads nothing and stays empty.
    using Source = std::function<QCoro::Task<BrowserPage::Reading>()>;
    // BrowserPage::look over `ax`, telling `unreadable` (when given) of a browser whose pages
    // can't be read; none without `ax`.
    static Source frontPageOf(std::shared_ptr<AX> ax,
                              std::shared_ptr<BrowserPage::UnreadableNotice> unreadable = {});

    static constexpr std::size_t maxVisits = 40;
    static constexpr qsizetype titleLimit = 160;
    // Reads start at least this far apart.
    static constexpr Clock::Duration readInterval = seconds(0.8);

    // A trail that reads no page.
    PageTrail();
    explicit PageTrail(Source source);
    ~PageTrail();
    PageTrail(const PageTrail&) = delete;
    PageTrail& operator=(const PageTrail&) = delete;

    // Starts a read of the front page unless one is under way or the last one started less
    // than readInterval ago; returns at once. The page read is added when it comes back.
    void sample();
    // Adds one sampled page, or counts another look at a page already in the trail. A page
    // that is not worth remembering adds nothing; an http(s) one clears `lastKey` and sets
    // `stuckSigningIn` when it is a sign-in page; other schemes (a browser's own pages)
    // change nothing.
    void add(const QString& url, const QString& title, const QDateTime& at);

    // In order of first sight; at most maxVisits (the oldest goes first).
    std::vector<PageVisit> visits;
    // Key of the page most recently in front; none when the last web page sampled was one
    // that cleaning refused.
    std::optional<QString> lastKey;
    // The last web page sampled was a sign-in page.
    bool stuckSigningIn = false;
    // Why the pages of a browser in front could not be read, as the user is told
    // (BrowserPage::unreadableSentence): the first such reading of the task, written to the
    // log once; empty while every browser in front was read.
    QString unreadable;
    // A read is under way.
    bool reading = false;
    // When the last read started, on the monotonic clock (so that a change of the wall clock
    // cannot hold reads back); none before the first.
    std::optional<Clock::Duration> readAt;

private:
    Source source;
    // Dropped with the trail: a read that comes back later finds it expired.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace ixo

#include "knowledge/PageTrail.h"

#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/PlaceStore.h"

#include <QUrl>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

// One read, applied to the trail when it comes back, if the trail still exists. A plain
// coroutine function that takes its inputs by value (see docs/DEVELOPING.md on GCC 12).
QCoro::Task<void> readInto(PageTrail* trail, std::weak_ptr<bool> alive, PageTrail::Source source) {
    BrowserPage::Reading read;
    try {
        QCoro::Task<BrowserPage::Reading> reading = source();
        read = co_await std::move(reading);
    } catch (const std::exception& error) {
        // A failed read must not leave `reading` set: the trail would never read again.
        Log::info(QStringLiteral("Page trail: reading the front page failed: ") +
                  QString::fromUtf8(error.what()));
    }
    if (alive.expired()) co_return;
    trail->reading = false;
    if (read.page) trail->add(read.page->url, read.page->title, Clock::now());
    if (!read.unreadable.isEmpty() && trail->unreadable.isEmpty()) {
        trail->unreadable = read.unreadable;
        // The sentence names the browser by its known short name and nothing of its pages.
        Log::info(QStringLiteral("Page trail: this task's pages can't be read: ") +
                  read.unreadable);
    }
}

} // namespace

PageTrail::PageTrail() : PageTrail(Source{}) {}

PageTrail::Source
PageTrail::frontPageOf(std::shared_ptr<AX> ax,
                       std::shared_ptr<BrowserPage::UnreadableNotice> unreadable) {
    if (!ax) return {};
    return [ax, unreadable] { return BrowserPage::look(ax, unreadable); };
}

PageTrail::PageTrail(Source source) : source(std::move(source)) {}

PageTrail::~PageTrail() = default;

void PageTrail::sample() {
    if (reading || !source) return;
    const Clock::Duration now = Clock::instance().monotonicNow();
    if (readAt && now - *readAt < readInterval) return;
    reading = true;
    readAt = now;
    // Runs on by itself; a trail dropped meanwhile is noticed through `alive`.
    readInto(this, alive, source);
}

void PageTrail::add(const QString& url, const QString& title, const QDateTime& at) {
    if (const auto cleaned = PlaceStore::clean(url)) {
        lastKey = cleaned->key;
        stuckSigningIn = false;
        const QString shortTitle = Text::prefix(Text::trimmed(title), titleLimit);
        const auto known = std::find_if(visits.begin(), visits.end(), [&](const PageVisit& visit) {
            return visit.key == cleaned->key;
        });
        if (known != visits.end()) {
            ++known->looks;
            known->url = cleaned->url;
            if (!shortTitle.isEmpty()) known->title = shortTitle;
            known->last = at;
            return;
        }
        visits.push_back(PageVisit{cleaned->url, cleaned->key, cleaned->host, shortTitle, 1, at});
        if (visits.size() > maxVisits) visits.erase(visits.begin());
        return;
    }

    // Refused: a web page (sign-in, search, too long) ends the current page; a browser's own
    // page (a new tab) is no page of the task and leaves everything as it was.
    const QUrl raw(url, QUrl::StrictMode);
    if (url.isEmpty() || !raw.isValid() || raw.host().isEmpty()) return;
    const QString scheme = raw.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    lastKey.reset();
    stuckSigningIn =
        PlaceStore::isWayIn(raw.host(QUrl::FullyDecoded).toLower(), raw.path(QUrl::FullyDecoded));
}

} // namespace ixo
